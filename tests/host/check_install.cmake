# Installs the build into PREFIX and runs the installed quvo-host from
# another folder, with nothing in its environment to say where plug-ins are.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(file bin/quvo-host lib/libpmwin.so lib/quvo/plugins/quvorbar.so
             share/applications/quvo-host.desktop
             share/metainfo/io.github.quvo.RenderBars.metainfo.xml)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The icon the desktop entry names, at each of the hicolor theme's sizes,
# each a PNG of its own size; and the completion where bash-completion
# loads it by the command's name.
file(STRINGS "${PREFIX}/share/applications/quvo-host.desktop" icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
if(NOT icon)
  message(FATAL_ERROR "the desktop entry names no icon")
endif()
file(READ "${PREFIX}/share/metainfo/io.github.quvo.RenderBars.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "<icon type=\"stock\">${icon}</icon>")
  message(FATAL_ERROR "the metainfo does not name the desktop entry's icon ${icon}")
endif()
foreach(size 16 22 24 32 48 64 128 256 512)
  set(file "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${icon}.png")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: the icon ${icon} at ${size}x${size}")
  endif()
  # The signature, then IHDR's width and height, big-endian.
  file(READ "${file}" head LIMIT 24 HEX)
  math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" expected "${expected}")
  string(LENGTH "${expected}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  set(expected "${zeros}${expected}")
  if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452${expected}${expected}$")
    message(FATAL_ERROR "${file} is not a ${size}x${size} PNG: ${head}")
  endif()
endforeach()
if(NOT EXISTS "${PREFIX}/share/bash-completion/completions/quvo-host")
  message(FATAL_ERROR "not installed: share/bash-completion/completions/quvo-host")
endif()

# The manual page, where scdoc built it.
if(MAN_PAGE AND NOT EXISTS "${PREFIX}/share/man/man1/quvo-host.1.gz")
  message(FATAL_ERROR "not installed: share/man/man1/quvo-host.1.gz")
endif()

# The GIMP plug-in, where it was built: in GIMP's folder under the prefix,
# beside a link to the quvo-host installed with it.
if(GIMP_PLUGIN)
  set(gimp_folder "${PREFIX}/lib/gimp/2.0/plug-ins/quvo-render-bars")
  if(NOT EXISTS "${gimp_folder}/quvo-render-bars")
    message(FATAL_ERROR "not installed: the GIMP plug-in in ${gimp_folder}")
  endif()
  file(REAL_PATH "${gimp_folder}/quvo-host" linked)
  file(REAL_PATH "${PREFIX}/bin/quvo-host" host)
  if(NOT linked STREQUAL host)
    message(FATAL_ERROR "the GIMP plug-in's quvo-host is ${linked}, not ${host}")
  endif()
endif()

# The program finds its library beside itself, not in the build tree, and
# by the prefix's absolute path where the loader cannot tell where "beside
# itself" is (no /proc).
execute_process(COMMAND "${READELF}" -d "${PREFIX}/bin/quvo-host" OUTPUT_VARIABLE dynamic)
string(REGEX MATCH "R(UN)?PATH\\)[^\n]*\\[([^]\n]*)\\]" found "${dynamic}")
if(NOT CMAKE_MATCH_2 STREQUAL "$ORIGIN/../lib:${PREFIX}/lib")
  message(FATAL_ERROR "quvo-host's run path is not $ORIGIN/../lib:${PREFIX}/lib:\n${dynamic}")
endif()

# Nor does anything installed load libraries from the folder it is run in.
include("${CMAKE_CURRENT_LIST_DIR}/check_run_paths.cmake")
quvo_check_run_paths("${PREFIX}")

set(work "${PREFIX}/elsewhere")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=QUVO_PLUGIN_PATH
                        "${PREFIX}/bin/quvo-host" list
  WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
set(expected "Quvo Render Bars\tQuvo Render Bars...\tPluginEntryPoint\t${PREFIX}/lib/quvo/plugins/quvorbar.so\n")
if(NOT status EQUAL 0 OR NOT listed STREQUAL expected)
  message(FATAL_ERROR "installed quvo-host list: status ${status}\n${listed}${errors}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=QUVO_PLUGIN_PATH
                        "${PREFIX}/bin/quvo-host" apply -o bars.png
  WORKING_DIRECTORY "${work}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS "${work}/bars.png")
  message(FATAL_ERROR "installed quvo-host apply: status ${status}\n${errors}")
endif()

# Without /proc at all, where a mount namespace without it can be made (as
# root, with unshare): the loader cannot expand $ORIGIN there, and the
# program starts by the absolute entry. A sanitizer's runtime needs /proc.
set(no_proc "${CMAKE_CURRENT_LIST_DIR}/without_proc.sh")
if(NOT SANITIZED)
  execute_process(COMMAND /bin/sh "${no_proc}" true
    RESULT_VARIABLE possible OUTPUT_QUIET ERROR_QUIET)
  if(possible EQUAL 0)
    execute_process(COMMAND /bin/sh "${no_proc}" "${PREFIX}/bin/quvo-host" list
      WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE listed
      ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 OR NOT listed STREQUAL expected)
      message(FATAL_ERROR "installed quvo-host list without /proc: status ${status}\n${listed}${errors}")
    endif()
  else()
    message(STATUS "no mount namespace without /proc can be made here: the run path checked alone")
  endif()
endif()
