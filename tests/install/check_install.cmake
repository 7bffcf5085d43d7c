# Installs the build into PREFIX and checks what landed there.
# cmake -DBUILD_DIR=... -DPREFIX=... -DDESKTOP_FILE_VALIDATE=... [-DFIRMWARE=ON]
#       -P check_install.cmake
# FIRMWARE: avr-gcc built the firmware images, so they are installed too.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(desktop "${PREFIX}/share/applications/velbrook.desktop")
set(rules "${PREFIX}/lib/udev/rules.d/60-velbrook.rules")
foreach(f bin/velbrook bin/velbrook-board bin/velbrook-cli bin/velbrook-flash-firmware
    share/applications/velbrook.desktop
    share/icons/hicolor/64x64/apps/velbrook.png lib/udev/rules.d/60-velbrook.rules
    share/bash-completion/completions/velbrook-cli
    share/doc/velbrook/copyright share/doc/velbrook/changelog.gz)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(program velbrook velbrook-board velbrook-cli velbrook-flash-firmware)
  if(NOT EXISTS "${PREFIX}/share/man/man1/${program}.1.gz")
    message(FATAL_ERROR "not installed: share/man/man1/${program}.1.gz (the man pages are "
      "made with help2man, found when the build is configured; scripts/setup installs it)")
  endif()
endforeach()
if(FIRMWARE)
  foreach(image velbrook-firmware velbrook-register-tool-firmware)
    if(NOT EXISTS "${PREFIX}/share/velbrook/firmware/${image}.hex")
      message(FATAL_ERROR "not installed: share/velbrook/firmware/${image}.hex")
    endif()
  endforeach()
endif()

# The installed programs run from the prefix (--version needs no display).
foreach(program velbrook velbrook-board velbrook-cli)
  execute_process(COMMAND "${PREFIX}/bin/${program}" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "[0-9]+\\.[0-9]+")
    message(FATAL_ERROR "${program} --version: ${rc}\n${out}${err}")
  endif()
endforeach()

if(NOT DESKTOP_FILE_VALIDATE)
  message(FATAL_ERROR "desktop-file-validate not found: install desktop-file-utils "
    "(scripts/setup does)")
endif()
execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()

# The entry starts the installed program and shows the installed icon.
file(STRINGS "${desktop}" exec REGEX "^Exec=")
file(STRINGS "${desktop}" icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=velbrook" OR NOT icon STREQUAL "Icon=velbrook")
  message(FATAL_ERROR "the entry names ${exec} and ${icon}")
endif()

# Every rule line gives one adapter vendor to the dialout group and keeps
# ModemManager away; together they cover Arduino, FTDI and CH340.
file(STRINGS "${rules}" lines REGEX "^[^#]")
set(vendors "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "SUBSYSTEM==\"tty\""
      OR NOT line MATCHES "GROUP=\"dialout\""
      OR NOT line MATCHES "MODE=\"0660\""
      OR NOT line MATCHES "ENV{ID_MM_DEVICE_IGNORE}=\"1\"")
    message(FATAL_ERROR "udev rule line incomplete: ${line}")
  endif()
  if(NOT line MATCHES "ATTRS{idVendor}==\"([0-9a-f][0-9a-f][0-9a-f][0-9a-f])\"")
    message(FATAL_ERROR "udev rule line without a vendor id: ${line}")
  endif()
  list(APPEND vendors "${CMAKE_MATCH_1}")
endforeach()
list(SORT vendors)
if(NOT vendors STREQUAL "0403;1a86;2341;2a03")
  message(FATAL_ERROR "udev rule vendors: ${vendors}")
endif()

# The Python package, when the module is built: the module (its name carrying
# the interpreter's suffix) and every .py of the package, uncompiled, in the
# prefix's folder of Python packages, with the distribution's metadata; a
# fresh python3 imports it from there and reads the virtual board.
if(PYTHON)
  set(site "${PREFIX}/${PYTHON_DIR}")
  file(GLOB sources RELATIVE "${PYTHON_SOURCES}" "${PYTHON_SOURCES}/*.py")
  foreach(f ${PYTHON_MODULE} ${sources})
    if(NOT EXISTS "${site}/velbrook/${f}")
      message(FATAL_ERROR "not installed: ${PYTHON_DIR}/velbrook/${f}")
    endif()
  endforeach()
  if(EXISTS "${site}/velbrook/__pycache__")
    message(FATAL_ERROR "installed compiled: ${PYTHON_DIR}/velbrook/__pycache__")
  endif()
  file(GLOB metadata RELATIVE "${site}" "${site}/velbrook-*.dist-info/METADATA")
  if(NOT metadata MATCHES "^velbrook-[0-9.]+\\.dist-info/METADATA$")
    message(FATAL_ERROR "no distribution metadata in ${PYTHON_DIR}: ${metadata}")
  endif()
  file(STRINGS "${site}/${metadata}" version REGEX "^Version: ")
  string(REGEX REPLACE "^Version: " "" version "${version}")
  string(REPLACE "|" ";" environment "${PYTHON_ENV}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${site}" ${environment}
    "${PYTHON}" -P -s -B "${CHECK_PYTHON}" "${site}" "${version}"
      "${PREFIX}/share/doc/python3-velbrook/examples"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "python3 imports the installed velbrook: ${rc}\n${out}${err}")
  endif()
  message(STATUS "${out}")
endif()
