# The release build gives the same bytes wherever and whenever it is built: nothing of the
# folders it was built in, and no time but SOURCE_DATE_EPOCH (the commit's time, which
# scripts/release sets), gets into what it makes. Included before any target is defined.

if(MSVC)
  message(FATAL_ERROR "trackref: the release is built with GCC, on Linux in the Debian 11 root "
    "and for Windows with MinGW-w64 (scripts/release)")
endif()

# Debug information, __FILE__ and the macros' expansions name the source, the build and the SDK
# folders relative to themselves. GCC takes the last map that matches, so the folders that may lie
# inside another (the build in the source, a fetched SDK in the build) come after it.
foreach(map IN ITEMS "${PROJECT_SOURCE_DIR}=." "${CMAKE_BINARY_DIR}=build"
                     "${TRACKREF_OPENVR_SDK}=openvr-sdk")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${map}>")
endforeach()

# The programs are linked with the runpath they ship with: CMake's install rewrites a longer
# build runpath in place, and the string table keeps that path's length.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)

# A PE image's header has a link time unless told otherwise.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# GNU ld orders a PE image's import tables by the paths of the import libraries as the link
# command names them, so a library outside the build (libcurl's, the SDK's) would take its place
# among the system's (/usr/...) by where this machine keeps it. A copy in the build folder is
# named by a path relative to the build, which comes before any absolute path: the order is the
# same everywhere. Call it once the imported targets are defined; nothing off MinGW.
function(trackref_link_import_libraries_from_the_build)
  if(NOT MINGW)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
    if(NOT configurations)
      set(configurations "")
    endif()
    foreach(property IN ITEMS IMPORTED_IMPLIB ${configurations})
      if(NOT property STREQUAL "IMPORTED_IMPLIB")
        set(property IMPORTED_IMPLIB_${property})
      endif()
      get_target_property(library ${target} ${property})
      if(library)
        file(COPY "${library}" DESTINATION "${CMAKE_BINARY_DIR}/import-libraries")
        get_filename_component(name "${library}" NAME)
        set_target_properties(${target} PROPERTIES
          ${property} "${CMAKE_BINARY_DIR}/import-libraries/${name}")
      endif()
    endforeach()
  endforeach()
endfunction()
