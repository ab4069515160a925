# The time that a release build stamps into what it makes, SOURCE_DATE_EPOCH: the time of the
# commit it is built from, so that a build of that commit anywhere, at any time, makes the same
# bytes. Sourced, after `set -euo pipefail`.

# commit_time CHECKOUT: the time of the checkout's commit, in seconds since 1970; a message on
# standard error and false where it is no git checkout.
commit_time() {
  git -C "$1" log -1 --format=%ct 2>/dev/null || {
    echo "$1 is no git checkout: a release build takes its time from the commit" >&2
    return 1
  }
}

# export_commit_time CHECKOUT: SOURCE_DATE_EPOCH, exported, where it is not set already: the
# checkout's commit's time (scripts/release sets it for the scripts it runs).
export_commit_time() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(commit_time "$1")
  fi
  export SOURCE_DATE_EPOCH
}
