# What a user downloads: one flat folder with the programs, the manifest that SteamVR reads, the
# OpenVR client library, a short guide and the license notices of what is shipped inside it;
# packed as trackref-<version>-<platform>.zip or .tar.gz, and on Windows also as the installer
# trackref-<version>-windows-x64-setup.exe of the same files; each with its .sha256.

if(WIN32)
  set(TRACKREF_PACKAGE_PLATFORM windows-x64)
  set(CPACK_TRACKREF_ARCHIVE zip)
else()
  set(TRACKREF_PACKAGE_PLATFORM linux-x64)
  set(CPACK_TRACKREF_ARCHIVE tar.gz)
endif()

# The programs find the OpenVR client library (and on Windows libcurl) beside themselves. The
# checks of what ships read their names, one a line, from package/programs.txt of the build.
set(trackref_programs trackref trackref-register trackref-doctor)
set(shipped_programs "")
foreach(program IN LISTS trackref_programs)
  if(TARGET ${program})
    if(NOT WIN32)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT runtime)
    string(APPEND shipped_programs "${program}\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/programs.txt CONTENT "${shipped_programs}")
# The folder's files, as trackref-register copies them into the folder it installs trackref in
# (register/package_files.h.in): each install rule below adds what it installs.
string(STRIP "${shipped_programs}" package_files)
string(REPLACE "\n" ";" package_files "${package_files}")
if(TRACKREF_MANIFEST_FILE)
  install(FILES "${TRACKREF_MANIFEST_FILE}" DESTINATION . COMPONENT runtime)
  list(APPEND package_files trackref.vrmanifest)
endif()
# README.txt speaks to the user of each platform's package: on Windows the installer's user first
# (the installer holds the zip's very files), then the zip's; on Linux the archive's.
if(WIN32)
  set(readme_line_ends CRLF)
  # As PowerShell and the Command Prompt both take them, in trackref's folder.
  set(TRACKREF_README_REGISTER [[.\trackref-register.exe]])
  set(TRACKREF_README_DOCTOR [[.\trackref-doctor.exe]])
  set(TRACKREF_README_INSTALL [[

Installed with the installer
----------------------------
If the installer put trackref here, it is registered with SteamVR already: SteamVR starts it
each time it starts, and the installer started it too. What is left is to set each hand's
tracker (below). The commands below run in this folder, in PowerShell or the Command Prompt
(in Explorer, type cmd in this folder's address bar). The Start menu's trackref folder has
"Check trackref", which runs trackref-doctor, and, only while trackref is not registered
(SteamVR was not running during the install), "Register trackref with SteamVR": start SteamVR,
then choose it. Settings > Apps removes trackref.

Unpacked from the zip
---------------------
1. Keep this folder where it is to stay, for example in your Documents folder.
2. Start SteamVR.
3. In this folder, in PowerShell or the Command Prompt, run once:

       .\trackref-register.exe install

   It registers trackref with SteamVR, which then starts it each time it starts, and starts it
   now. SteamVR lists it under Startup / Manage Startup Overlay Apps in its settings, where you
   can switch it off. After moving the folder, run it again from the new place; before deleting
   the folder, run ".\trackref-register.exe uninstall".
]])
  set(TRACKREF_README_PLATFORM_NOTES "")
else()
  set(readme_line_ends UNIX)
  # A program in the current folder is not found by its name alone on Linux.
  set(TRACKREF_README_REGISTER ./trackref-register)
  set(TRACKREF_README_DOCTOR ./trackref-doctor)
  # SteamVR on Linux starts programs in a container whose /usr, /bin, /sbin and /lib* are its
  # own, and Flatpak Steam in a sandbox that sees of the home folder only its own folder:
  # trackref-register installs trackref where each sees it.
  set(TRACKREF_README_INSTALL [[

Install, or upgrade
-------------------
1. Start SteamVR.
2. In a terminal, in this folder, run:

       ./trackref-register install

   It copies trackref into ~/.local/share/trackref (for Flatpak Steam into
   ~/.var/app/com.valvesoftware.Steam/.local/share/trackref, where its sandbox sees it),
   registers it with SteamVR, which then starts it each time it starts, and starts it now.
   This folder is then no longer needed. A newer version: the same command in its unpacked
   folder replaces the older one in place, and the trackref that runs.
3. To remove trackref: ~/.local/share/trackref/trackref-register uninstall

The commands below run in trackref's folder, ~/.local/share/trackref, or in this one.
]])
  set(TRACKREF_README_PLATFORM_NOTES "
Linux: trackref reports with the system's libcurl (libcurl.so.4). Started by SteamVR it takes
the container's own, which is always there; trackref-register and trackref-doctor do not use
it. A trackref started outside SteamVR (trackref-register install starts one) needs your
system's libcurl, which most desktops already have. If it says that libcurl.so.4 cannot be
found, install it:
  Debian, Ubuntu, Mint:   sudo apt install libcurl4    (Debian 13, Ubuntu 24.04: libcurl4t64)
  Fedora:                 sudo dnf install libcurl
  Arch:                   sudo pacman -S curl
  openSUSE:               sudo zypper install libcurl4
The programs need glibc 2.31 or newer: Debian 11, Ubuntu 20.04 or any distribution since.
")
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/README.txt.in ${CMAKE_BINARY_DIR}/package/README.txt
  @ONLY NEWLINE_STYLE ${readme_line_ends})
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION . COMPONENT runtime)
# The full guides that README.txt points to.
install(FILES ${PROJECT_SOURCE_DIR}/docs/install.md ${PROJECT_SOURCE_DIR}/docs/doctor.md
  DESTINATION docs COMPONENT runtime)
list(APPEND package_files README.txt docs/install.md docs/doctor.md)

# For companion-service authors only: `cmake --install build --component service_tools`.
if(TARGET trackref-listen)
  install(TARGETS trackref-listen RUNTIME DESTINATION . COMPONENT service_tools
    EXCLUDE_FROM_ALL)
endif()

# Ships `file`, the license notice of `library`, as LICENSE-<library>.txt; without it the package
# would lack the notice, which configure says, with `hint`.
function(trackref_install_notice library file hint)
  if(file)
    install(FILES "${file}" DESTINATION . RENAME LICENSE-${library}.txt COMPONENT runtime)
    set(package_files ${package_files} LICENSE-${library}.txt PARENT_SCOPE)
  else()
    message(WARNING "trackref: the license notice of ${library} was not found; the package "
      "lacks it (${hint})")
  endif()
endfunction()

# Notices of the libraries inside the folder. nlohmann/json is compiled into every program.
find_file(TRACKREF_JSON_LICENSE NAMES copyright LICENSE.MIT
  PATHS /usr/share/doc/nlohmann-json3-dev "${nlohmann_json_DIR}/../../share/nlohmann-json"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
trackref_install_notice(nlohmann-json "${TRACKREF_JSON_LICENSE}" "set TRACKREF_JSON_LICENSE")

# On Windows, libcurl is not part of the system: its DLL, and any it needs in turn, go beside the
# programs, with curl's notice.
if(WIN32)
  if(CMAKE_VERSION VERSION_LESS 3.21)
    if(TRACKREF_CURL_DLL)
      install(FILES "${TRACKREF_CURL_DLL}" DESTINATION . COMPONENT runtime)
    endif()
  else()
    # Every DLL of the libraries the programs link, libcurl's among them.
    foreach(program IN LISTS trackref_programs)
      if(TARGET ${program})
        install(FILES $<TARGET_RUNTIME_DLLS:${program}> DESTINATION . COMPONENT runtime)
      endif()
    endforeach()
  endif()
  trackref_install_notice(libcurl "${TRACKREF_CURL_LICENSE}" "set TRACKREF_CURL_LICENSE")
endif()

# The OpenVR client library the programs were built and tested with: on Windows the SDK's own
# signed DLL, byte for byte; on Linux the one this build made, under its own name, not a symbolic
# link, and not stripped, so that it is the very file the tests loaded.
if(WIN32)
  install(FILES "${OPENVR_API_DLL}" DESTINATION . COMPONENT runtime)
else()
  install(FILES $<TARGET_FILE:openvr_api> DESTINATION . COMPONENT runtime)
  list(APPEND package_files $<TARGET_FILE_NAME:openvr_api>)
endif()
trackref_install_notice(openvr "${TRACKREF_OPENVR_SDK}/LICENSE" "the SDK has no LICENSE file")
# Linux only: on Windows the installer puts the folder in place.
if(NOT WIN32)
  list(JOIN package_files "\",\n    \"" TRACKREF_PACKAGE_FILES)
  configure_file(${PROJECT_SOURCE_DIR}/register/package_files.h.in
    ${CMAKE_BINARY_DIR}/package/package_files.h.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/register/package_files.h
    INPUT ${CMAKE_BINARY_DIR}/package/package_files.h.in)
endif()

# The last install rule. In the release every file installed takes the time SOURCE_DATE_EPOCH,
# so that each package made of them holds the same times whenever it is made: the zip, and the
# installer, which keeps each file's time to give it on the user's machine.
if(TRACKREF_RELEASE)
  install(CODE [[
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      execute_process(
        COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${CMAKE_INSTALL_MANIFEST_FILES}
        RESULT_VARIABLE touched)
      if(NOT touched EQUAL 0)
        message(FATAL_ERROR "trackref: the installed files could not take SOURCE_DATE_EPOCH")
      endif()
    endif()
  ]] COMPONENT runtime)
endif()

set(CPACK_PACKAGE_NAME trackref)
set(CPACK_PACKAGE_VENDOR trackref)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(CPACK_PACKAGE_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Tells a companion service which tracked-device index carries each hand's tracker")
set(CPACK_PACKAGE_FILE_NAME trackref-${PROJECT_VERSION}-${TRACKREF_PACKAGE_PLATFORM})
if(NOT TRACKREF_RELEASE)
  # What ships is made by scripts/release alone; the package of any other build says it is not.
  string(APPEND CPACK_PACKAGE_FILE_NAME -not-for-release)
endif()
set(CPACK_TRACKREF_RELEASE ${TRACKREF_RELEASE})
# The archive: CPack installs the files into a folder of its own, cmake/packaging/archive.cmake
# packs it (CPack's own archives take each file's time, owner and order from the disk).
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/packaging/archive.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/packaging/per-generator.cmake")
if(WIN32)
  # The installer: NSIS's makensis, which runs on Windows and on Debian (package nsis) alike.
  find_program(TRACKREF_MAKENSIS makensis
    PATHS "$ENV{ProgramFiles}/NSIS" "$ENV{ProgramFiles\(x86\)}/NSIS")
  if(TRACKREF_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_EXECUTABLE "${TRACKREF_MAKENSIS}")
    # CPack's own template installs for all users, as administrator: this one is per user.
    set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/cmake/installer")
    # The names that trackref-register.exe knows too.
    foreach(name UNINSTALL_KEY START_MENU_FOLDER REGISTER_ENTRY)
      set(CPACK_TRACKREF_${name} "${TRACKREF_${name}}")
    endforeach()
    # Each generator strips its own copy of the programs, and strip stamps a PE image with the
    # time it ran: the zip's and the installer's would differ. This time they share.
    set(CPACK_TRACKREF_STAMP_FROM
      "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/trackref${CMAKE_EXECUTABLE_SUFFIX}")
  else()
    message(STATUS "trackref: no makensis (NSIS): the package target makes the zip alone")
  endif()
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# One folder of the default install's files: a component left out of it (service_tools) stays out.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
