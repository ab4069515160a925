# How the project's tests are built and registered with CTest.

option(TRACKREF_TEST_OWN_NETWORK
  "Run each test that uses the companion service's port, 52061, or starts trackref, whose lock is named in the network namespace, in a network namespace of its own, so that such tests run side by side; off: they take the machine's network in turn"
  OFF)

# Makes `target`, a library or program of the tests only, build without optimisation: it
# compiles in half the time, and the programs it tests keep the build's own flags.
function(trackref_test_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# The main of the test programs whose tests use a network of their own.
add_library(trackref_port_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/port_test_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/own_network_${TRACKREF_PLATFORM}.cpp)
target_link_libraries(trackref_port_test_main PUBLIC GTest::gtest trackref_test_support)
trackref_test_code(trackref_port_test_main)

# Makes `target`, whose name ends in _tests, a GoogleTest program whose tests CTest runs, with
# GoogleTest's own main.
#   OWN_NETWORK FILTER: the tests that FILTER matches ("*" for all) use what a network namespace
#   holds: the companion service's port, or trackref's lock, an abstract socket named in it (a
#   test that starts trackref). The program then has a main of its own: with
#   TRACKREF_TEST_OWN_NETWORK each such test enters a network of its own, else they take the
#   machine's network in turn.
#   LABELS LABEL...: CTest's labels of its tests: end_to_end for a program whose tests run a
#   program that ships as built, through tests/process.h, and only such a program, so that
#   `ctest -L end_to_end` runs them against another build's programs; each such test takes one
#   `session` of CTest's resources, which a run against Windows programs gives it.
#   TIMEOUT SECONDS: the longest any of its tests may take, for tests that run their rows many
#   times over; the suite's own limit otherwise.
function(trackref_add_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OWN_NETWORK;TIMEOUT" "LABELS")
  if(NOT target MATCHES "_tests$")
    message(FATAL_ERROR "trackref_add_tests(${target}): a test program's name ends in _tests")
  endif()
  trackref_test_code(${target})
  set(common_properties)
  if(arg_LABELS)
    list(APPEND common_properties LABELS "${arg_LABELS}")
  endif()
  if(arg_TIMEOUT)
    list(APPEND common_properties TIMEOUT ${arg_TIMEOUT})
  endif()
  # One Windows session each, where a check gives CTest the sessions it runs them in side by side
  # (--resource-spec-file, scripts/windows-check); elsewhere CTest allocates nothing.
  if("end_to_end" IN_LIST arg_LABELS)
    list(APPEND common_properties RESOURCE_GROUPS session:1)
  endif()
  if(NOT arg_OWN_NETWORK)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${common_properties})
    return()
  endif()
  target_link_libraries(${target} PRIVATE trackref_port_test_main)
  if(TRACKREF_TEST_OWN_NETWORK)
    set(network_properties ENVIRONMENT TRACKREF_TEST_NETWORK=own)
  else()
    set(network_properties RESOURCE_LOCK machine_network)
  endif()
  if(arg_OWN_NETWORK STREQUAL "*")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30
      PROPERTIES ${network_properties} ${common_properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_FILTER "${arg_OWN_NETWORK}"
      PROPERTIES ${network_properties} ${common_properties})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_FILTER "-${arg_OWN_NETWORK}"
      PROPERTIES ${common_properties})
  endif()
endfunction()
