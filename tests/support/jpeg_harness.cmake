# libjpeg's error harness (jpeg_harness.h), a library of its own: the tests
# and the benchmarks both link it, and either may be built without the
# other, so each includes this file and the first one makes it.
if(NOT TARGET quvo_jpeg_harness)
  find_package(JPEG REQUIRED)
  add_library(quvo_jpeg_harness STATIC "${CMAKE_CURRENT_LIST_DIR}/jpeg_harness.cpp")
  target_include_directories(quvo_jpeg_harness PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
  target_link_libraries(quvo_jpeg_harness PUBLIC JPEG::JPEG)
endif()
