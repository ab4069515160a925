# The builds that scripts/test and the checks make, configured, built and run through the presets
# of CMakePresets.json, from the top of the checkout. CMake reads presets of that file's version
# from 3.21 on; an older one (Debian 11 has 3.18) is given the same settings on its command line,
# from preset_fallback below. Sourced, after `set -euo pipefail`.

presets_readable() {
  local major minor
  IFS=. read -r major minor _ <<<"$(cmake --version | sed -n '1s/^cmake version //p')"
  [ "$major" -gt 3 ] || { [ "$major" -eq 3 ] && [ "$minor" -ge 21 ]; }
}

# preset_fallback PRESET: what the preset says, for a CMake that reads no presets, in preset_dir
# (its build folder), preset_args (configure's arguments) and preset_environment (its tests').
# Keep in step with CMakePresets.json.
preset_fallback() {
  preset_args=(-G "Unix Makefiles" -DTRACKREF_WERROR=ON)
  preset_environment=()
  case $1 in
    linux) preset_dir=build; preset_args+=(-DTRACKREF_SANITIZE=) ;;
    linux-address)
      preset_dir=build-asan
      preset_args+=(-DTRACKREF_SANITIZE=address)
      preset_environment=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
                          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1) ;;
    linux-thread)
      preset_dir=build-tsan
      preset_args+=(-DTRACKREF_SANITIZE=thread)
      preset_environment=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1) ;;
    windows-cross)
      preset_dir=build-windows-cross
      preset_args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
                    -DTRACKREF_WINDOWS_CROSS_CHECK=ON) ;;
    *) echo "presets: no preset $1" >&2; return 2 ;;
  esac
}

# configure_preset PRESET [CMAKE_ARG...]: the arguments add to the preset's or override them
# (-B FOLDER: another build folder).
configure_preset() {
  local preset=$1
  shift
  if presets_readable; then
    cmake --preset "$preset" "$@"
  else
    preset_fallback "$preset"
    cmake -S . -B "$preset_dir" "${preset_args[@]}" "$@"
  fi
}

# configure_suite PRESET [CMAKE_ARG...]: a test suite's build, as scripts/test configures it, with
# what depends on this machine. Where a network namespace can be made inside the tests' private
# one, each test that uses the companion service's port gets a network of its own, and such tests
# run side by side. The OpenVR SDK: OPENVR_SDK_DIR from the environment, which CMake reads itself;
# without it CMake fetches the SDK, or takes it from FETCHCONTENT_SOURCE_DIR_OPENVR when that
# names a copy.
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
  local preset=$1
  shift
  if presets_readable; then
    cmake --build --preset "$preset" "$@"
  else
    preset_fallback "$preset"
    cmake --build "$preset_dir" "$@"
  fi
}

# test_preset_command PRESET: in test_command, ctest for the preset's suite, to run from the top
# of the checkout (through a wrapper such as scripts/in-private-network, when need be).
test_preset_command() {
  if presets_readable; then
    test_command=(ctest --preset "$1")
  else
    preset_fallback "$1"
    test_command=(env -C "$preset_dir" "${preset_environment[@]}" ctest --output-on-failure
                  --timeout 120)
  fi
}
