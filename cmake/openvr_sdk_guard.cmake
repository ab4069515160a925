# The system speaks exactly these interface versions to the runtime. An SDK that declares others
# would build a program that the runtime either refuses or serves with another layout, so
# configure stops here instead.
set(TRACKREF_OPENVR_INTERFACES IVRSystem_022 IVRSettings_003 IVRApplications_007)
set(TRACKREF_OPENVR_RELEASES "OpenVR SDK 1.14.15 to 2.7.1")

# Stops configure unless `header` declares exactly the versions above of IVRSystem, IVRSettings
# and IVRApplications, naming what it found.
function(trackref_check_openvr_sdk_versions header)
  file(READ "${header}" text)
  set(found "")
  set(mismatch FALSE)
  foreach(wanted IN LISTS TRACKREF_OPENVR_INTERFACES)
    string(REGEX REPLACE "_[0-9]+$" "" interface "${wanted}")
    string(REGEX MATCHALL "\"${interface}_[0-9]+\"" declared "${text}")
    list(REMOVE_DUPLICATES declared)
    string(REPLACE "\"" "" declared "${declared}")
    if(declared STREQUAL "")
      list(APPEND found "no ${interface} version")
      set(mismatch TRUE)
    else()
      list(APPEND found ${declared})
      if(NOT declared STREQUAL wanted)
        set(mismatch TRUE)
      endif()
    endif()
  endforeach()
  if(mismatch)
    list(JOIN found ", " found)
    list(JOIN TRACKREF_OPENVR_INTERFACES ", " wanted)
    message(FATAL_ERROR
      "trackref: ${header} declares ${found}; trackref is built for exactly ${wanted}, "
      "which ${TRACKREF_OPENVR_RELEASES} declare. Set OPENVR_SDK_DIR to one of those releases.")
  endif()
endfunction()
