# The OpenVR SDK as targets: its headers, the client core's interface that the simulated runtime
# implements, and the client library that finds the runtime and loads it. After openvr_sdk.cmake,
# which finds the SDK.

include(${CMAKE_CURRENT_LIST_DIR}/openvr_sdk_guard.cmake)
trackref_check_openvr_sdk_versions("${TRACKREF_OPENVR_SDK}/headers/openvr.h")

# The SDK's headers, as a system's: its own code is not held to the project's warnings.
add_library(openvr_headers INTERFACE)
target_include_directories(openvr_headers SYSTEM INTERFACE "${TRACKREF_OPENVR_SDK}/headers")

# The interface that the client library asks a runtime for; only the simulated runtime uses it.
add_library(openvr_client_core_headers INTERFACE)
target_include_directories(openvr_client_core_headers SYSTEM INTERFACE
  "${TRACKREF_OPENVR_SDK}/src")
target_link_libraries(openvr_client_core_headers INTERFACE openvr_headers)

# The client library, which finds the runtime and loads it.
if(WIN32)
  # The SDK's own signed DLL, shipped unchanged.
  set(openvr_dll "${TRACKREF_OPENVR_SDK}/bin/win64/openvr_api.dll")
  set(openvr_import_library "${TRACKREF_OPENVR_SDK}/lib/win64/openvr_api.lib")
  foreach(file IN ITEMS "${openvr_dll}" "${openvr_import_library}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "trackref: the OpenVR SDK at ${TRACKREF_OPENVR_SDK} has no ${file}")
    endif()
  endforeach()
  add_library(openvr_api SHARED IMPORTED GLOBAL)
  set_target_properties(openvr_api PROPERTIES
    IMPORTED_LOCATION "${openvr_dll}"
    IMPORTED_IMPLIB "${openvr_import_library}")
  target_link_libraries(openvr_api INTERFACE openvr_headers)
  set(OPENVR_API_DLL "${openvr_dll}" CACHE INTERNAL "The OpenVR client library shipped")
  set(openvr_library_shown "${openvr_dll}")
else()
  # Built from the SDK's source with the project's compiler and flags, so that a sanitizer
  # build gets an instrumented one. Its output stays in the build tree.
  set(sdk_src "${TRACKREF_OPENVR_SDK}/src")
  add_library(openvr_api SHARED
    "${sdk_src}/openvr_api_public.cpp"
    "${sdk_src}/jsoncpp.cpp"
    "${sdk_src}/vrcore/dirtools_public.cpp"
    "${sdk_src}/vrcore/envvartools_public.cpp"
    "${sdk_src}/vrcore/pathtools_public.cpp"
    "${sdk_src}/vrcore/sharedlibtools_public.cpp"
    "${sdk_src}/vrcore/hmderrors_public.cpp"
    "${sdk_src}/vrcore/vrpathregistry_public.cpp"
    "${sdk_src}/vrcore/strtools_public.cpp")
  target_compile_definitions(openvr_api PRIVATE VR_API_PUBLIC VRCORE_NO_PLATFORM LINUX POSIX
    LINUX64)
  target_include_directories(openvr_api PRIVATE "${sdk_src}" "${sdk_src}/vrcore")
  # The SDK's code, not the project's: its warnings are not ours to fix.
  target_compile_options(openvr_api PRIVATE -w)
  target_link_libraries(openvr_api PUBLIC openvr_headers PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(openvr_api PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set(openvr_library_shown "built from ${sdk_src}")
endif()
message(STATUS "trackref: OpenVR SDK at ${TRACKREF_OPENVR_SDK} (${TRACKREF_OPENVR_SDK_ORIGIN}); "
  "client library ${openvr_library_shown}")
