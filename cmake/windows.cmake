# The Windows pieces of the build: the program's manifest and entry, the runtime's DLL beside it,
# and the stand-ins that the cross-built check links instead of libcurl.

# Makes `target`, a console program (the tools that print), need no MinGW runtime DLL on
# Windows; nothing elsewhere.
function(trackref_windows_console_program target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -static)
  endif()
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

if(NOT WIN32)
  return()
endif()

# curl.h brings in the Windows headers; without these their min and max macros and their older
# socket header would reach the shared code.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
if(MSVC)
  # The shared code calls the standard C library (fopen, getenv, strerror) on purpose.
  add_compile_definitions(_CRT_SECURE_NO_WARNINGS)
endif()
if(MINGW)
  enable_language(RC)
endif()

option(TRACKREF_WINDOWS_CROSS_CHECK
  "Cross-built check only: link an import library for libcurl and build a stand-in libcurl.dll" OFF)
if(TRACKREF_WINDOWS_CROSS_CHECK)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/cross-check.cmake)
endif()

# Makes `target`, a WIN32 executable with a wWinMain entry, carry the application manifest.
function(trackref_windows_program target)
  if(MSVC)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/trackref.manifest)
    # The manifest file alone says the execution level; the linker adds no fragment of its own.
    target_link_options(${target} PRIVATE /MANIFESTUAC:NO)
  else()
    # CMake ignores a .manifest source here; the resource script embeds it.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/trackref.rc)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/app/trackref.rc PROPERTIES
      OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/app/trackref.manifest)
    # -municode: the wide entry. -static: no MinGW runtime DLLs to ship beside the program.
    target_link_options(${target} PRIVATE -municode -static)
  endif()
  if(OPENVR_SDK_DIR AND OPENVR_API_DLL)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              "${OPENVR_API_DLL}" "$<TARGET_FILE_DIR:${target}>"
      VERBATIM)
  endif()
endfunction()
