# The builds that scripts/test and the checks make, configured, built and run through the presets
# of CMakePresets.json, from the top of the checkout (CMake 3.21 or later reads them; the machine's
# own CMake builds these suites). Sourced, after `set -euo pipefail`.

# configure_preset PRESET [CMAKE_ARG...]: the arguments add to the preset's or override them
# (-B FOLDER: another build folder).
configure_preset() {
  cmake --preset "$@"
}

# configure_suite PRESET [CMAKE_ARG...]: a test suite's build, as scripts/test configures it, with
# what depends on this machine. Where a network namespace can be made inside the tests' private
# one, each test that uses the companion service's port or starts trackref (whose lock is named in
# the network) gets a network of its own, and such tests run side by side. The OpenVR SDK:
# OPENVR_SDK_DIR from the environment, which CMake reads itself; without it CMake fetches the SDK,
# or takes it from FETCHCONTENT_SOURCE_DIR_OPENVR when that names a copy.
configure_suite() {
  local preset=$1 own_network=OFF sdk=()
  shift
  if scripts/in-private-network unshare --net true 2>/dev/null; then
    own_network=ON
  fi
  if [ -n "${FETCHCONTENT_SOURCE_DIR_OPENVR:-}" ]; then
    sdk=(-DFETCHCONTENT_SOURCE_DIR_OPENVR="$FETCHCONTENT_SOURCE_DIR_OPENVR")
  fi
  configure_preset "$preset" -DTRACKREF_TEST_OWN_NETWORK="$own_network" "${sdk[@]}" "$@"
}

# build_preset PRESET [BUILD_ARG...]
build_preset() {
  cmake --build --preset "$@"
}

# test_preset_command PRESET: in test_command, ctest for the preset's suite, to run from the top
# of the checkout (through a wrapper such as scripts/in-private-network, when need be).
test_preset_command() {
  test_command=(ctest --preset "$1")
}
