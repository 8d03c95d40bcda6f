# Checks that a shared module exports exactly the given symbols, has the
# given soname and has no static constructors or destructors: cmake -DMODULE=<file> -DNM=<nm> -DREADELF=<readelf>
#                     -DEXPECTED=<sym;sym> -DSONAME=<name> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports [${found}], expected exactly [${expected}]")
endif()

execute_process(COMMAND "${READELF}" -d "${MODULE}" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[${SONAME}\\]")
  message(FATAL_ERROR "${MODULE} does not carry the soname ${SONAME}")
endif()
# No initialisation or termination of its own: no static constructors or
# destructors.
execute_process(COMMAND "${NM}" "${MODULE}" OUTPUT_VARIABLE all_symbols)
if(all_symbols MATCHES "_GLOBAL__sub_[ID]_[^\n]*")
  message(FATAL_ERROR "${MODULE} runs code of its own when loaded or unloaded: ${CMAKE_MATCH_0}")
endif()
# One pointer each in the init and fini arrays, the C runtime's own, and one
# for each constructor or destructor a sanitizer's instrumentation adds
# (asan.module_ctor and the like, one an object file).
execute_process(COMMAND "${READELF}" -SW "${MODULE}" OUTPUT_VARIABLE sections)
foreach(array init_array fini_array)
  if(array STREQUAL "init_array")
    set(kind ctor)
  else()
    set(kind dtor)
  endif()
  string(REGEX MATCHALL "\n[0-9a-f]+ [tT] [a-z]+\\.module_${kind}[^\n]*" added "\n${all_symbols}")
  list(LENGTH added instrumented)
  math(EXPR expected_bytes "4 * (1 + ${instrumented})" OUTPUT_FORMAT HEXADECIMAL)
  if(sections MATCHES "\\.${array} +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    math(EXPR bytes "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT bytes EQUAL expected_bytes)
      message(FATAL_ERROR "${MODULE} runs code of its own when loaded or unloaded: .${array} holds ${bytes} bytes, ${instrumented} of its entries a sanitizer's")
    endif()
  endif()
endforeach()
message(STATUS "${MODULE}: exports ${found}, soname ${SONAME}")
