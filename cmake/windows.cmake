# The Windows pieces of the build: the program's manifest and entry, and the DLLs beside the
# programs (the runtime's, and libcurl's in a MinGW build).

# Makes `target`, a console program (the tools that print), need no MinGW runtime DLL on
# Windows; nothing elsewhere.
function(trackref_windows_console_program target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -static)
  endif()
  trackref_windows_runtime_dlls(${target})
endfunction()

# Makes `target` depend on trackref_runtime_dlls, which copies the DLLs the programs load at run
# time into their folder: the SDK's openvr_api.dll, and libcurl's DLL in a MinGW build
# when curl's package names it. One target copies them once for every program, so that programs
# linked in parallel never write the same file at once, and a build of any one program alone
# still finds them beside it. Nothing off Windows.
function(trackref_windows_runtime_dlls target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT TARGET trackref_runtime_dlls)
    set(dlls "")
    if(MINGW AND TRACKREF_CURL_DLL)
      list(APPEND dlls "${TRACKREF_CURL_DLL}")
    endif()
    if(OPENVR_API_DLL)
      list(APPEND dlls "${OPENVR_API_DLL}")
    endif()
    # Where the programs land: a multi-configuration generator adds the configuration's folder.
    set(folder "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
      string(APPEND folder "/$<CONFIG>")
    endif()
    if(dlls)
      add_custom_target(trackref_runtime_dlls
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} "${folder}"
        COMMENT "Copying the runtime DLLs beside the programs"
        VERBATIM)
    else()
      add_custom_target(trackref_runtime_dlls)
    endif()
  endif()
  add_dependencies(${target} trackref_runtime_dlls)
endfunction()

# Gives `target`'s .exe a version resource with this file description (Explorer's file
# properties show it); nothing elsewhere.
function(trackref_windows_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(TRACKREF_RC_NAME ${target})
  set(TRACKREF_RC_DESCRIPTION "${description}")
  set(rc "${CMAKE_BINARY_DIR}/generated/${target}/version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# Makes `target`, a WIN32 executable with a wWinMain entry, carry the application manifest.
function(trackref_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  if(MSVC)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/trackref/app/trackref.manifest)
    # The manifest file alone says the execution level; the linker adds no fragment of its own.
    target_link_options(${target} PRIVATE /MANIFESTUAC:NO)
  else()
    # CMake ignores a .manifest source here; the resource script embeds it.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/trackref/app/trackref.rc)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/trackref/app/trackref.rc PROPERTIES
      OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/trackref/app/trackref.manifest)
    # -municode: the wide entry. -static: no MinGW runtime DLLs to ship beside the program.
    target_link_options(${target} PRIVATE -municode -static)
  endif()
  trackref_windows_runtime_dlls(${target})
endfunction()

if(NOT WIN32)
  return()
endif()

# curl.h brings in the Windows headers; without these their min and max macros and their older
# socket header would reach the shared code.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
if(MSVC)
  # The shared code calls the standard C library's fopen, getenv and strerror, which MSVC warns
  # of in favour of its own _s functions.
  add_compile_definitions(_CRT_SECURE_NO_WARNINGS)
endif()
if(MINGW)
  enable_language(RC)
endif()

option(TRACKREF_WINDOWS_CROSS_CHECK
  "Cross-built check on Debian only: nlohmann/json from the host, libcurl from CURL_DIR" OFF)
if(TRACKREF_WINDOWS_CROSS_CHECK)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/cross-check.cmake)
endif()

# With curl's own CMake package (CURL_DIR, or found on the prefix path) CURL::libcurl is a shared
# library that knows its DLL.
find_package(CURL REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/windows/curl-runtime.cmake)
