# What a Windows program built here needs of libcurl at run time, for the build to copy beside it
# and for a package to ship with it:
#   TRACKREF_CURL_DLL      the libcurl DLL that CURL::libcurl binds to (empty when the package
#                          names only an import library, as FindCURL's own search does);
#   TRACKREF_CURL_LICENSE  curl's license notice (COPYING), looked for beside that package.
get_target_property(curl_type CURL::libcurl TYPE)
set(TRACKREF_CURL_DLL "")
if(curl_type STREQUAL "SHARED_LIBRARY")
  get_target_property(curl_location CURL::libcurl IMPORTED_LOCATION)
  if(NOT curl_location)
    # Built in one configuration, as scripts/build-mingw-curl builds it: that one serves all.
    get_target_property(curl_configurations CURL::libcurl IMPORTED_CONFIGURATIONS)
    list(GET curl_configurations 0 curl_configuration)
    get_target_property(curl_location CURL::libcurl IMPORTED_LOCATION_${curl_configuration})
  endif()
  if(curl_location MATCHES "\\.dll$")
    set(TRACKREF_CURL_DLL "${curl_location}")
  endif()
endif()

set(curl_license_hints "")
if(CURL_DIR)
  get_filename_component(curl_prefix "${CURL_DIR}/../../.." ABSOLUTE)
  list(APPEND curl_license_hints
    "${curl_prefix}/share/doc/curl" "${curl_prefix}/share/licenses/curl" "${curl_prefix}/share/curl")
endif()
find_file(TRACKREF_CURL_LICENSE NAMES COPYING copyright PATHS ${curl_license_hints}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "curl's license notice, shipped with its DLL")
if(NOT TRACKREF_CURL_LICENSE)
  set(TRACKREF_CURL_LICENSE "")
endif()
message(STATUS "trackref: libcurl ${CURL_VERSION_STRING}: DLL ${TRACKREF_CURL_DLL}, "
  "license ${TRACKREF_CURL_LICENSE}")
