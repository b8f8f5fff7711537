# qrsflash end to end on the simulated device, one group of scenarios per ctest:
#   cmake -DQRSFLASH=<program> -DWORK=<scratch folder> -DGROUP=<group> [-DRUNNER=<runner>] -P scenarios.cmake
# RUNNER: what starts the program in a cross build (the build's emulator); NAMED: the scratch
# folder as that program names it (a Windows program under Wine names it on drive Z:);
# PTY_SERVER: whether the program has the pseudo-terminal server (serve-sim).
# Each run checks the exit status and lines that must (or must not) appear in its output.
if(NOT NAMED)
  set(NAMED ${WORK})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(S ${WORK}/state.json)
# Each group keeps its protocol logs apart from the groups running at the same time.
set(ENV{QRSFLASH_TEMP} ${WORK}/temp)

# run(RC <status> [HAS text...] [NOT text...] [OUT text...] [ERR text...] [LAST line start]
#     ARGS <arguments...>)
#   HAS/NOT: in (not in) standard output and error together; OUT/ERR: in standard output /
#   standard error alone; LAST: how the last line of standard output starts. The outputs are
#   left in the variables run_out and run_err. (No "[" in the texts: CMake lists treat it.)
function(run)
  cmake_parse_arguments(R "" "RC;LAST" "HAS;NOT;OUT;ERR;ARGS" ${ARGN})
  execute_process(COMMAND ${RUNNER} ${QRSFLASH} ${R_ARGS} WORKING_DIRECTORY ${WORK} TIMEOUT 120
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(NOT rc STREQUAL "${R_RC}")
    message(FATAL_ERROR "qrsflash ${R_ARGS}: exit ${rc}, expected ${R_RC}\n${all}")
  endif()
  foreach(kind HAS OUT ERR)
    set(where "${all}")
    if(kind STREQUAL "OUT")
      set(where "${out}")
    elseif(kind STREQUAL "ERR")
      set(where "${err}")
    endif()
    foreach(text IN LISTS R_${kind})
      string(FIND "${where}" "${text}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "qrsflash ${R_ARGS}: no \"${text}\" (${kind}) in\nstdout:\n${out}\nstderr:\n${err}")
      endif()
    endforeach()
  endforeach()
  foreach(text IN LISTS R_NOT)
    string(FIND "${all}" "${text}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "qrsflash ${R_ARGS}: unexpected \"${text}\" in\n${all}")
    endif()
  endforeach()
  if(DEFINED R_LAST)
    string(STRIP "${out}" stripped)
    string(FIND "${stripped}" "\n" nl REVERSE)
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${stripped}" ${nl} -1 last)
    string(FIND "${last}" "${R_LAST}" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "qrsflash ${R_ARGS}: last line <${last}>, expected it to start with <${R_LAST}>")
    endif()
  endif()
  set(run_out "${out}" PARENT_SCOPE)
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

# Every line of text must be one JSON object; the last one must be the result.
function(expect_json_lines text)
  string(STRIP "${text}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    string(JSON event ERROR_VARIABLE error GET "${line}" event)
    if(error)
      message(FATAL_ERROR "not a JSON object with an event: <${line}> (${error})")
    endif()
  endforeach()
  if(NOT event STREQUAL "result")
    message(FATAL_ERROR "the last JSON line is a \"${event}\" event, not the result")
  endif()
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
  # Boot loader and application erased, no programming executive: it is written first. The
  # commands run on the real clock, where pin traffic at USB prices would take minutes: the
  # bridge charges nothing for a control transfer here.
  run(RC 0 ARGS sim ${S} firmware=blank executive=0 bridge.usb.waitedUs=0 bridge.usb.queuedUs=0)
  run(RC 4 HAS "gave no usable identity" "opened, but silent" ARGS identify --simulate=${S} --timeout 700)
  # A dry run says what the update would do and leaves the device as it is.
  run(RC 0 OUT "MODE=<PRIME>" "DECISION=<RECOVER>" "IMAGE=<G10.32>" "ESTIMATE=<" NOT "FIRMWARE FINISHED"
      ARGS update --dry-run --simulate=${S})
  run(RC 4 ARGS identify --simulate=${S} --timeout 700)
  run(RC 0 HAS "EXEC=absent" "CHIP=PIC24EP512GP806" "TRANSFER_WAITED=" "TRANSFER_QUEUED=" ARGS icsp-id --simulate=${S} --timing)
  run(RC 0 HAS "MODE=<PRIME>" "result:OK" LAST "result: OK" ARGS update --simulate=${S})
  run(RC 0 HAS "VER=<G10.32>" ARGS identify --simulate=${S})
  run(RC 0 HAS "EXEC=present" "CONFIG=" "FOSCSEL" "MAP=config.bmp" ARGS icsp-id --simulate=${S} --map config.bmp)
  if(NOT EXISTS ${WORK}/config.bmp)
    message(FATAL_ERROR "icsp-id --map wrote no picture")
  endif()
  run(RC 5 HAS "cannot write the picture" ARGS icsp-id --simulate=${S} --map /nonexistent/dir/config.bmp)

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
  # A given port that never comes up fails the watch, with what the search found.
  run(RC 3 HAS "link=down" "LB_Device=no device" "/nonexistent/port: not present" NOT "link=up"
      ARGS watch --simulate --device /nonexistent/port --seconds 2)

elseif(GROUP STREQUAL "updatefaults")
  # A failed run exits 1 with the error's code and text.
  run(RC 0 ARGS sim ${S} boot.fault.programTimeout=1)
  run(RC 1 HAS "ERROR(807)=<FLUSHY PROGRAM TIMEOUT>" "RESULT ERROR (E807)" NOT "RESULT SUCCESS" ARGS update --simulate=${S})
  run(RC 0 ARGS sim ${WORK}/start.json boot.fault.wrongStart=1)
  run(RC 1 HAS "ERROR(801)" "RESULT ERROR (E801)" "FIRMWARE FAILED" "device state: boot loader renewed"
      "to do: run the update again" NOT "FIRMWARE FINISHED" ARGS update --simulate=${WORK}/start.json)
  # The downgrade guard: only an image older than the device's firmware is refused, and only
  # without --allow-downgrade; a dry run shows the decision. Each row on a fresh device:
  #   device firmware | arguments | exit status | text that must appear
  set(table
    "G10.40|update|2|the device runs G10.40, the image is the older G10.32: a DOWNGRADE, refused without --allow-downgrade"
    "G10.40|update --dry-run|0|DECISION=<DOWNGRADE>"
    "G10.40|update --allow-downgrade|0|DOWNGRADE G10.40 ==> G10.32"
    "G10.32|update|0|UPDATE G10.32 ==> G10.32"
    "G10.31|update|0|UPGRADE G10.31 ==> G10.32"
    "blank|update --dry-run|0|DECISION=<RECOVER>")
  foreach(row IN LISTS table)
    string(REPLACE "|" ";" f "${row}")
    list(GET f 0 firmware)
    list(GET f 1 cmdline)
    list(GET f 2 rc)
    list(GET f 3 text)
    separate_arguments(cmdline)
    run(RC 0 ARGS sim ${WORK}/guard.json firmware=${firmware} bridge.usb.waitedUs=0 bridge.usb.queuedUs=0)
    run(RC ${rc} HAS "${text}" ARGS ${cmdline} --simulate=${WORK}/guard.json)
  endforeach()
  # The dry run's estimate says what it rests on: the path, the driver and, in-circuit, how this
  # bridge's pin transfers go (queued back to back, or each one waited for as through the vendor
  # library). Each row on a fresh device:
  #   simulator settings | text that must appear
  set(table
    "firmware=G10.31|BASIS=<LIVE through sim>"
    "boot.service=0 executive=1|BASIS=<RECOVERY through sim: about"
    "boot.service=0 executive=1|pin transfers, pin transfers queued at"
    "boot.service=0 executive=1 bridge.usb.queuedUs=1000|pin transfers, each pin transfer waited for,")
  set(n 0)
  foreach(row IN LISTS table)
    math(EXPR n "${n} + 1")
    string(REPLACE "|" ";" f "${row}")
    list(GET f 0 settings)
    list(GET f 1 text)
    separate_arguments(settings)
    run(RC 0 ARGS sim ${WORK}/estimate${n}.json ${settings})
    run(RC 0 OUT "ESTIMATE=<" "${text}" ARGS update --dry-run --simulate=${WORK}/estimate${n}.json)
  endforeach()

elseif(GROUP STREQUAL "recovery")
  run(RC 0 ARGS sim ${S} firmware=blank executive=1 bridge.usb.waitedUs=0 bridge.usb.queuedUs=0)
  run(RC 0 HAS "MODE=<RECOVERY>" "result:OK" NOT "MODE=<PRIME>" LAST "result: OK" ARGS update --simulate=${S})
  run(RC 0 HAS "VER=<G10.32>" ARGS identify --simulate=${S})

elseif(GROUP STREQUAL "dataset")
  # Export plain and protected, change a setup value in the plain file and import it; then the
  # protected file brings the old value back. Calibration values are never touched by --setup.
  run(RC 0 ARGS sim ${S})
  run(RC 0 HAS "result:OK" "${NAMED}/plain.txt" ARGS export --simulate=${S} --output plain.txt)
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
  run(RC 5 HAS "dataset file" ARGS import --setup --simulate=${S} state.json)
  # A value that is no hex number is trouble and leaves the stored value alone.
  string(REPLACE ",1002,0x07,7,\"7\"," ",1002,0xZZ,7,\"7\"," text "${text}")
  file(WRITE ${WORK}/badflags.txt "${text}")
  run(RC 1 HAS "result:FAIL" NOT "no file version" LAST "result: FAIL 1 " ARGS import --setup --simulate=${S} badflags.txt)
  # A file of an older version sends nothing, and the command says why.
  string(REPLACE "version=2022" "version=2021" older "${text}")
  file(WRITE ${WORK}/older.txt "${older}")
  run(RC 1 ERR "older.txt\" has no file version 2022 or later; nothing was written" NOT "IMPORT FINISHED"
      LAST "result: FAIL 1 " ARGS import --setup --simulate=${S} older.txt)
  run(RC 0 ARGS export --simulate=${S} --output afterbad.txt)
  param_line(${WORK}/afterbad.txt 1002 contrast)
  if(NOT contrast MATCHES ",0x05,5,\"5\",")
    message(FATAL_ERROR "a line with flags 0xZZ changed the value: <${contrast}>")
  endif()
  # An export that lost the device halfway keeps what it read under a name no import takes.
  run(RC 0 ARGS sim ${S} params.fault.noReplyFrom=24)
  run(RC 1 OUT ".incomplete" LAST "result: FAIL 1 the parameter table is incomplete"
      ARGS export --simulate=${S} --output partial.txt)
  if(EXISTS ${WORK}/partial.txt OR NOT EXISTS ${WORK}/partial.txt.incomplete)
    message(FATAL_ERROR "the incomplete export is not marked")
  endif()

elseif(GROUP STREQUAL "info")
  run(RC 0 HAS "source=<built-in" "load=<OK>" "version=<G10.32>" "signature=<complete>" "bootRows=8 of 8" "config=<"
      NOT "warning=" ARGS info)
  # Records that overlap, and data between the chip's rows and its executive memory: both load
  # and are said.
  file(WRITE ${WORK}/overlap.hex ":020000040000FA\n:040010006162636462\n:0200120058593B\n:02000004000CEE\n:020000005A5A4A\n:00000001FF\n")
  run(RC 0 HAS "load=<OK>" "warning=<2 bytes overlap an earlier record (the first at 0x00000012)"
      "warning=<data beyond the chip's program memory (0x000AB000 up to 0x000C0001) is not programmed>" ARGS info overlap.hex)
  file(WRITE ${WORK}/broken.hex ":020000040000FA\n:10000000ZZ\n")
  run(RC 1 HAS "load=<ERROR(" ARGS info broken.hex)
  # Data beyond the programming window: the signature scan skips it and loads, and the failure
  # still names what the image load refused.
  file(WRITE ${WORK}/beyond.hex ":020000040000FA\n:0100000055AA\n:020000040300F7\n:0100000055AA\n:00000001FF\n")
  run(RC 1 HAS "load=<ERROR(301)" "the image does not load: data out of specified range" ARGS info beyond.hex)
  run(RC 5 HAS "cannot read" ARGS info missing.hex)

elseif(GROUP STREQUAL "nodevice")
  # Without an answering device every command ends by itself with a clear message.
  # A given port that cannot be opened is not replaced by another device the search finds.
  run(RC 3 HAS "identify: no device found" ARGS identify --simulate --device /nonexistent/port --timeout 700)
  run(RC 3 HAS "export: no device found" ARGS export --simulate --device /nonexistent/port --timeout 700)
  run(RC 0 ARGS sim ${S} app.fault.noReply=1)
  run(RC 4 HAS "identify: the device on" ARGS identify --simulate=${S} --timeout 500)
  run(RC 4 HAS "export: the device on" ARGS export --simulate=${S} --timeout 500)
  run(RC 0 ARGS sim ${S} app.fault.noReply=0 bridge.fault.unplugged=1)
  run(RC 3 HAS "update: no device found" ARGS update --simulate=${S} --timeout 500)
  run(RC 3 HAS "icsp-id: no device found" ARGS icsp-id --simulate=${S})
  file(WRITE ${WORK}/template.txt "ROOT:FT_EEPROM:USB_String_Descriptors:Manufacturer¦Calvestrin\n")
  run(RC 3 HAS "did not open" ARGS provision template.txt --simulate=${S} --device /nonexistent/port)

elseif(GROUP STREQUAL "arguments")
  # Bad arguments: exit status 2, the reason and the usage line on standard error.
  run(RC 2 ERR "Commands:" ARGS)
  if(NOT run_out STREQUAL "")
    message(FATAL_ERROR "the usage after a call without a command went to standard output")
  endif()
  # The habits of other tools: help as a command, output options before the command.
  run(RC 0 OUT "Commands:" ARGS help)
  run(RC 0 OUT "Usage: qrsflash update" ARGS help update)
  run(RC 0 OUT "VER=<" LAST "result: OK" ARGS -q identify --simulate)
  if(NOT run_err STREQUAL "")
    message(FATAL_ERROR "-q before the command printed messages:\n${run_err}")
  endif()
  run(RC 2 HAS "no command given" ARGS -q)
  run(RC 2 HAS "unexpected argument" "given as --simulate=FILE" ARGS identify --simulate ${S})
  run(RC 2 HAS "--simulate=FILE given 2 times" ARGS identify --simulate=${WORK}/a.json --simulate=${WORK}/b.json)
  # The protocol log as UTF-8 text with plain line ends.
  run(RC 0 OUT "AppVersion=<" ARGS log)
  string(FIND "${run_out}" "\r\n" crlf)
  if(NOT crlf EQUAL -1)
    message(FATAL_ERROR "qrsflash log kept the CR LF line ends")
  endif()
  # A log copy that cannot be written is said, and the device work's result stands.
  run(RC 0 HAS "cannot write the log copy ${WORK}/no/such/copy.log" LAST "result: OK"
      ARGS identify --simulate --log ${WORK}/no/such/copy.log)
  # A firmware file that is not one says why: a folder, the loader's own error.
  run(RC 5 HAS "is a folder" ARGS update --simulate --file ${WORK})
  file(WRITE ${WORK}/badsum.hex ":020000040000FA\n:0100000055AB\n:00000001FF\n")
  run(RC 5 HAS "does not load: ERROR(405)-" "in line 2" NOT "version signature" ARGS update --simulate --file ${WORK}/badsum.hex)
  # One version text: --version says what the protocol log's header says.
  run(RC 0 ARGS env)
  string(REGEX MATCH "AppVersion=<([^>]*)>" found "${run_out}")
  set(version "${CMAKE_MATCH_1}")
  run(RC 0 OUT "qrsflash ${version}" ARGS --version)
  if(NOT version MATCHES "^V[0-9][0-9]\\.[0-9][0-9]")
    message(FATAL_ERROR "the version text is <${version}>")
  endif()
  run(RC 2 HAS "unknown command" ARGS nosuch)
  run(RC 2 HAS "--timeout needs a positive number" ARGS identify --timeout)
  run(RC 2 HAS "--timeout needs a positive number" ARGS update --timeout=0)
  run(RC 2 HAS "unknown argument \"--bogus\"" "Usage: qrsflash export" ARGS export --bogus)
  run(RC 2 HAS "--output needs PATH" ARGS export --output)
  run(RC 2 HAS "--protect takes no value" ARGS export --protect=1)
  run(RC 2 HAS "--seconds needs a number" ARGS watch --seconds x)
  run(RC 2 HAS "choose the sections" ARGS import x.txt)
  run(RC 2 HAS "--sections takes a comma list" ARGS import --sections=setup,bogus x.txt)
  run(RC 5 HAS "not found" ARGS import --setup missing.txt)
  run(RC 2 HAS "missing argument" "Usage: qrsflash provision TEMPLATE" ARGS provision)
  run(RC 2 HAS "--device has no meaning here" ARGS ports --device x)
  run(RC 2 HAS "--simulate has no meaning here" ARGS info --simulate)
  run(RC 2 HAS "unexpected argument \"b\"" ARGS info a b)
  run(RC 2 HAS "--simulate= needs a state file" ARGS identify --simulate=)
  run(RC 2 HAS "--map needs a .bmp" ARGS icsp-id --map x.png)
  run(RC 2 HAS "missing argument" ARGS sim)
  run(RC 2 HAS "unknown simulator setting <nosuch>" ARGS sim ${S} firmware=blank nosuch=1)
  # A file without end is refused at the size a HEX file can have, not read until memory runs out.
  run(RC 2 HAS "/dev/zero: too large" ARGS sim ${S} firmware=/dev/zero)
  # A device another program holds (its lock taken by flock) is neither changed nor served beside it.
  run(RC 0 ARGS sim ${WORK}/held.json)
  foreach(args "sim;${WORK}/held.json;firmware=blank" "serve-sim;--state;${WORK}/held.json")
    execute_process(COMMAND flock ${WORK}/held.json.lock ${QRSFLASH} ${args} WORKING_DIRECTORY ${WORK} TIMEOUT 60
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 3 OR NOT err MATCHES "held by another program")
      message(FATAL_ERROR "qrsflash ${args} on a held device: exit ${rc}\n${out}${err}")
    endif()
  endforeach()
  run(RC 0 HAS "firmware=G10.31" ARGS sim ${WORK}/held.json)
  if(EXISTS ${S})
    message(FATAL_ERROR "sim wrote a state file although a setting was refused")
  endif()
  set(commands dict env export icsp-id identify import info ports provision sim update watch)
  if(PTY_SERVER)
    run(RC 2 HAS "unknown argument" ARGS serve-sim --bogus)
    list(APPEND commands serve-sim)
  endif()
  # Every command explains itself.
  foreach(cmd ${commands})
    run(RC 0 HAS "Usage: qrsflash ${cmd}" ARGS ${cmd} --help)
  endforeach()

elseif(GROUP STREQUAL "contract")
  # Data on standard output, messages on standard error, and one last line to rely on.
  run(RC 0 ARGS sim ${S})
  run(RC 0 OUT "VER=<G10.31>" "BRIDGE=<FT4XK2QA>" OUT "log: ${NAMED}/temp/_protocol_.log" NOT "result: FAIL" LAST "result: OK"
      ARGS identify --simulate=${S})
  if(run_err MATCHES "VER=<")
    message(FATAL_ERROR "identity data on standard error:\n${run_err}")
  endif()
  # Off a terminal the progress is a line at every tenth; the firmware log is a message.
  run(RC 0 ERR "MODE=<LIVE>" "RESULT SUCCESS" "progress: 0%" "progress: 50% (about " " s left)" "progress: 100%" LAST "result: OK"
      ARGS update --simulate=${S})
  run(RC 0 ARGS sim ${S} boot.fault.eraseTimeout=1)
  run(RC 1 ERR "ERROR(803)" "update: FLUSHY ERASE TIMEOUT" LAST "result: FAIL 803 FLUSHY ERASE TIMEOUT"
      ARGS update --simulate=${S})
  # -q keeps only the data and the result; -v adds the frame trace; --log keeps a copy.
  run(RC 0 ARGS sim ${S} boot.fault.eraseTimeout=0)
  run(RC 0 LAST "result: OK" ARGS identify -q --simulate=${S})
  if(NOT run_err STREQUAL "")
    message(FATAL_ERROR "-q printed messages:\n${run_err}")
  endif()
  run(RC 0 ERR " tx:(" " rx:(" ARGS identify -v --simulate=${S})
  run(RC 0 ARGS identify --simulate=${S} --log ${WORK}/copy.log)
  file(READ ${WORK}/copy.log head LIMIT 4 HEX)
  if(NOT head STREQUAL "fffe4600")
    message(FATAL_ERROR "--log wrote no copy of the protocol log (starts ${head})")
  endif()
  # The same file again: the copy is this run's log.
  run(RC 0 LAST "result: OK" ARGS identify --simulate=${S} --log ${WORK}/copy.log)
  file(READ ${WORK}/copy.log copy HEX)
  file(READ ${WORK}/temp/_protocol_.log log HEX)
  if(NOT copy STREQUAL log)
    message(FATAL_ERROR "a second --log to the same file does not hold that run's protocol log")
  endif()
  # --json: one object per line, the identity and the result among them.
  run(RC 0 OUT "\"event\":\"identity\"" "\"VER\":\"G10.32\"" ARGS identify --json --simulate=${S})
  expect_json_lines("${run_out}")
  run(RC 0 OUT "\"event\":\"progress\"" "\"event\":\"log\"" ARGS update --json --simulate=${S})
  expect_json_lines("${run_out}")
  run(RC 3 OUT "\"event\":\"candidate\"" "\"exit\":3" ARGS identify --json --simulate --device NOPE --timeout 500)
  expect_json_lines("${run_out}")

  # The exit status table, one row per status (130 "interrupted" is the signal path's).
  file(WRITE ${WORK}/notatemplate.txt "just some text\n")
  set(rows
    "0|identify --simulate=${S}"
    "1|info ${WORK}/broken.hex"
    "2|identify --bogus"
    "3|identify --simulate --device /nonexistent/port --timeout 500"
    "4|identify --simulate=${WORK}/silent.json --timeout 500"
    "5|update --simulate=${S} --file ${WORK}/missing.hex")
  file(WRITE ${WORK}/broken.hex ":020000040000FA\n:10000000ZZ\n")
  run(RC 0 ARGS sim ${WORK}/silent.json app.fault.noReply=1)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 status)
    list(GET cells 1 command)
    separate_arguments(command)
    if(status STREQUAL "0")
      run(RC 0 LAST "result: OK" ARGS ${command})
    else()
      run(RC ${status} LAST "result: FAIL " ARGS ${command})
    endif()
  endforeach()

elseif(GROUP STREQUAL "diagnosis")
  # Each way of not reaching the device is told apart: the exit status and what the candidate did.
  set(rows
    "busy|bridge.fault.busy=1|3|held by another program"
    "unplugged|bridge.fault.unplugged=1|3|no USB bridge on the bus"
    "fresh|bridge=fresh|3|not yet provisioned: qrsflash provision "
    "silent|app.fault.noReply=1|4|opened, but silent: 3 of 3 requests unanswered"
    "checksum|app.fault.badChecksum=1|4|bad frames: 3 of 3 (wrong checksum)"
    "command|app.fault.wrongCommand=1|4|bad frames: 3 of 3 (wrong command code)"
    "late|app.fault.delayMs=800|4|later than the 500 ms a reply may take"
    "noversion|app.fault.emptyVersion=1|4|reports no firmware version")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 name)
    list(GET cells 1 setting)
    list(GET cells 2 status)
    list(GET cells 3 verdict)
    run(RC 0 ARGS sim ${WORK}/${name}.json ${setting})
    run(RC ${status} ERR "${verdict}" LAST "result: FAIL ${status} " ARGS identify --simulate=${WORK}/${name}.json --timeout 700)
  endforeach()
  # A tool kept in one folder (the Windows installer's layout) offers the template of its own
  # samples folder.
  file(COPY ${QRSFLASH} DESTINATION ${WORK}/onefolder)
  file(COPY ${SOURCE}/resources/samples/QRS480V_bridge_template.txt DESTINATION ${WORK}/onefolder/samples)
  get_filename_component(program ${QRSFLASH} NAME)
  execute_process(COMMAND ${RUNNER} ${WORK}/onefolder/${program} identify --simulate=${WORK}/fresh.json --timeout 700
                  WORKING_DIRECTORY ${WORK} TIMEOUT 120 OUTPUT_QUIET ERROR_VARIABLE err)
  string(FIND "${err}" "qrsflash provision ${NAMED}/onefolder/samples/QRS480V_bridge_template.txt " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "a one-folder tool does not offer its own template:\n${err}")
  endif()
  # A port given by name: a path that is not there, and a bridge serial that is not on the bus.
  run(RC 0 ARGS sim ${S})
  run(RC 3 ERR "/dev/ttyNOPE: not present" LAST "result: FAIL 3 no device found: /dev/ttyNOPE not present"
      ARGS identify --simulate=${S} --device /dev/ttyNOPE --timeout 500)
  run(RC 3 ERR "FT999999: not on the bus" ARGS identify --simulate=${S} --device FT999999 --timeout 500)
  # A bridge that is not the device's own and not factory-fresh.
  run(RC 0 ARGS sim ${WORK}/other.json bridge=fresh)
  file(WRITE ${WORK}/rename.txt "ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description¦Other Gadget\n")
  run(RC 0 ARGS provision ${WORK}/rename.txt --simulate=${WORK}/other.json)
  run(RC 3 ERR "wrong description \"Other Gadget\"" ARGS identify --simulate=${WORK}/other.json --timeout 500)
  # The protocol log of a command that found nothing says the same.
  file(READ ${WORK}/temp/_protocol_.log log HEX)
  string(HEX "CLI::candidate" tag)
  string(REGEX REPLACE "(..)" "\\100" tag16 "${tag}")
  string(FIND "${log}" "${tag16}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the protocol log holds no candidate line")
  endif()

