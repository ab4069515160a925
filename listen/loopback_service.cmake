# The loopback service that stands in for the companion service, as a library: trackref-listen
# runs it, and so do the tests in their own process. Included from the top CMakeLists.txt before
# the test support that links it.

add_library(trackref_loopback_service STATIC ${CMAKE_CURRENT_LIST_DIR}/loopback_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_framing.cpp)
target_link_libraries(trackref_loopback_service PUBLIC Threads::Threads)
