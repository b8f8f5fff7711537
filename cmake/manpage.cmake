# The qrsflash manual page, made from the program's own help texts so the two never disagree:
#   cmake -DQRSFLASH=<program> -DHELP2MAN=<help2man> -DOUT=<qrsflash.1> -P manpage.cmake
# help2man turns "qrsflash --help" into the page; every command's --help becomes a subsection
# of COMMANDS.
execute_process(COMMAND ${QRSFLASH} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qrsflash --help failed (${rc})")
endif()
string(FIND "${help}" "Commands:\n" from)
string(SUBSTRING "${help}" ${from} -1 commands)
string(FIND "${commands}" "\n\n" to)
string(SUBSTRING "${commands}" 0 ${to} commands)
string(REGEX MATCHALL "\n  [a-z][a-z-]+ " names "${commands}")
set(include "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${QRSFLASH} ${name} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qrsflash ${name} --help failed (${rc})")
  endif()
  # roff: a backslash is written \e, and a line must not start with a dot or a quote.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(APPEND include ".SS ${name}\n.nf${text}.fi\n")
endforeach()
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/qrsflash.h2m "${include}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1
                        --name=command-line\ service\ tool\ for\ QRS-480V\ instruments
                        --include=${dir}/qrsflash.h2m --output=${OUT} ${QRSFLASH}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()
