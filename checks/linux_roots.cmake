# The Linux release archive in fresh Debian 11, 12 and 13 roots (scripts/linux-check makes them
# and configures this project with what it made).
set(TRACKREF_LINUX_ARCHIVE "" CACHE FILEPATH "The Linux release archive to check")
set(TRACKREF_LINUX_RUNTIME "" CACHE PATH "The simulated runtime's folder built with it")
set(TRACKREF_LINUX_ROOTS "" CACHE STRING "The roots to check it in: NAME=FOLDER,...")
set(TRACKREF_LISTEN "" CACHE FILEPATH "The development build's trackref-listen")
if(TRACKREF_LINUX_ARCHIVE AND TRACKREF_LINUX_RUNTIME AND TRACKREF_LINUX_ROOTS AND TRACKREF_LISTEN)
  trackref_add_check(linux_roots linux_roots linux_roots_test.py TIMEOUT 900 ENVIRONMENT
    "TRACKREF_LINUX_ARCHIVE=${TRACKREF_LINUX_ARCHIVE}"
    "TRACKREF_LINUX_RUNTIME=${TRACKREF_LINUX_RUNTIME}"
    "TRACKREF_LINUX_ROOTS=${TRACKREF_LINUX_ROOTS}"
    "TRACKREF_LISTEN=${TRACKREF_LISTEN}")
endif()
