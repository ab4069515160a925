# For the cross-built check on Debian (scripts/windows-check): Debian packages no nlohmann/json
# for MinGW. It is header-only, so the host's headers serve, through a folder that shows only
# them. libcurl comes from its own CMake package (CURL_DIR), built for MinGW-w64 from Debian's
# curl source by scripts/build-mingw-curl.
if(NOT MINGW OR NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "TRACKREF_WINDOWS_CROSS_CHECK is for cross-building with MinGW-w64")
endif()
if(NOT CURL_DIR)
  message(FATAL_ERROR "TRACKREF_WINDOWS_CROSS_CHECK needs CURL_DIR, the lib/cmake/CURL folder of "
    "a libcurl built for MinGW-w64 (scripts/build-mingw-curl prints where it installed one)")
endif()

set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
if(NOT EXISTS /usr/include/nlohmann)
  message(FATAL_ERROR "/usr/include/nlohmann is missing: scripts/setup installs it")
endif()
file(CREATE_LINK /usr/include/nlohmann "${host_headers}/nlohmann" SYMBOLIC)
# An older build folder also showed the host's curl headers here; the package's own must win.
file(REMOVE "${host_headers}/curl")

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
