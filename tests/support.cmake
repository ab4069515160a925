# The support that every test folder shares, as a library: included from the top CMakeLists.txt
# before the folders whose tests link it. The end-to-end tests are in this folder's
# CMakeLists.txt, added after the programs they run.

# Child processes, temporary folders, the simulated runtime's scenarios, trackref as a process and
# its fixture, and the loopback service that the tests run in their own process.
add_library(trackref_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fifo_releaser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp ${CMAKE_CURRENT_LIST_DIR}/scenario.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trackref_process.cpp ${CMAKE_CURRENT_LIST_DIR}/trackref_run.cpp)
target_compile_definitions(trackref_test_support PRIVATE
  TRACKREF_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" TRACKREF_VRSIM_DIR="${TRACKREF_VRSIM_DIR}")
target_compile_definitions(trackref_test_support PUBLIC TRACKREF_SANITIZER="${TRACKREF_SANITIZE}")
target_link_libraries(trackref_test_support PUBLIC nlohmann_json::nlohmann_json GTest::gtest
  trackref_loopback_service trackref_lock_lines Threads::Threads)
trackref_test_code(trackref_test_support)

# The simulated runtime, loaded into the test's own process through the client library and
# connected; the runtime's library is a dependency, never linked.
add_library(trackref_connected_runtime STATIC ${CMAKE_CURRENT_LIST_DIR}/connected_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_control_${TRACKREF_PLATFORM}.cpp)
target_link_libraries(trackref_connected_runtime PUBLIC trackref_test_support openvr_api
  PRIVATE ${CMAKE_DL_LIBS})
trackref_test_code(trackref_connected_runtime)
