# What scripts/release, scripts/windows-check and scripts/package-check share: waiting for a
# condition, reading a build's version and cache, and configuring the two builds that they check.
# Sourced, after `set -euo pipefail`. The checks themselves are in checks/, run by CTest.

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds; false at the deadline
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# The version as the build has it from project(), the only place it is written.
build_version() {  # build_version BUILD
  sed -n 's/^constexpr const char\* kTrackrefVersion = "\(.*\)";$/\1/p' \
    "$1/generated/cmake/trackref_version.h"
}
cache_entry() {  # cache_entry BUILD NAME: a value of the build's CMakeCache.txt
  sed -n "s|^$2:[A-Z]*=||p" "$1/CMakeCache.txt"
}

# ---- the two builds that the checks read, configured here where they are missing

# configure_linux_build FOLDER: as scripts/test configures the plain suite's build.
configure_linux_build() {
  source scripts/lib/presets.sh
  configure_suite linux -B "$1"
}
# configure_cross_build FOLDER CURL_PREFIX [CMAKE_ARG...]: the Windows build, the release's,
# cross-built with MinGW-w64 against the libcurl that scripts/build-mingw-curl installed in
# CURL_PREFIX.
configure_cross_build() {
  source scripts/lib/presets.sh
  local folder=$1 curl_prefix=$2
  shift 2
  configure_preset windows-cross -B "$folder" -DCURL_DIR="$curl_prefix/lib/cmake/CURL" "$@"
}
