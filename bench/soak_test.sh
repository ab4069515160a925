#!/usr/bin/env bash
# The soak, a CTest test of label `soak` (bench/soak builds what it runs and runs it): trackref for
# TRACKREF_SOAK_SECONDS with both hands' trackers moving every 2 s and the companion service
# stand-in answering 200, then the reports received against those attempted and the process's
# resident memory, open descriptors and CPU time at the start and the end.
# Usage: bench/soak_test.sh BUILD_DIR   (its programs in bin/, the simulated runtime in vrsim/)
# Exit status: 0 when nothing was lost and memory and descriptors stayed flat, 1 otherwise, 2 for
# a bad duration or build folder, 77 (CTest's skip) without TRACKREF_SOAK_SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
# A run of the whole build's tests leaves it out: it runs only for a duration it is given.
if [ -z "${TRACKREF_SOAK_SECONDS:-}" ]; then
  echo "soak: skipped: it runs for TRACKREF_SOAK_SECONDS; bench/soak [seconds] sets it"
  exit 77
fi
# The stand-in listens on 52061 and trackref posts to it: in a network namespace of their own,
# away from the machine's own companion service, and from a trackref the user runs, whose lock is
# named in the network.
if [ -z "${TRACKREF_NETWORK:-}" ]; then
  exec scripts/in-private-network bench/soak_test.sh "$@"
fi
source bench/proc_stats.sh

if [ $# -ne 1 ] || [ ! -x "$1/bin/trackref" ] || [ ! -d "$1/vrsim" ]; then
  echo "soak: usage: bench/soak_test.sh BUILD_DIR, a build with bin/trackref and vrsim/" >&2
  exit 2
fi
build=$1
duration=$TRACKREF_SOAK_SECONDS
if ! [[ $duration =~ ^[0-9]+$ ]] || [ "$duration" -lt 20 ]; then
  echo "soak: TRACKREF_SOAK_SECONDS: needs a whole number of seconds, at least 20" >&2
  exit 2
fi
# Growth allowed between the two readings: a few pages that the allocator keeps.
rss_tolerance_kb=256

bin=$build/bin
# The client library finds the simulated runtime as it would find SteamVR.
runtime=$(cd "$build/vrsim" && pwd)
export VR_OVERRIDE=$runtime VR_CONFIG_PATH=$runtime/config VR_LOG_PATH=$runtime/logs

work=$(mktemp -d)
trackref_pid=""
cleanup() {
  [ -n "$trackref_pid" ] && kill "$trackref_pid" 2>/dev/null
  stop_listener
  rm -rf "$work"
}
trap cleanup EXIT

# Each position stands 2 s, longer than a scan's period, so every move is seen; the last one
# stands at least 3 s before the quit.
end_ms=$((duration * 1000))
awk -v end_ms="$end_ms" 'BEGIN {
  printf "{\"settings\":{\"velmora_tracker_settings\":{\"left_tracker_class\":3,\"right_tracker_class\":3}},\n"
  printf " \"devices\":[%s,%s],\n \"timeline\":[\n", dev(5, 1), dev(6, 2)
  left = 5; right = 6; moves = 0
  for (t = 2000; t <= end_ms - 3000; t += 2000) {
    nl = left == 5 ? 7 : 5; nr = right == 6 ? 8 : 6
    printf "  {\"at_ms\":%d,\"remove\":%d},{\"at_ms\":%d,\"add\":%s},\n", t, left, t, dev(nl, 1)
    printf "  {\"at_ms\":%d,\"remove\":%d},{\"at_ms\":%d,\"add\":%s},\n", t, right, t, dev(nr, 2)
    left = nl; right = nr; moves++
  }
  printf "  {\"at_ms\":%d,\"events\":[700]}]}\n", end_ms
  print moves > "/dev/stderr"
}
function dev(at, role) {
  return sprintf("{\"index\":%d,\"manufacturer\":\"Acme\",\"class\":3,\"role\":%d}", at, role)
}' >"$work/scenario.json" 2>"$work/moves"
moves=$(cat "$work/moves")
planned=$((2 * (moves + 1)))

start_listener "$bin" "$work/reports.jsonl" "$work/listener.err" --port 52061 --json

echo "soak: trackref for ${duration} s, both trackers moving every 2 s ($moves moves each)"
VRSIM_SCENARIO="$work/scenario.json" VRSIM_CALL_LOG="$work/calls.jsonl" \
  "$bin/trackref" >"$work/trackref.out" 2>"$work/trackref.err" &
