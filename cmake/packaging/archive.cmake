# Run by CPack's External generator once it has installed the package's files into its folder
# (CPACK_TEMPORARY_DIRECTORY, named as the package): packs that folder into
# CPACK_PACKAGE_FILE_NAME.CPACK_TRACKREF_ARCHIVE (tar.gz or zip) beside the build, with its
# .sha256. CPack's own metadata lands beside it as CPACK_PACKAGE_FILE_NAME.json; nothing ships it.
#
# Two packings of the same files give the same bytes: the members in the order of their names,
# owned by 0/0, with the files' own times (the release's install gives each SOURCE_DATE_EPOCH),
# in the tarball its folders' times SOURCE_DATE_EPOCH too and every mode 0755 or 0644; the
# tarball's gzip header without a name or a time, the zip's entries without extra fields and
# their times in UTC. The tools' own environment variables, which may add options, are cleared.
# GNU tar and gzip make the tarball, Info-ZIP's zip the zip.

set(folder "${CPACK_TEMPORARY_DIRECTORY}")
get_filename_component(parent "${folder}" DIRECTORY)
get_filename_component(name "${folder}" NAME)
set(clean_environment env -u TAR_OPTIONS -u GZIP -u ZIPOPT -u ZIP LC_ALL=C TZ=UTC0)

# pack(COMMAND...): runs the commands, each piped into the next, in the staging folder's parent.
function(pack)
  execute_process(${ARGN} WORKING_DIRECTORY "${parent}" RESULTS_VARIABLE results
    ERROR_VARIABLE errors)
  foreach(result IN LISTS results)
    if(NOT result STREQUAL "0")
      message(FATAL_ERROR "trackref: packing ${name} failed (${results}): ${errors}")
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${parent}" "${folder}/*")
list(SORT files)
set(archive "${name}.${CPACK_TRACKREF_ARCHIVE}")
file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${archive}")
if(CPACK_TRACKREF_ARCHIVE STREQUAL "zip")
  # zip takes each file's time from the disk, which the release's install rules set; without
  # extra fields it writes no owner either.
  pack(COMMAND ${clean_environment} zip -X -D -9 -q "${CPACK_PACKAGE_DIRECTORY}/${archive}"
    ${files})
else()
  set(folder_times "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(folder_times "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
  endif()
  pack(COMMAND ${clean_environment} tar --create --format=gnu --sort=name ${folder_times}
           --owner=0 --group=0 --numeric-owner --mode=u+rwX,go=rX "${name}"
       COMMAND ${clean_environment} gzip -9 --no-name
       OUTPUT_FILE "${CPACK_PACKAGE_DIRECTORY}/${archive}")
endif()
file(SHA256 "${CPACK_PACKAGE_DIRECTORY}/${archive}" digest)
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/${archive}.sha256" "${digest}  ${archive}\n")
message(STATUS "trackref: packed ${CPACK_PACKAGE_DIRECTORY}/${archive}")
