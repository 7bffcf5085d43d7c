# Builds the Debian package of the build in BUILD_DIR into OUT and checks it.
# cmake -DBUILD_DIR=... -DOUT=... -DCPACK=... -DVERSION=... -P check_package.cmake

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed:\n${out}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${OUT}/velbrook_${VERSION}_${arch}.deb")
file(GLOB debs "${OUT}/*.deb")
if(NOT debs STREQUAL deb)
  message(FATAL_ERROR "expected ${deb} alone, made: ${debs}")
endif()

function(field name variable)
  execute_process(COMMAND dpkg-deb -f "${deb}" ${name} RESULT_VARIABLE rc
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f ${name}: ${rc}")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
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
field(Depends depends)
foreach(library libc6 libstdc\\+\\+6 libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5
    libqt5serialport5 libqwt-qt5-6 libcsv3)
  if(NOT depends MATCHES "(^|, )${library} \\(>= [0-9]")
    message(FATAL_ERROR "Depends lacks ${library}: ${depends}")
  endif()
endforeach()

# Each file in its system place, owned by root; nothing else but folders.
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
set(expected
  "usr/bin/velbrook-board:-rwxr-xr-x"
  "usr/bin/velbrook-cli:-rwxr-xr-x"
  "usr/bin/velbrook:-rwxr-xr-x"
  "usr/lib/udev/rules.d/60-velbrook.rules:-rw-r--r--"
  "usr/share/applications/velbrook.desktop:-rw-r--r--"
  "usr/share/icons/hicolor/64x64/apps/velbrook.png:-rw-r--r--")
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "package files:\n${files}\nexpected:\n${expected}")
endif()

# The unpacked programs run (--version and --help need no display).
set(root "${OUT}/root")
execute_process(COMMAND dpkg-deb -x "${deb}" "${root}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x: ${rc}")
endif()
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
file(REMOVE_RECURSE "${OUT}")
