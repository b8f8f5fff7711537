# qrsflash end to end on the simulated device, one group of scenarios per ctest:
#   cmake -DQRSFLASH=<program> -DWORK=<scratch folder> -DGROUP=<group> -P scenarios.cmake
# Each run checks the exit status and lines that must (or must not) appear in its output.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(S ${WORK}/state.json)

# run(RC <status> [HAS text...] [NOT text...] ARGS <arguments...>)
function(run)
  cmake_parse_arguments(R "" "RC" "HAS;NOT;ARGS" ${ARGN})
  execute_process(COMMAND ${QRSFLASH} ${R_ARGS} WORKING_DIRECTORY ${WORK} TIMEOUT 120
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(NOT rc STREQUAL "${R_RC}")
    message(FATAL_ERROR "qrsflash ${R_ARGS}: exit ${rc}, expected ${R_RC}\n${all}")
  endif()
  foreach(text IN LISTS R_HAS)
    string(FIND "${all}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "qrsflash ${R_ARGS}: no \"${text}\" in\n${all}")
    endif()
  endforeach()
  foreach(text IN LISTS R_NOT)
    string(FIND "${all}" "${text}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "qrsflash ${R_ARGS}: unexpected \"${text}\" in\n${all}")
    endif()
  endforeach()
endfunction()

# The line of one parameter ID in a dataset file.
function(param_line file id var)
  file(STRINGS ${file} lines REGEX "^[0-9]+,${id},")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()

if(GROUP STREQUAL "live")
  # An older version on the device: the running firmware's flash service takes the update.
  run(RC 0 HAS "firmware=G10.31" ARGS sim ${S})
  run(RC 0 HAS "VER=<G10.31>" "PRJ=<QRS-480V>" "SER=<000042>" "TYPE=<QRS-480V-QRS-480V-A1-000042>" "BUILD=<BUILD:"
      ARGS identify --simulate=${S})
  run(RC 0 HAS "MODE=<LIVE>" "RESULT SUCCESS" ARGS update --simulate=${S})
  run(RC 0 HAS "VER=<G10.32>" ARGS identify --simulate=${S})

elseif(GROUP STREQUAL "prime")
  # Boot loader and application erased, no programming executive: it is written first.
  run(RC 0 ARGS sim ${S} firmware=blank executive=0)
  run(RC 1 HAS "gave no usable identity" ARGS identify --simulate=${S} --timeout 700)
  run(RC 0 HAS "EXEC=absent" "CHIP=PIC24EP512GP806" ARGS icsp-id --simulate=${S})
  run(RC 0 HAS "MODE=<PRIME>" "result:OK" ARGS update --simulate=${S})
  run(RC 0 HAS "VER=<G10.32>" ARGS identify --simulate=${S})
  run(RC 0 HAS "EXEC=present" "CONFIG=" "FOSCSEL" "MAP=config.bmp" ARGS icsp-id --simulate=${S} --map config.bmp)
  if(NOT EXISTS ${WORK}/config.bmp)
    message(FATAL_ERROR "icsp-id --map wrote no picture")
  endif()
  run(RC 1 HAS "cannot write the picture" ARGS icsp-id --simulate=${S} --map /nonexistent/dir/config.bmp)

elseif(GROUP STREQUAL "bridge")
  # The bridge is listed; a factory-fresh one takes a template, the provisioned one is refused.
  set(template ${WORK}/template.txt)
  file(WRITE ${template}
    "ROOT:FT_EEPROM:USB_String_Descriptors:Manufacturer¦Calvestrin\n"
    "ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description¦QRS-480V\n"
    "ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C0¦GpIO\n"
    "ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C1¦GpIO\n")
  run(RC 0 HAS "USB:[FT4XK2QA] QRS-480V" ARGS ports --simulate)
  run(RC 0 HAS "bridge=fresh" ARGS sim ${S} bridge=fresh)
  run(RC 0 HAS "USB:[FT4XK2QA] FT230X Basic UART" ARGS ports --simulate=${S})
  run(RC 0 HAS "dry run:" NOT "words written" ARGS provision ${template} --dry-run --simulate=${S})
  run(RC 0 HAS "FT230X Basic UART" ARGS ports --simulate=${S})
  run(RC 0 HAS "WRITE: 0x000D:0201 0808 sim=False" "words written:" ARGS provision ${template} --simulate=${S})
  run(RC 1 HAS "Better not write to device <" "refused, nothing written" ARGS provision ${template} --simulate=${S})
  run(RC 0 HAS " QRS-480V" NOT "Basic UART" ARGS ports --simulate=${S})
  run(RC 0 HAS "bridge=provisioned" ARGS sim ${S})

elseif(GROUP STREQUAL "watch")
  # The supervision cycle on the console: link and device come up and the bridge's name shows.
  run(RC 0 HAS "link=up" "device=up" "LB_Device=FT4XK2QA" ARGS watch --simulate --seconds 4)
  run(RC 0 HAS "link=down" "LB_Device=no device" NOT "link=up" ARGS watch --simulate --device /nonexistent/port --seconds 2)

elseif(GROUP STREQUAL "updatefaults")
  # A failed run exits 1 with the error's code and text.
  run(RC 0 ARGS sim ${S} boot.fault.programTimeout=1)
  run(RC 1 HAS "ERROR(807)=<FLUSHY PROGRAM TIMEOUT>" "RESULT ERROR (E807)" NOT "RESULT SUCCESS" ARGS update --simulate=${S})
  run(RC 0 ARGS sim ${WORK}/start.json boot.fault.wrongStart=1)
  run(RC 1 HAS "ERROR(801)" "RESULT ERROR (E801)" ARGS update --simulate=${WORK}/start.json)

elseif(GROUP STREQUAL "recovery")
  run(RC 0 ARGS sim ${S} firmware=blank executive=1)
  run(RC 0 HAS "MODE=<RECOVERY>" "result:OK" NOT "MODE=<PRIME>" ARGS update --simulate=${S})
  run(RC 0 HAS "VER=<G10.32>" ARGS identify --simulate=${S})

elseif(GROUP STREQUAL "dataset")
  # Export plain and protected, change a setup value in the plain file and import it; then the
  # protected file brings the old value back. Calibration values are never touched by --setup.
  run(RC 0 ARGS sim ${S})
  run(RC 0 HAS "result:OK" "${WORK}/plain.txt" ARGS export --simulate=${S} --output plain.txt)
  run(RC 0 HAS "result:OK" ARGS export --simulate=${S} --protect --output protected.txt)
  run(RC 2 HAS "is never replaced" ARGS export --simulate=${S} --output plain.txt)
  param_line(${WORK}/plain.txt 1002 contrast)
  param_line(${WORK}/plain.txt 1840 zero)
  if(NOT contrast MATCHES ",0x05,5,\"5\"," OR zero STREQUAL "")
    message(FATAL_ERROR "unexpected export: <${contrast}> <${zero}>")
  endif()
  file(READ ${WORK}/plain.txt text)
  string(REPLACE ",1002,0x05,5,\"5\"," ",1002,0x07,7,\"7\"," text "${text}")
  string(REPLACE ",1840,0x0C000000,12," ",1840,0x0D000000,13," text "${text}")
  file(WRITE ${WORK}/changed.txt "${text}")
  run(RC 0 HAS "[setup data]" "objects skipped:" "result:OK" ARGS import --setup --simulate=${S} changed.txt)
  run(RC 0 ARGS export --simulate=${S} --output after.txt)
  param_line(${WORK}/after.txt 1002 contrast)
  param_line(${WORK}/after.txt 1840 zero2)
  if(NOT contrast MATCHES ",0x07,7,\"7\"," OR NOT zero2 STREQUAL zero)
    message(FATAL_ERROR "import --setup: <${contrast}> <${zero2}> (calibration was <${zero}>)")
  endif()
  run(RC 0 HAS "result:OK" ARGS import --setup --simulate=${S} protected.txt)
  run(RC 0 ARGS export --simulate=${S} --output again.txt)
  param_line(${WORK}/again.txt 1002 contrast)
  if(NOT contrast MATCHES ",0x05,5,\"5\",")
    message(FATAL_ERROR "protected import: <${contrast}>")
  endif()
  # A firmware file is no dataset.
  run(RC 1 HAS "dataset file" ARGS import --setup --simulate=${S} state.json)

elseif(GROUP STREQUAL "info")
  run(RC 0 HAS "source=<built-in" "load=<OK>" "version=<G10.32>" "signature=<complete>" "bootRows=8 of 8" "config=<"
      ARGS info)
  file(WRITE ${WORK}/broken.hex ":020000040000FA\n:10000000ZZ\n")
  run(RC 1 HAS "load=<ERROR(" ARGS info broken.hex)
  run(RC 1 HAS "cannot read" ARGS info missing.hex)

elseif(GROUP STREQUAL "nodevice")
  # Without an answering device every command ends by itself with a clear message.
  # A given port that cannot be opened is not replaced by another device the search finds.
  run(RC 1 HAS "identify: no device found" ARGS identify --simulate --device /nonexistent/port --timeout 700)
  run(RC 1 HAS "export: no device answering" ARGS export --simulate --device /nonexistent/port --timeout 700)
  run(RC 0 ARGS sim ${S} app.fault.noReply=1)
  run(RC 1 HAS "identify: the device on" ARGS identify --simulate=${S} --timeout 500)
  run(RC 1 HAS "export: no device answering" ARGS export --simulate=${S} --timeout 500)
  run(RC 0 ARGS sim ${S} app.fault.noReply=0 bridge.fault.unplugged=1)
  run(RC 1 HAS "update: no device found" ARGS update --simulate=${S} --timeout 500)
  run(RC 1 HAS "icsp-id: no device found" ARGS icsp-id --simulate=${S})
  file(WRITE ${WORK}/template.txt "ROOT:FT_EEPROM:USB_String_Descriptors:Manufacturer¦Calvestrin\n")
  run(RC 3 HAS "did not open" ARGS provision template.txt --simulate=${S} --device /nonexistent/port)

elseif(GROUP STREQUAL "arguments")
  # Bad arguments: exit status 2, the reason and the usage line on standard error.
  run(RC 2 HAS "Commands:" ARGS)
  run(RC 0 HAS "qrsflash " ARGS --version)
  run(RC 2 HAS "unknown command" ARGS nosuch)
  run(RC 2 HAS "--timeout needs a positive number" ARGS identify --timeout)
  run(RC 2 HAS "--timeout needs a positive number" ARGS update --timeout=0)
  run(RC 2 HAS "unknown argument \"--bogus\"" "Usage: qrsflash export" ARGS export --bogus)
  run(RC 2 HAS "--output needs PATH" ARGS export --output)
  run(RC 2 HAS "--protect takes no value" ARGS export --protect=1)
  run(RC 2 HAS "--seconds needs a number" ARGS watch --seconds x)
  run(RC 2 HAS "choose the sections" ARGS import x.txt)
  run(RC 2 HAS "--sections takes a comma list" ARGS import --sections=setup,bogus x.txt)
  run(RC 2 HAS "not found" ARGS import --setup missing.txt)
  run(RC 2 HAS "missing argument" "Usage: qrsflash provision TEMPLATE" ARGS provision)
  run(RC 2 HAS "--device has no meaning here" ARGS ports --device x)
  run(RC 2 HAS "--simulate has no meaning here" ARGS info --simulate)
  run(RC 2 HAS "unexpected argument \"b\"" ARGS info a b)
  run(RC 2 HAS "--simulate= needs a state file" ARGS identify --simulate=)
  run(RC 2 HAS "--map needs a .bmp" ARGS icsp-id --map x.png)
  run(RC 2 HAS "is not a firmware image" ARGS update --file missing.txt)
  run(RC 2 HAS "missing argument" ARGS sim)
  run(RC 2 HAS "unknown simulator setting <nosuch>" ARGS sim ${S} firmware=blank nosuch=1)
  if(EXISTS ${S})
    message(FATAL_ERROR "sim wrote a state file although a setting was refused")
  endif()
  run(RC 2 HAS "unknown argument" ARGS serve-sim --bogus)
  # Every command explains itself.
  foreach(cmd dict env export icsp-id identify import info ports provision serve-sim sim update watch)
    run(RC 0 HAS "Usage: qrsflash ${cmd}" ARGS ${cmd} --help)
  endforeach()

elseif(GROUP STREQUAL "hostile")
  # A device that lies in well-formed frames (fields rewritten, checksums valid): every command
  # ends by itself, and what the device did not deliver is never reported as OK.
  #   rewrite rule | command | exit status | text that must appear
  set(table
    "19.0100@0=CBCBCBCB|watch --seconds 2|0|device=up"                 # a display of 0xCBCB x 0xCBCB
    "1E.0101.2@0=FFFF|export --output count.txt|1|objects missing:"     # 65535 parameters counted
    "1E.0101.4@0=FF|export --output ff.txt|1|objects missing:"          # 0xFF opening every batch
    "1E.0101.4@1=0500|export --output index.txt|1|parameter 0 of"      # the index asked for not returned
    "1E.0102.4@5=FF|export --output texts.txt|0|result:OK"              # a text header that reads nothing
    "10.0701@6=FFFFFF7F|update|1|FLUSH INFO IMPLAUSIBLE")                # an erase end of 0x7FFFFFFF
  foreach(row IN LISTS table)
    string(REPLACE "|" ";" f "${row}")
    list(GET f 0 rule)
    list(GET f 1 cmdline)
    list(GET f 2 rc)
    list(GET f 3 text)
    separate_arguments(cmdline)
    run(RC 0 ARGS sim ${S} firmware=G10.31 app.fault.rewrite=${rule})
    set(never "")
    if(rc EQUAL 1)
      set(never "result:OK" "RESULT SUCCESS")
    endif()
    run(RC ${rc} HAS "${text}" NOT ${never} ARGS ${cmdline} --simulate=${S})
  endforeach()
  foreach(file count ff index)
    if(EXISTS ${WORK}/${file}.txt)
      file(STRINGS ${WORK}/${file}.txt head LIMIT_COUNT 1)
      if(NOT head MATCHES ", incomplete=[0-9]+ missing$")
        message(FATAL_ERROR "${file}.txt does not say it is incomplete: ${head}")
      endif()
    endif()
  endforeach()
  # Settings of an edited state file that fail their check are named with the key's range.
  run(RC 0 ARGS sim ${S} app.fault.rewrite=)
  file(READ ${S} state)
  string(REPLACE "\"app.hours\": \"1234\"" "\"app.hours\": \"99999999999\"" state "${state}")
  file(WRITE ${S} "${state}")
  run(RC 0 HAS "app.hours=<99999999999> in <" "refused: an integer from 0 to 1000000, the default 1234 is used" ARGS sim ${S})

else()
  message(FATAL_ERROR "no scenario group \"${GROUP}\"")
endif()
