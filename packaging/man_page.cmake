# Makes a gzipped man page from a program's --help with help2man.
# cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DINCLUDE=FILE.h2m -DOUT=NAME.1
#       [-DVERSION=...] [-DCOMMANDS=ON] -P man_page.cmake
# VERSION stands in for a program without --version. With COMMANDS, the
# command list of velbrook-cli's --help, one usage a line, becomes a list of
# the commands each with its own --help text.

set(args --no-info --include=${INCLUDE} --output=${OUT})
if(VERSION)
  list(APPEND args --version-string=${VERSION})
endif()
# The programs print their help without a display; offscreen keeps it so
# should one ever make its application object first.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    ${HELP2MAN} ${args} ${PROGRAM}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM}: ${err}")
endif()

if(COMMANDS)
  execute_process(COMMAND ${PROGRAM} names commands OUTPUT_VARIABLE names RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR names STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} names commands: ${rc}")
  endif()
  string(REGEX REPLACE "\n$" "" names "${names}")
  string(REPLACE "\n" ";" names "${names}")
  set(list ".SS \"Commands\"\n")
  foreach(name IN LISTS names)
    execute_process(COMMAND ${PROGRAM} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT help MATCHES "^Usage: velbrook-cli \\[options\\] ([^\n]*)\n\n(.*)$")
      message(FATAL_ERROR "${PROGRAM} ${name} --help: ${rc}\n${help}")
    endif()
    set(usage "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" text)
    foreach(part usage text)
      string(REPLACE "\\" "\\e" ${part} "${${part}}")
      string(REPLACE "-" "\\-" ${part} "${${part}}")
      string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" ${part} "${${part}}")
    endforeach()
    string(APPEND list ".TP\n\\fBvelbrook\\-cli\\fR [options] ${usage}\n${text}\n")
  endforeach()
  file(READ ${OUT} page)
  # The help's list runs from its heading to the next paragraph.
  string(FIND "${page}" ".SS \"Commands" begin)
  if(begin LESS 0)
    message(FATAL_ERROR "no command list in velbrook-cli's man page")
  endif()
  string(SUBSTRING "${page}" ${begin} -1 rest)
  string(FIND "${rest}" "\n.PP\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "the command list of velbrook-cli's man page does not end")
  endif()
  math(EXPR end "${begin} + ${end} + 1")
  string(SUBSTRING "${page}" 0 ${begin} head)
  string(SUBSTRING "${page}" ${end} -1 tail)
  set(page "${head}${list}${tail}")
  file(WRITE ${OUT} "${page}")
endif()

execute_process(COMMAND ${GZIP} -9nf ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${OUT}: ${rc}")
endif()