elseif(GROUP STREQUAL "files")
  # What is wrong with a file given to update, and with a provisioning template.
  run(RC 0 ARGS sim ${S})
  file(WRITE ${WORK}/image.bin ":020000040000FA\n")
  file(WRITE ${WORK}/unsigned.hex ":020000040000FA\n:0400000000000000FC\n:00000001FF\n")
  string(RANDOM LENGTH 400 ALPHABET "x\u00ff{}#=~" noise)
  file(WRITE ${WORK}/random.hex "${noise}")
  file(WRITE ${WORK}/random.txt "${noise}")
  set(rows
    "missing.hex|does not exist"
    "image.bin|has the extension"
    "unsigned.hex|carries no version signature"
    "random.hex|is not an Intel HEX firmware file")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 file)
    list(GET cells 1 why)
    run(RC 5 HAS "${why}" LAST "result: FAIL 5 " NOT "FIRMWARE FINISHED" ARGS update --simulate=${S} --file ${WORK}/${file})
  endforeach()
  # An export into a folder that cannot take the file: a file fault, not a device without parameters.
  run(RC 5 HAS "cannot create: ${NAMED}/no/such/folder/out.txt" LAST "result: FAIL 5 " ARGS export --simulate=${S} --output ${WORK}/no/such/folder/out.txt)
  run(RC 0 ARGS sim ${S} bridge=fresh)
  run(RC 5 HAS "is not an EEPROM template" NOT "WRITE:" ARGS provision random.txt --simulate=${S})
  run(RC 0 HAS "bridge=fresh" ARGS sim ${S})
  # The shipped template provisions a fresh bridge; the dry run shows the pattern of the serial
  # the real run draws.
  set(template ${SOURCE}/resources/samples/QRS480V_bridge_template.txt)
  run(RC 0 HAS "dry run:" OUT "SERIAL=<QR?????>" ARGS provision ${template} --dry-run --simulate=${S})
  run(RC 0 OUT "words written:" ERR "orgData" "newData" "cmpData" ARGS provision ${template} --simulate=${S} -v)
  string(REGEX MATCH "SERIAL=<([^>]*)>" found "${run_out}")
  set(written "${CMAKE_MATCH_1}")
  if(NOT written MATCHES "^QR[0-9A-Y][0-9A-Y][0-9A-Y][0-9A-Y][0-9A-Y]$")
    message(FATAL_ERROR "provisioning wrote the serial <${written}>")
  endif()
  run(RC 0 HAS "bridge=provisioned" ARGS sim ${S})
  run(RC 0 OUT "BRIDGE=<${written}>" ARGS identify --simulate=${S})

