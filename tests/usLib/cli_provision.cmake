# qrsflash end to end on the simulator: the bridge is listed, a factory-fresh bridge takes a
# template, and the provisioned one is refused the second time.
#   cmake -DQRSFLASH=<program> -DWORK=<scratch folder> -P cli_provision.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(state ${WORK}/state.json)
set(template ${WORK}/template.txt)
file(WRITE ${template}
  "ROOT:FT_EEPROM:USB_String_Descriptors:Manufacturer¦Calvestrin\n"
  "ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description¦QRS-480V\n"
  "ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C0¦GpIO\n"
  "ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C1¦GpIO\n")

function(run expect_rc must_contain)
  execute_process(COMMAND ${QRSFLASH} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "qrsflash ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}\n${err}")
  endif()
  string(FIND "${out}${err}" "${must_contain}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "qrsflash ${ARGN}: no \"${must_contain}\" in\n${out}\n${err}")
  endif()
endfunction()

run(0 "] QRS-480V" ports --simulate)
run(0 "bridge=fresh" sim ${state} bridge=fresh)
run(0 "USB:[FT4XK2QA] FT230X Basic UART" ports --simulate=${state})
run(0 "WRITE: 0x000D:0201 0808 sim=False" provision ${template} --simulate=${state})
run(1 "Better not write to device <" provision ${template} --simulate=${state})
run(0 "] QRS-480V" ports --simulate=${state})
run(0 "bridge=provisioned" sim ${state})
