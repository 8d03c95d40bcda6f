# Runs dialog_shot and checks the PNG it writes: its signature and the
# dialog's size in its header. cmake -DSHOT=<tool> -DOUTPUT=<file.png> -P ...
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${SHOT}" "${OUTPUT}" --preview 1 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dialog_shot failed with ${status}")
endif()
file(READ "${OUTPUT}" header LIMIT 24 HEX)
# PNG signature, then the IHDR chunk: width and height, big-endian.
if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452(........)(........)$")
  message(FATAL_ERROR "${OUTPUT} is not a PNG: ${header}")
endif()
math(EXPR width "0x${CMAKE_MATCH_1}")
math(EXPR height "0x${CMAKE_MATCH_2}")
# 269 x 145 dialog units of 2 pixels inside a 3-pixel border and a 20-pixel
# title bar.
if(NOT width EQUAL 544 OR NOT height EQUAL 316)
  message(FATAL_ERROR "the dialog picture is ${width} x ${height}, expected 544 x 316")
endif()
