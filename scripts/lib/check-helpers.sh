# What scripts/windows-check and scripts/package-check share: counting checks and printing their
# lines, and reading Windows images with objdump. Sourced, after `set -euo pipefail`, by a script
# that then calls check_start NAME FOLDER (FOLDER receives the images' readings). A script with
# a function `cleanup` has it called by finish.

objdump=x86_64-w64-mingw32-objdump
objcopy=x86_64-w64-mingw32-objcopy
strings_tool=x86_64-w64-mingw32-strings

check_start() {  # check_start NAME FOLDER
  check_name=$1
  image_dir=$2
  check_started=$SECONDS
  passed=0
  failed=0
  mkdir -p "$image_dir"
}
pass() {
  passed=$((passed + 1))
  echo "$check_name: ok: $1"
}
fail() {  # fail DESCRIPTION [FILE...]: the last lines of each file that exists, too
  failed=$((failed + 1))
  echo "$check_name: FAILED: $1"
  shift
  local file
  for file in "$@"; do
    [ -f "$file" ] || continue
    echo "---- $file"
    tr -d '\r' <"$file" | tail -n 40
  done
}
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  if declare -F cleanup >/dev/null; then cleanup; fi
  echo "$check_name: took $((SECONDS - check_started)) s"
  echo "$check_name: $passed passed, $failed failed"
  if [ "$failed" -eq 0 ]; then exit 0; fi
  exit 1
}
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
# configure_cross_build FOLDER CURL_PREFIX: the Windows build, cross-built with MinGW-w64
# against the libcurl that scripts/build-mingw-curl installed in CURL_PREFIX.
configure_cross_build() {
  source scripts/lib/presets.sh
  configure_preset windows-cross -B "$1" -DCURL_DIR="$2/lib/cmake/CURL"
}

# ---- Windows' own DLLs: what every Windows 10 and 11 has in its system folder. Nothing else may
# be imported but the DLLs shipped beside the programs.
windows_own_dll() {  # windows_own_dll NAME
  case ${1,,} in
    kernel32.dll | user32.dll | advapi32.dll | msvcrt.dll | ws2_32.dll | bcrypt.dll | \
      crypt32.dll | shell32.dll | ole32.dll | oleaut32.dll | secur32.dll | iphlpapi.dll | \
      normaliz.dll | wldap32.dll | ntdll.dll | shlwapi.dll | rpcrt4.dll | api-ms-win-*.dll)
      return 0 ;;
  esac
  return 1
}

# ---- Windows images, as objdump reads them

# read_image NAME FILE: objdump's headers in $image_dir/NAME.headers, imports ("DLL function") in
# $image_dir/NAME.imports, exported names in $image_dir/NAME.exports.
declare -A image_files=()
read_image() {
  image_files[$1]=$2
  "$objdump" -p "$2" >"$image_dir/$1.headers"
  awk '/DLL Name:/ { dll = $3 }
       /^\t[0-9a-f]+\t +[0-9]+  [^ ]/ { print dll, $3 }' "$image_dir/$1.headers" \
    >"$image_dir/$1.imports"
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' "$image_dir/$1.headers" |
    sort >"$image_dir/$1.exports"
}
image_field() { awk -v name="$2" '$1 == name { print $2; exit }' "$image_dir/$1.headers"; }
imported_dlls() { awk '/DLL Name:/ { print $3 }' "$image_dir/$1.headers"; }
image_file() { echo "${image_files[$1]}"; }
image_base() { echo $((16#$(image_field "$1" ImageBase))); }
is_pe32plus() { grep -Eq '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' "$image_dir/$1.headers"; }
entry_symbol() {  # the symbol at the image's entry point
  local exe entry
  exe=$(image_file "$1")
  entry=$(($(image_base "$1") + 16#$(image_field "$1" AddressOfEntryPoint)))
  "$objdump" -d --start-address="$entry" --stop-address=$((entry + 1)) "$exe" |
    sed -n 's/^[0-9a-f]* <\(.*\)>:$/\1/p'
}
read_symbols() { "$objdump" -t "$(image_file "$1")" >"$image_dir/$1.symbols"; }
image_defines() {  # image_defines NAME SYMBOL, after read_symbols NAME
  grep -Eq "\(sec +[0-9]+\).* $2\$" "$image_dir/$1.symbols"
}
# imports_beyond NAME [DLL...]: the DLLs it imports that are neither Windows' own nor named.
imports_beyond() {
  local name=$1 dll allowed
  shift
  for dll in $(imported_dlls "$name"); do
    windows_own_dll "$dll" && continue
    for allowed in "$@"; do
      [ "${dll,,}" = "${allowed,,}" ] && continue 2
    done
    echo "$dll"
  done
}
# resource_leaves NAME TYPE: "ID ADDRESS SIZE" of each resource of that type (objdump's
# notation: 0x000018 for a manifest, 0x000010 for a version resource).
resource_leaves() {
  sed -n '/^The .rsrc Resource Directory section:/,/^Resources start/p' "$image_dir/$1.headers" |
    awk -v type_wanted="$2," '/^[0-9a-f]+   Entry: ID:/ { type = $4 }
         /^[0-9a-f]+     Entry: ID:/ { name = $4 }
         /Leaf: Addr:/ && type == type_wanted { print name, $4, $6 }'
}
# extract_resource NAME TYPE FILE: the bytes of the image's one resource of that type into FILE,
# its ID into $resource_id; false unless there is exactly one.
extract_resource() {
  local leaves address size rsrc_rva exe
  leaves=$(resource_leaves "$1" "$2")
  [ "$(printf '%s\n' "$leaves" | grep -c .)" -eq 1 ] || return 1
  read -r resource_id address size <<<"$leaves"
  resource_id=${resource_id%,}
  exe=$(image_file "$1")
  rsrc_rva=$((16#$("$objdump" -h "$exe" | awk '$2 == ".rsrc" { print $4 }') - $(image_base "$1")))
  "$objcopy" -O binary --only-section=.rsrc "$exe" "$image_dir/$1.rsrc"
  head -c $((${address%,} - rsrc_rva + ${size%,})) "$image_dir/$1.rsrc" |
    tail -c $((${size%,})) >"$3"
}
# version_resource_has NAME KEY VALUE: the image's one version resource (type 16, what Explorer's
# file properties show) gives KEY that value.
version_resource_has() {
  local resource=$image_dir/$1.version-resource
  extract_resource "$1" 0x000010 "$resource" || return 1
  [ "$("$strings_tool" -el "$resource" | grep -A 1 -x "$2" | sed -n 2p)" = "$3" ]
}