trackref_pid=$!
started=$(date +%s%N)

sample() {
  rss=$(proc_vm "$trackref_pid" VmRSS)
  fds=$(proc_fds "$trackref_pid")
  ticks=$(proc_cpu_ticks "$trackref_pid")
  run_ns=$(proc_run_ns "$trackref_pid")
}
wait_until_ms() {
  local now
  now=$((($(date +%s%N) - started) / 1000000))
  [ "$1" -gt "$now" ] && sleep "$(awk -v ms=$(($1 - now)) 'BEGIN { printf "%.3f", ms / 1000 }')"
  return 0
}

# The start reading once both hands have reported and the first move is through.
wait_until_ms 5000
sample
rss_start=$rss fds_start=$fds ticks_start=$ticks ns_start=$run_ns
echo "  at    5 s: VmRSS $rss kB, $fds fds"
step=$((duration >= 300 ? 60 : 10))
for ((at = step; at < duration - 3; at += step)); do
  [ "$at" -le 5 ] && continue
  wait_until_ms $((at * 1000))
  echo "  at $(printf '%4d' "$at") s: VmRSS $(proc_vm "$trackref_pid" VmRSS) kB," \
    "$(proc_fds "$trackref_pid") fds, received $(wc -l <"$work/reports.jsonl")"
done
wait_until_ms $((end_ms - 2000))
sample
rss_end=$rss fds_end=$fds ticks_end=$ticks ns_end=$run_ns
hwm=$(proc_vm "$trackref_pid" VmHWM)
echo "  at $(printf '%4d' $((duration - 2))) s: VmRSS $rss kB, $fds fds"

code=0
wait "$trackref_pid" || code=$?
trackref_pid=""
attempted=$(grep -c '"call":"GetTrackedDeviceClass"' "$work/calls.jsonl" || true)
received_count() { grep -c '"target":"/tracking_reference"' "$work/reports.jsonl" || true; }
# The listener prints a request once it has answered it: the last ones may land after trackref
# has gone, the later the busier the machine. A report lost stays lost, so the wait has a bound.
for ((waited = 0; waited < 100; waited++)); do
  [ "$(received_count)" -ge "$attempted" ] && break
  sleep 0.1
done
stop_listener
received=$(received_count)
last_call=$(tail -n 1 "$work/calls.jsonl" | sed 's/.*"call":"\([A-Za-z_]*\)".*/\1/')
violations=$(grep -c '"call":"violation"' "$work/calls.jsonl" || true)
tck=$(getconf CLK_TCK)
window_s=$(awk -v d="$duration" 'BEGIN { print d - 7 }')

failed=0
check() {  # check NAME WHY TEST...: sets the verdict variable NAME from the test's outcome
  local name=$1 why=$2
  shift 2
  if "$@"; then printf -v "$name" ok; else printf -v "$name" "FAIL (%s)" "$why"; failed=1; fi
}
check reports_verdict "lost $((attempted - received)), moves unseen $((planned - attempted))" \
  test "$received" -eq "$attempted" -a "$attempted" -ge "$planned"
check rss_verdict "grew $((rss_end - rss_start)) kB" \
  test $((rss_end - rss_start)) -le "$rss_tolerance_kb"
check fds_verdict "grew $((fds_end - fds_start))" test "$fds_end" -le "$fds_start"
check end_verdict "unclean end" \
  test "$code" -eq 0 -a "$last_call" = VR_Shutdown -a "$violations" -eq 0
cpu_rate=$(awk -v a="$ns_start" -v b="$ns_end" -v w="$window_s" \
  'BEGIN { printf "%.1f ms per minute between the readings", (b - a) / 1e6 * 60 / w }')

echo
echo "| What | Start | End | Verdict |"
echo "|---|---|---|---|"
echo "| reports received / attempted (planned $planned) | | $received / $attempted | $reports_verdict |"
echo "| resident memory, VmRSS kB (peak $hwm) | $rss_start | $rss_end | $rss_verdict |"
echo "| open file descriptors | $fds_start | $fds_end | $fds_verdict |"
echo "| CPU time, utime+stime ms | $((ticks_start * 1000 / tck)) | $((ticks_end * 1000 / tck)) | $cpu_rate |"
echo "| exit code, last runtime call | | $code, $last_call, $violations violations | $end_verdict |"
elapsed=$((($(date +%s%N) - started) / 1000000))
echo
echo "soak: ran $((elapsed / 1000)).$(printf '%03d' $((elapsed % 1000))) s; call log on," \
  "CPU time includes writing it"
exit "$failed"
