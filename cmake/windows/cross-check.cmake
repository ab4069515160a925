# For the cross-built check on Debian (scripts/windows-check): Debian packages neither libcurl nor
# nlohmann/json for MinGW. nlohmann/json is header-only, and so are the curl declarations the
# program compiles against; both come from the host, through a folder that shows only them.
# The program links libcurl through an import library made from libcurl.def, which binds it to
# a libcurl.dll at load time; the check runs it beside a stand-in DLL built here.
if(NOT MINGW OR NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "TRACKREF_WINDOWS_CROSS_CHECK is for cross-building with MinGW-w64")
endif()

set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(link IN ITEMS "nlohmann=/usr/include/nlohmann" "curl=/usr/include/x86_64-linux-gnu/curl")
  string(REPLACE "=" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 target)
  if(NOT EXISTS "${target}")
    message(FATAL_ERROR "${target} is missing: scripts/setup installs it")
  endif()
  file(CREATE_LINK "${target}" "${host_headers}/${name}" SYMBOLIC)
endforeach()

# find_package(nlohmann_json) finds this package, which carries the header's own version.
file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp json_version_lines
  REGEX "^#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*_MAJOR ([0-9]+)[^;]*;[^;]*_MINOR ([0-9]+)[^;]*;[^;]*_PATCH ([0-9]+).*"
  "\\1.\\2.\\3" json_version "${json_version_lines}")
set(json_package "${CMAKE_BINARY_DIR}/host-packages/nlohmann_json")
file(WRITE "${json_package}/nlohmann_jsonConfig.cmake" "\
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${host_headers}\")
endif()
")
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${json_package}/nlohmann_jsonConfigVersion.cmake"
  VERSION "${json_version}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
set(nlohmann_json_DIR "${json_package}" CACHE PATH "nlohmann/json for the cross-built check" FORCE)

# The import library: no code of its own, only the names that the program's imports bind to.
set(curl_definitions "${CMAKE_CURRENT_LIST_DIR}/libcurl.def")
set(curl_import_library "${CMAKE_BINARY_DIR}/curl-import/libcurl.dll.a")
find_program(TRACKREF_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/curl-import")
execute_process(
  COMMAND "${TRACKREF_DLLTOOL}" --input-def "${curl_definitions}" --dllname libcurl.dll
          --output-lib "${curl_import_library}"
  RESULT_VARIABLE dlltool_result)
if(NOT dlltool_result EQUAL 0)
  message(FATAL_ERROR "dlltool could not make ${curl_import_library}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${curl_definitions}")

add_library(CURL::libcurl SHARED IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_IMPLIB "${curl_import_library}"
  INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")

# The stand-in libcurl.dll: every transfer fails as a refused connection.
add_library(curl_stand_in SHARED
  "${CMAKE_CURRENT_LIST_DIR}/curl_stand_in.cpp" "${curl_definitions}")
target_include_directories(curl_stand_in PRIVATE "${host_headers}")
target_compile_definitions(curl_stand_in PRIVATE BUILDING_LIBCURL)
target_link_options(curl_stand_in PRIVATE -static -Wl,--no-undefined)
set_target_properties(curl_stand_in PROPERTIES
  OUTPUT_NAME libcurl PREFIX ""
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/curl-stand-in")
message(STATUS "trackref: libcurl: import library from ${curl_definitions}; stand-in libcurl.dll")
