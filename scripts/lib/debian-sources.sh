# The machine's own Debian entry in /etc/apt, read without changing it: what scripts/build-mingw-curl
# mirrors as a deb-src entry and scripts/debian-root takes its mirror from. Sourced, after
# `set -euo pipefail`; each function prints nothing where the machine has no such entry.

machine_codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# debian_src_entry CODENAME: a deb-src entry like the machine's Debian entry: the one whose
# suites include the release's own codename (the security entry has only its own suite), with
# its URIs, components and key. In the deb822 format (starting "Types:") where the machine's
# entry is in a .sources file, else in the one-line format of a .list file.
debian_src_entry() {
  local codename=$1 file entry=
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    entry=$(deb822_entry "$codename" "$file")
    [ -n "$entry" ] && break
  done
  if [ -z "$entry" ]; then
    entry=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      one_line_entry "$codename")
  fi
  [ -n "$entry" ] && printf '%s\n' "$entry"
}
# debian_mirror CODENAME: the first URI of that entry, the machine's Debian mirror.
debian_mirror() {
  debian_src_entry "$1" | awk '
    tolower($1) == "uris:" { print $2; exit }
    $1 == "deb-src" { sub(/^deb-src[[:space:]]+(\[[^]]*\][[:space:]]*)?/, ""); print $1; exit }'
}

deb822_entry() {  # deb822_entry CODENAME FILE: the first deb stanza listing CODENAME, as deb-src
  awk -v codename="$1" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " codename " ") && !done) {
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, components
        if (signed != "") printf "Signed-By: %s\n", signed
        done = 1
      }
      types = uris = suites = components = signed = ""
    }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    { value = $0; sub(/^[^:]*:[[:space:]]*/, "", value) }
    tolower($1) == "types:" { types = value }
    tolower($1) == "uris:" { uris = value }
    tolower($1) == "suites:" { suites = value }
    tolower($1) == "components:" { components = value }
    tolower($1) == "signed-by:" { signed = value }
    END { flush() }' "$2"
}
one_line_entry() {  # one_line_entry CODENAME: the same from the one-line format, on standard input
  awk -v codename="$1" '$1 == "deb" && !done {
      line = $0; sub(/^deb[[:space:]]+/, "", line); options = ""
      if (line ~ /^\[/) {
        options = substr(line, 1, index(line, "]")) " "; line = substr(line, index(line, "]") + 1)
      }
      sub(/^[[:space:]]+/, "", line); split(line, word, /[[:space:]]+/)
      if (word[2] == codename) { print "deb-src " options line; done = 1 }
    }'
}
