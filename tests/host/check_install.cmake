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

# The manual page, where scdoc built it.
if(MAN_PAGE AND NOT EXISTS "${PREFIX}/share/man/man1/quvo-host.1")
  message(FATAL_ERROR "not installed: share/man/man1/quvo-host.1")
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
