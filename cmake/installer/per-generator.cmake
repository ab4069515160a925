# Read by CPack for each generator it runs: the installer takes the zip's name with -setup, and
# installs the folder's files straight into the folder the user chooses.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

# strip writes SOURCE_DATE_EPOCH into the PE images it rewrites, where it is set, rather than its
# own time: the time trackref was linked, the same for every generator, so that the zip and the
# installer ship the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${CPACK_TRACKREF_STAMP_FROM}")
  file(TIMESTAMP "${CPACK_TRACKREF_STAMP_FROM}" linked "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${linked}")
endif()
