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

# The program finds its library beside itself, not in the build tree.
execute_process(COMMAND "${READELF}" -d "${PREFIX}/bin/quvo-host" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "R(UN)?PATH\\)[^\n]*\\[\\$ORIGIN/../lib\\]")
  message(FATAL_ERROR "quvo-host's run path is not $ORIGIN/../lib:\n${dynamic}")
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
