# What a Windows program built here needs of libcurl at run time, for the build to copy beside it
# and for a package to ship with it:
#   TRACKREF_CURL_DLL      the libcurl DLL that CURL::libcurl binds to (empty when the package
#                          names only an import library, as FindCURL's own search does);
#   TRACKREF_CURL_LICENSE  curl's license notice: the cache entry of that name when set, else
#                          COPYING (or vcpkg's copyright) found under the package's prefix.
get_target_property(curl_type CURL::libcurl TYPE)
set(TRACKREF_CURL_DLL "")
if(curl_type STREQUAL "SHARED_LIBRARY")
  get_target_property(curl_location CURL::libcurl IMPORTED_LOCATION)
  if(NOT curl_location)
    # A release build where the package has one, else the one it has.
    get_target_property(curl_configurations CURL::libcurl IMPORTED_CONFIGURATIONS)
    foreach(configuration IN ITEMS RELEASE RELWITHDEBINFO MINSIZEREL ${curl_configurations})
      get_target_property(curl_location CURL::libcurl IMPORTED_LOCATION_${configuration})
      if(curl_location)
        break()
      endif()
    endforeach()
  endif()
  if(curl_location MATCHES "\\.dll$")
    set(TRACKREF_CURL_DLL "${curl_location}")
  endif()
endif()

set(TRACKREF_CURL_LICENSE "" CACHE FILEPATH
  "curl's license notice, shipped with its DLL; empty: looked for under curl's package prefix")
if(NOT TRACKREF_CURL_LICENSE AND CURL_DIR)
  get_filename_component(curl_prefix "${CURL_DIR}/../../.." ABSOLUTE)
  foreach(candidate IN ITEMS share/doc/curl/COPYING share/licenses/curl/COPYING
                             share/curl/copyright)
    if(EXISTS "${curl_prefix}/${candidate}")
      # A plain variable: found afresh on every configure, whichever curl CURL_DIR names then.
      set(TRACKREF_CURL_LICENSE "${curl_prefix}/${candidate}")
      break()
    endif()
  endforeach()
endif()
message(STATUS "trackref: libcurl ${CURL_VERSION_STRING}: DLL ${TRACKREF_CURL_DLL}, "
  "license ${TRACKREF_CURL_LICENSE}")
