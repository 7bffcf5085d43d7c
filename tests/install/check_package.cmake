# Builds the Debian package of the build in BUILD_DIR into OUT and checks it.
# cmake -DBUILD_DIR=... -DOUT=... -DCPACK=... -DVERSION=... [-DFIRMWARE=ON]
#       -DCHECK_COMPLETION=check_completion.sh -P check_package.cmake
# FIRMWARE: avr-gcc built the firmware images, so the package carries them.
# PYTHON (with PYTHON_VERSION, PYTHON_ENV: settings joined by "|",
# PYTHON_MODULE, PYTHON_SOURCES and CHECK_PYTHON): the Python module is
# built, so python3-velbrook is made too.

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${out}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${OUT}/velbrook_${VERSION}_${arch}.deb")
set(expected_debs "${deb}")
if(PYTHON)
  set(python_deb "${OUT}/python3-velbrook_${VERSION}_${arch}.deb")
  list(APPEND expected_debs "${python_deb}")
endif()
file(GLOB debs "${OUT}/*.deb")
list(SORT debs)
list(SORT expected_debs)
if(NOT debs STREQUAL expected_debs)
  message(FATAL_ERROR "expected ${expected_debs} alone, made: ${debs}")
endif()

function(field name variable)
  execute_process(COMMAND dpkg-deb -f "${deb}" ${name} RESULT_VARIABLE rc
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f ${name}: ${rc}")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# require_libraries(WHO DEPENDS LIBRARY...): each library in the Depends
# field, with the least version its symbols need (dpkg-shlibdeps).
function(require_libraries who depends)
  foreach(library IN LISTS ARGN)
    if(NOT depends MATCHES "(^|, )${library} \\(>= [0-9]")
      message(FATAL_ERROR "${who}'s Depends lacks ${library}: ${depends}")
    endif()
  endforeach()
endfunction()

# package_files(DEB VARIABLE): the package's files as "path:mode", sorted;
# every entry owned by root.
function(package_files deb variable)
  execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c: ${rc}")
  endif()
  string(REPLACE "\n" ";" entries "${listing}")
  set(files "")
  foreach(entry IN LISTS entries)
    if(entry STREQUAL "")
      continue()
    endif()
    if(NOT entry MATCHES "^([-d][-rwx]+) root/root +[0-9]+ [-0-9]+ [:0-9]+ \\./(.*)$")
      message(FATAL_ERROR "not owned by root: ${entry}")
    endif()
    set(mode "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(mode MATCHES "^-")
      list(APPEND files "${path}:${mode}")
    endif()
  endforeach()
  list(SORT files)
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()

# unpack(DEB FOLDER)
function(unpack deb folder)
  execute_process(COMMAND dpkg-deb -x "${deb}" "${folder}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x: ${rc}")
  endif()
endfunction()

# require_stripped(FILE): no debugging sections, no symbol table, as Debian
# ships programs and libraries.
function(require_stripped file)
  execute_process(COMMAND readelf -S --wide "${file}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_|\\.symtab")
    message(FATAL_ERROR "${file} is not stripped: ${rc}\n${sections}")
  endif()
endfunction()

# lintian_check(DEB WHO): lintian, Debian's package checker, finds no error;
# its warnings are shown.
function(lintian_check deb who)
  execute_process(COMMAND ${LINTIAN} --no-cfg "${deb}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(out MATCHES "(^|\n)E: " OR NOT rc MATCHES "^[01]$")
    message(FATAL_ERROR "lintian ${who}: ${rc}\n${out}${err}")
  endif()
  if(NOT out STREQUAL "")
    message(WARNING "lintian ${who}:\n${out}")
  endif()
endfunction()

field(Package package)
field(Version version)
field(Architecture architecture)
if(NOT package STREQUAL "velbrook" OR NOT version STREQUAL VERSION
    OR NOT architecture STREQUAL arch)
  message(FATAL_ERROR "control names ${package} ${version} ${architecture}")
endif()
field(Description description)
if(NOT description MATCHES "^bench tool for Korvane chips on their evaluation boards\n .")
  message(FATAL_ERROR "description: ${description}")
endif()

# The dependencies come from the libraries the programs link (dpkg-shlibdeps),
# each with the least version its symbols need.
# A contact Debian's tools accept (a host with a domain), and avrdude offered
# for velbrook-flash-firmware.
field(Maintainer maintainer)
if(NOT maintainer MATCHES "^[^<>]+ <[^@<> ]+@[^@<> ]+\\.[a-z]+>$"
    OR maintainer MATCHES "@localhost")
  message(FATAL_ERROR "Maintainer: ${maintainer}")
endif()
field(Suggests suggests)
if(NOT suggests STREQUAL "avrdude")
  message(FATAL_ERROR "Suggests: ${suggests}")
endif()

field(Depends depends)
require_libraries(velbrook "${depends}" libc6 libstdc\\+\\+6 libqt5core5a libqt5gui5
  libqt5widgets5 libqt5network5 libqt5serialport5 libqwt-qt5-6 libcsv3)

# Each file in its system place, owned by root; nothing else but folders.
package_files("${deb}" files)
set(expected
  "usr/bin/velbrook-board:-rwxr-xr-x"
  "usr/bin/velbrook-cli:-rwxr-xr-x"
  "usr/bin/velbrook-flash-firmware:-rwxr-xr-x"
  "usr/bin/velbrook:-rwxr-xr-x"
  "usr/lib/udev/rules.d/60-velbrook.rules:-rw-r--r--"
  "usr/share/applications/velbrook.desktop:-rw-r--r--"
  "usr/share/bash-completion/completions/velbrook-cli:-rw-r--r--"
  "usr/share/doc/velbrook/changelog.gz:-rw-r--r--"
  "usr/share/doc/velbrook/copyright:-rw-r--r--"
  "usr/share/icons/hicolor/64x64/apps/velbrook.png:-rw-r--r--"
  "usr/share/man/man1/velbrook-board.1.gz:-rw-r--r--"
  "usr/share/man/man1/velbrook-cli.1.gz:-rw-r--r--"
  "usr/share/man/man1/velbrook-flash-firmware.1.gz:-rw-r--r--"
  "usr/share/man/man1/velbrook.1.gz:-rw-r--r--")
if(FIRMWARE)
  list(APPEND expected
    "usr/share/velbrook/firmware/velbrook-firmware.hex:-rw-r--r--"
    "usr/share/velbrook/firmware/velbrook-register-tool-firmware.hex:-rw-r--r--")
endif()
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "package files:\n${files}\nexpected:\n${expected}")
endif()

# The unpacked programs run (--version and --help need no display).
set(root "${OUT}/root")
unpack("${deb}" "${root}")
execute_process(COMMAND "${root}/usr/bin/velbrook" --version
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "velbrook ${VERSION}\n")
  message(FATAL_ERROR "velbrook --version: ${rc}\n${out}${err}")
endif()
execute_process(COMMAND "${root}/usr/bin/velbrook-board" --help
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "pseudo-terminal")
  message(FATAL_ERROR "velbrook-board --help: ${rc}\n${out}${err}")
endif()
execute_process(COMMAND "${root}/usr/bin/velbrook-cli" --help
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "velbrook-cli")
  message(FATAL_ERROR "velbrook-cli --help: ${rc}\n${out}${err}")
endif()

# The programs are stripped, as Debian ships them.
foreach(program velbrook velbrook-board velbrook-cli)
  require_stripped("${root}/usr/bin/${program}")
endforeach()

# Every gzip file is made with -9n: no name and no time in its header (bytes
# 3 and 4-7), so the same text makes the same bytes; each unpacks.
foreach(page velbrook velbrook-cli velbrook-board velbrook-flash-firmware)
  list(APPEND archives "usr/share/man/man1/${page}.1.gz")
endforeach()
list(APPEND archives usr/share/doc/velbrook/changelog.gz)
foreach(archive IN LISTS archives)
  file(READ "${root}/${archive}" header LIMIT 10 HEX)
  if(NOT header MATCHES "^1f8b08(..)(........)(..)")
    message(FATAL_ERROR "${archive} is no gzip file: ${header}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL "00" OR NOT CMAKE_MATCH_2 STREQUAL "00000000"
      OR NOT CMAKE_MATCH_3 STREQUAL "02")
    message(FATAL_ERROR "${archive} is not gzip -9n: its header is ${header}")
  endif()
  execute_process(COMMAND gzip -t "${root}/${archive}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -t ${archive}: ${rc}")
  endif()
endforeach()

# Each man page renders without a warning, names its program and, made from
# its --help, lists its options. Lines as wide as the page's paragraphs keep
# the words whole; blanks are compared as one.
foreach(page velbrook velbrook-cli velbrook-board velbrook-flash-firmware)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=1000
    man --warnings -l "${root}/usr/share/man/man1/${page}.1.gz"
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l ${page}.1.gz: ${rc}\n${err}")
  endif()
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}") # overstrikes, should man make them
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  set(${page}_text "${text}")
  foreach(part "NAME ${page} - " "SYNOPSIS ${page} " " OPTIONS " " --help " " SEE ALSO ")
    string(FIND "${text}" "${part}" at)
    if(at LESS 0)
      message(FATAL_ERROR "man -l ${page}.1.gz lacks \"${part}\":\n${text}")
    endif()
  endforeach()
endforeach()
# velbrook-cli's page describes each command by its own help.
foreach(part "velbrook-cli [options] --chip NAME read REG|all Reads one register"
    "velbrook-cli [options] raw \"E 1 10 19 0\" Sends one interface-board command")
  string(FIND "${velbrook-cli_text}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "velbrook-cli.1 lacks \"${part}\":\n${velbrook-cli_text}")
  endif()
endforeach()

# The copyright file in Debian's machine-readable form, covering every file.
file(READ "${root}/usr/share/doc/velbrook/copyright" copyright)
foreach(line
    "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "\nUpstream-Name: Velbrook\n" "\n\nFiles: \\*\nCopyright: [0-9]" "\nLicense: [^\n]+\n ")
  if(NOT copyright MATCHES "${line}")
    message(FATAL_ERROR "copyright lacks ${line}:\n${copyright}")
  endif()
endforeach()

# The changelog: Debian's format, its newest entry for this version.
execute_process(COMMAND gzip -dc "${root}/usr/share/doc/velbrook/changelog.gz"
  OUTPUT_VARIABLE changelog)
if(NOT changelog MATCHES "^velbrook \\(${VERSION}\\) [a-z]+; urgency=[a-z]+\n\n  \\* "
    OR NOT changelog MATCHES "\n -- [^<\n]+ <[^>\n]+>  [A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]+ [0-9:]+ [-+][0-9]+\n")
  message(FATAL_ERROR "changelog:\n${changelog}")
endif()

# The completion, as installed, completes with the unpacked velbrook-cli.
execute_process(COMMAND bash "${CHECK_COMPLETION}"
  "${root}/usr/share/bash-completion/completions/velbrook-cli" "${root}/usr/bin/velbrook-cli"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed completion: ${rc}\n${out}")
endif()

# The installed flashing script hands avrdude the image shipped beside it (an
# avrdude that only writes down its arguments stands in for the real one).
if(FIRMWARE)
  set(fake "${OUT}/fake")
  file(MAKE_DIRECTORY "${fake}")
  file(WRITE "${fake}/avrdude" "#!/bin/sh\necho \"$@\" > \"${fake}/arguments\"\n")
  file(CHMOD "${fake}/avrdude" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  foreach(case "velbrook-firmware" "velbrook-register-tool-firmware;--register-tool")
    list(POP_FRONT case image)
    file(REMOVE "${fake}/arguments")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${fake}:$ENV{PATH}"
      "${root}/usr/bin/velbrook-flash-firmware" /dev/ttyACM7 ${case}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(arguments "(avrdude did not run)\n")
    if(EXISTS "${fake}/arguments")
      file(READ "${fake}/arguments" arguments)
    endif()
    set(wanted "-p atmega328p -c arduino -b 115200 -P /dev/ttyACM7 -D "
      "-U flash:w:${root}/usr/share/velbrook/firmware/${image}.hex:i\n")
    string(CONCAT wanted ${wanted})
    if(NOT rc EQUAL 0 OR NOT arguments STREQUAL wanted)
      message(FATAL_ERROR "velbrook-flash-firmware ${case}: ${rc}\n${out}\n"
        "avrdude got: ${arguments}wanted: ${wanted}")
    endif()
  endforeach()
endif()

# lintian, Debian's package checker, finds no error; its warnings are shown.
find_program(LINTIAN lintian)
if(LINTIAN)
  lintian_check("${deb}" velbrook)
else()
  message(WARNING "lintian not found: the package was not checked by it "
    "(scripts/setup installs it)")
endif()

# python3-velbrook: its control fields, its files, its maintainer scripts,
# and the package imported from where it unpacked.
if(PYTHON)
  set(velbrook_maintainer "${maintainer}")
  set(deb "${python_deb}") # the package field() now reads
  field(Package package)
  field(Version version)
  field(Architecture architecture)
  field(Section section)
  field(Source source)
  field(Maintainer maintainer)
  field(Suggests suggests)
  if(NOT package STREQUAL "python3-velbrook" OR NOT version STREQUAL VERSION
      OR NOT architecture STREQUAL arch OR NOT section STREQUAL "python"
      OR NOT source STREQUAL "velbrook" OR NOT maintainer STREQUAL velbrook_maintainer
      OR NOT suggests STREQUAL "velbrook")
    message(FATAL_ERROR "python3-velbrook's control: ${package} ${version} ${architecture} "
      "Section ${section} Source ${source} Maintainer ${maintainer} Suggests ${suggests}")
  endif()
  field(Description description)
  if(NOT description MATCHES "^Korvane chips on their evaluation boards from Python\n .")
    message(FATAL_ERROR "python3-velbrook's description: ${description}")
  endif()
  # The Python version the module was built for, and the libraries it links
  # (not those of the windows, nor velbrook: it needs neither).
  string(REPLACE "." ";" python_version "${PYTHON_VERSION}")
  list(GET python_version 0 major)
  list(GET python_version 1 minor)
  math(EXPR next "${minor} + 1")
  field(Depends depends)
  if(NOT depends MATCHES "^python3 \\(>= ${major}\\.${minor}\\), python3 \\(<< ${major}\\.${next}\\), ")
    message(FATAL_ERROR "python3-velbrook does not depend on python3 ${PYTHON_VERSION}: ${depends}")
  endif()
  require_libraries(python3-velbrook "${depends}" libc6 libstdc\\+\\+6 libqt5core5a
    libqt5network5 libqt5serialport5 libcsv3)
  if(depends MATCHES "libqt5widgets5|libqwt|(^|, )velbrook")
    message(FATAL_ERROR "python3-velbrook depends on more than it links: ${depends}")
  endif()

  # Each file owned by root, the module under the interpreter's name for it,
  # every .py of the package as it is (python3's py3compile compiles them
  # once installed), the distribution's metadata and the two documents.
  package_files("${deb}" files)
  set(site usr/lib/python3/dist-packages)
  set(expected
    "${site}/velbrook/${PYTHON_MODULE}:-rw-r--r--"
    "${site}/velbrook-${VERSION}.dist-info/METADATA:-rw-r--r--"
    "usr/share/doc/python3-velbrook/changelog.gz:-rw-r--r--"
    "usr/share/doc/python3-velbrook/copyright:-rw-r--r--"
    "usr/share/doc/python3-velbrook/examples/production_test.py:-rw-r--r--"
    "usr/share/doc/python3-velbrook/examples/QM5360_EVB_v2_0_golden.csv:-rw-r--r--"
    "usr/share/doc/python3-velbrook/examples/QP6470_golden.csv:-rw-r--r--")
  file(GLOB sources RELATIVE "${PYTHON_SOURCES}" "${PYTHON_SOURCES}/*.py")
  foreach(source IN LISTS sources)
    list(APPEND expected "${site}/velbrook/${source}:-rw-r--r--")
  endforeach()
  list(FIND sources pytest_plugin.py plugin)
  if(plugin GREATER_EQUAL 0)
    list(APPEND expected "${site}/velbrook-${VERSION}.dist-info/entry_points.txt:-rw-r--r--")
  endif()
  list(SORT expected)
  if(NOT files STREQUAL expected)
    message(FATAL_ERROR "python3-velbrook's files:\n${files}\nexpected:\n${expected}")
  endif()

  # The maintainer scripts compile the .py files once installed and remove
  # what that made before the package goes, as Debian's Python packages do.
  set(control "${OUT}/python-control")
  execute_process(COMMAND dpkg-deb -e "${deb}" "${control}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -e: ${rc}")
  endif()
  foreach(case "postinst;py3compile -p python3-velbrook" "prerm;py3clean -p python3-velbrook")
    list(POP_FRONT case script)
    file(READ "${control}/${script}" text)
    file(STRINGS "${control}/${script}" first LIMIT_COUNT 1)
    execute_process(COMMAND sh -n "${control}/${script}" RESULT_VARIABLE rc)
    execute_process(COMMAND stat -c %a "${control}/${script}" OUTPUT_VARIABLE mode
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT first STREQUAL "#!/bin/sh" OR NOT text MATCHES "\nset -e\n"
        OR NOT text MATCHES "\n\t${case}\n" OR NOT rc EQUAL 0 OR NOT mode STREQUAL "755")
      message(FATAL_ERROR "python3-velbrook's ${script} (sh -n: ${rc}, mode ${mode}):\n${text}")
    endif()
  endforeach()

  # Unpacked alone, a fresh python3 imports velbrook from there (and nowhere
  # else) and reads the virtual board; the module is stripped.
  set(root "${OUT}/python-root")
  unpack("${deb}" "${root}")
  foreach(source IN LISTS sources)
    file(SHA256 "${PYTHON_SOURCES}/${source}" want)
    file(SHA256 "${root}/${site}/velbrook/${source}" got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "python3-velbrook's ${source} is not the source's")
    endif()
  endforeach()
  require_stripped("${root}/${site}/velbrook/${PYTHON_MODULE}")
  string(REPLACE "|" ";" environment "${PYTHON_ENV}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${root}/${site}" ${environment}
    "${PYTHON}" -P -s -B "${CHECK_PYTHON}" "${root}/${site}" "${VERSION}"
      "${root}/usr/share/doc/python3-velbrook/examples"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "python3 imports velbrook from python3-velbrook: ${rc}\n${out}${err}")
  endif()
  message(STATUS "${out}")

  if(LINTIAN)
    lintian_check("${deb}" python3-velbrook)
  endif()
endif()
file(REMOVE_RECURSE "${OUT}")
