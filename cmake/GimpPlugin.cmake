# The GIMP plug-in (gimp/) is a native x86-64 program against libgimp 2.0,
# which the i386 toolchain cannot build: it is a project of its own, built
# and installed with this one where libgimp2.0-dev is installed.
#   QUVO_GIMP_PLUGIN        whether it is built (ON, OFF, or AUTO: where found)
#   QUVO_GIMP_PLUGIN_BUILT  set when it is; QUVO_GIMP_PLUGIN_FILE is the program
#   QUVO_GIMP_PLUGIN_REASON why it is not
set(QUVO_GIMP_PLUGIN AUTO CACHE STRING "Build the GIMP 2.10 plug-in (ON, OFF or AUTO)")
set(QUVO_GIMP_PLUGIN_BUILT OFF)
set(QUVO_GIMP_PLUGIN_REASON "")

if(QUVO_GIMP_PLUGIN STREQUAL "OFF")
  set(QUVO_GIMP_PLUGIN_REASON "QUVO_GIMP_PLUGIN is OFF")
else()
  # The toolchain points pkg-config at the i386 folders; libgimp's are the
  # machine's own.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=PKG_CONFIG_LIBDIR pkg-config --exists gimp-2.0 gimpui-2.0
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(QUVO_GIMP_PLUGIN_REASON "libgimp2.0-dev is not installed (pkg-config finds no gimp-2.0, gimpui-2.0)")
  else()
    set(QUVO_GIMP_PLUGIN_BUILT ON)
  endif()
  if(QUVO_GIMP_PLUGIN STREQUAL "ON" AND NOT QUVO_GIMP_PLUGIN_BUILT)
    message(FATAL_ERROR "QUVO_GIMP_PLUGIN is ON, but ${QUVO_GIMP_PLUGIN_REASON}")
  endif()
endif()

if(QUVO_GIMP_PLUGIN_BUILT)
  include(ExternalProject)
  set(gimp_build "${CMAKE_BINARY_DIR}/gimp")
  ExternalProject_Add(quvo_gimp_plugin
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/gimp"
    BINARY_DIR "${gimp_build}"
    # Its own compilers and libraries: nothing of the i386 toolchain.
    CMAKE_COMMAND "${CMAKE_COMMAND}" -E env --unset=PKG_CONFIG_LIBDIR "${CMAKE_COMMAND}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(QUVO_GIMP_PLUGIN_FILE "${gimp_build}/quvo-render-bars")
  # Installed with everything else, under the same prefix.
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --install \"${gimp_build}\"
                  --prefix \"\${CMAKE_INSTALL_PREFIX}\" RESULT_VARIABLE status)
                if(NOT status EQUAL 0)
                  message(FATAL_ERROR \"installing the GIMP plug-in failed\")
                endif()")
  message(STATUS "GIMP plug-in: built in ${gimp_build}")
else()
  message(STATUS "GIMP plug-in: not built: ${QUVO_GIMP_PLUGIN_REASON}")
endif()
