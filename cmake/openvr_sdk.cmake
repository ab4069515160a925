# Where the OpenVR SDK comes from. OPENVR_SDK_DIR, a cache variable or an environment variable of
# that name, names an SDK on this machine; without it FetchContent takes the SDK from its public
# repository at the commit below (FETCHCONTENT_SOURCE_DIR_OPENVR points that at a local copy
# instead). The SDK's own CMake project is never added: it writes its output into its source
# folder, which may be read-only. Sets TRACKREF_OPENVR_SDK, cached, to the SDK's folder.

set(TRACKREF_OPENVR_SDK_REPOSITORY https://github.com/ValveSoftware/openvr.git)
# OpenVR SDK 2.7.1.
set(TRACKREF_OPENVR_SDK_COMMIT ebd425331229365dc3ec42d1bb8b2cc3c2332f81)

if(NOT DEFINED CACHE{OPENVR_SDK_DIR} AND DEFINED ENV{OPENVR_SDK_DIR})
  set(OPENVR_SDK_DIR "$ENV{OPENVR_SDK_DIR}" CACHE PATH "OpenVR SDK to build against")
endif()
set(OPENVR_SDK_DIR "" CACHE PATH
  "OpenVR SDK to build against; empty: fetched from ${TRACKREF_OPENVR_SDK_REPOSITORY}")

if(OPENVR_SDK_DIR)
  get_filename_component(TRACKREF_OPENVR_SDK "${OPENVR_SDK_DIR}" ABSOLUTE)
  set(TRACKREF_OPENVR_SDK_ORIGIN "OPENVR_SDK_DIR")
else()
  include(FetchContent)
  # SOURCE_SUBDIR names a folder without a CMakeLists.txt, so that only the files are made
  # available and the SDK's project is not added to the build.
  FetchContent_Declare(openvr
    GIT_REPOSITORY ${TRACKREF_OPENVR_SDK_REPOSITORY}
    GIT_TAG ${TRACKREF_OPENVR_SDK_COMMIT}
    SOURCE_SUBDIR headers)
  FetchContent_MakeAvailable(openvr)
  set(TRACKREF_OPENVR_SDK "${openvr_SOURCE_DIR}")
  if(FETCHCONTENT_SOURCE_DIR_OPENVR)
    set(TRACKREF_OPENVR_SDK_ORIGIN "FetchContent, source override")
  else()
    set(TRACKREF_OPENVR_SDK_ORIGIN
      "FetchContent, ${TRACKREF_OPENVR_SDK_REPOSITORY} at ${TRACKREF_OPENVR_SDK_COMMIT}")
  endif()
endif()

# Cached for the checks of the build's output against the SDK's own files (scripts/package-check).
set(TRACKREF_OPENVR_SDK "${TRACKREF_OPENVR_SDK}" CACHE INTERNAL "The OpenVR SDK built against")

foreach(part IN ITEMS headers/openvr.h src/openvr_api_public.cpp src/ivrclientcore.h LICENSE)
  if(NOT EXISTS "${TRACKREF_OPENVR_SDK}/${part}")
    message(FATAL_ERROR "trackref: the OpenVR SDK at ${TRACKREF_OPENVR_SDK} "
      "(${TRACKREF_OPENVR_SDK_ORIGIN}) has no ${part}")
  endif()
endforeach()