elseif(GROUP STREQUAL "multi")
  # --all: one child per simulated bridge, a summary, non-zero when any failed. Two bridges
  # keep the real-time updates light on a small machine; the benchmark takes four.
  foreach(n 1 2)
    run(RC 0 ARGS sim ${WORK}/d${n}.json bridge.serial=FT00000${n} app.serial=10${n})
  endforeach()
  set(all --simulate=${WORK}/d1.json --simulate=${WORK}/d2.json)
  run(RC 0 OUT "BRIDGE" "FT000001" "FT000002" "000101" "G10.31" ARGS identify --all ${all})
  run(RC 0 OUT "FT000002" "G10.31 -> G10.32" "LIVE" ARGS update --all --dry-run ${all})
  run(RC 0 OUT "FT000002" "000102" "G10.31 -> G10.32" "LIVE" LAST "result: OK" ARGS update --all ${all})
  foreach(n 1 2)
    if(NOT EXISTS ${WORK}/temp/all_d${n}/_protocol_.log)
      message(FATAL_ERROR "bridge ${n} has no protocol log of its own")
    endif()
  endforeach()
  run(RC 0 ARGS sim ${WORK}/d1.json firmware=G10.31)
  run(RC 0 ARGS sim ${WORK}/d2.json boot.fault.programTimeout=1 firmware=G10.31)
  run(RC 1 OUT "FT000001" "FAIL 807 FLUSHY PROGRAM TIMEOUT" "FT000002 device state: waiting in its boot loader"
      "FT000002 to do: run the update again" LAST "result: FAIL 1 1 of 2 devices failed"
      ERR "d2: 0%" ARGS update --all ${all})
  # The failed device stays in its boot loader; a fresh firmware brings it back for the export.
  run(RC 0 ARGS sim ${WORK}/d2.json boot.fault.programTimeout=0 firmware=G10.30)
  run(RC 0 OUT "FT000001" "FT000002" LAST "result: OK" ARGS export --all ${all})
  run(RC 2 HAS "exclude each other" ARGS update --all --device FT000001)
elseif(GROUP STREQUAL "hostile")
  # A device that lies in well-formed frames (fields rewritten, checksums valid): every command
  # ends by itself, and what the device did not deliver is never reported as OK.
  #   rewrite rule | command | exit status | text that must appear
  set(table
    "19.0100@0=CBCBCBCB|watch --seconds 2|0|device=up"                 # a display of 0xCBCB x 0xCBCB
    "1E.0101.2@0=FFFF|export --output count.txt|1|objects missing:"     # 65535 parameters counted
    "1E.0101.4@0=FF|export --output ff.txt|1|objects missing:"          # 0xFF opening every batch
    "1E.0101.4@1=0500|export --output index.txt|1|parameter 0 of"      # the index asked for not returned
    "1E.0102.4@5=FF|export --output texts.txt|1|text table not received" # a text header that reads nothing
    "10.0701@6=FFFFFF7F|update|0|taken as no flash service")             # an erase end of 0x7FFFFFFF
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
