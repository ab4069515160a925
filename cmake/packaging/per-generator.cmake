# Read by CPack for each generator it runs: External packs the archive (archive.cmake), NSIS
# makes the installer of the same files.

# The release stamps every time it writes (the PE headers strip rewrites, the archive's members)
# with SOURCE_DATE_EPOCH, which scripts/release sets to the commit's time.
if(CPACK_TRACKREF_RELEASE AND NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "trackref: the release build packs with SOURCE_DATE_EPOCH set to the "
    "commit's time; scripts/release sets it")
endif()

# The installer takes the zip's name with -setup, and installs the folder's files straight into
# the folder the user chooses. CPack writes its .sha256; archive.cmake writes the archive's.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_CHECKSUM SHA256)
endif()

# strip writes SOURCE_DATE_EPOCH into the PE images it rewrites, where it is set, rather than its
# own time: outside the release, the time trackref was linked, the same for every generator, so
# that the zip and the installer ship the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${CPACK_TRACKREF_STAMP_FROM}")
  file(TIMESTAMP "${CPACK_TRACKREF_STAMP_FROM}" linked "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${linked}")
endif()
