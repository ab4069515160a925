# Readings of a running process from /proc, and the companion-service stand-in, for bench/soak
# and bench/figures. Sourced, not run.

# A "Vm..." line of /proc/PID/status, in kB: proc_vm PID VmRSS; nothing, and no failure, when the
# process is gone (a read that meets its exit fails).
proc_vm() {
  awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status" 2>/dev/null || true
}

# Open descriptors; the least of a few looks, so that a report's socket in flight is not counted.
proc_fds() {
  local least="" count
  for _ in 1 2 3 4 5; do
    count=$(find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    if [ -z "$least" ] || [ "$count" -lt "$least" ]; then least=$count; fi
    sleep 0.05
  done
  echo "$least"
}

# utime + stime of the whole process, in clock ticks.
proc_cpu_ticks() {
  sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'
}

# The run time of all its threads in nanoseconds, from each thread's schedstat.
proc_run_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
}

# start_listener BIN_DIR OUT ERR [options...]: starts trackref-listen, sets listener_pid and
# returns once it listens; fails when it cannot.
start_listener() {
  local bin=$1 out=$2 err=$3
  shift 3
  "$bin/trackref-listen" "$@" >"$out" 2>"$err" &
  listener_pid=$!
  for _ in $(seq 200); do
    grep -q "listening on" "$err" 2>/dev/null && return 0
    if ! kill -0 "$listener_pid" 2>/dev/null; then
      cat "$err" >&2
      listener_pid=""
      return 1
    fi
    sleep 0.025
  done
  echo "trackref-listen did not start listening" >&2
  return 1
}

stop_listener() {
  if [ -n "${listener_pid:-}" ]; then
    kill "$listener_pid" 2>/dev/null || true
    wait "$listener_pid" 2>/dev/null || true
    listener_pid=""
  fi
}

# Voluntary and involuntary context switches of each of its threads: proc_context_switches PID
# prints one line "TID VOLUNTARY INVOLUNTARY" per thread.
proc_context_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '
      $1 == "voluntary_ctxt_switches:" { v = $2 }
      $1 == "nonvoluntary_ctxt_switches:" { n = $2 }
      END { if (v != "") print tid, v, n }' "$task/status" 2>/dev/null
  done
}

# Private memory now, in kB, from /proc/PID/smaps_rollup: proc_private_memory PID prints
# "PSS PRIVATE_DIRTY"; nothing, and no failure, when the process is gone.
proc_private_memory() {
  awk '$1 == "Pss:" { pss = $2 } $1 == "Private_Dirty:" { dirty = $2 }
    END { if (pss != "") printf "%d %d\n", pss, dirty }' "/proc/$1/smaps_rollup" 2>/dev/null || true
}

# Syscalls per thread over a window: proc_syscalls_per_thread PID SECONDS prints one line
# "TID ALL FUTEX" per thread that made any (FUTEX: those that wait or wake on a contended lock),
# by perf's syscall tracepoints, or else by strace.
proc_syscalls_per_thread() {
  if perf stat -x, -e raw_syscalls:sys_enter,syscalls:sys_enter_futex true >/dev/null 2>&1; then
    perf stat -x, --per-thread -e raw_syscalls:sys_enter,syscalls:sys_enter_futex -p "$1" \
      -- sleep "$2" 2>&1 | awk -F, '$2 ~ /^[0-9]+$/ {
        tid = $1; sub(/.*-/, "", tid); seen[tid] = 1
        if ($4 == "raw_syscalls:sys_enter") all[tid] = $2; else futex[tid] = $2 }
      END { for (t in seen) if (all[t] > 0) print t, all[t], futex[t] + 0 }'
  else
    local out
    out=$(mktemp)
    timeout -s INT "$2" strace -f -qq -o "$out" -p "$1" 2>/dev/null || true
    awk '$1 ~ /^[0-9]+$/ && $2 !~ /^(<\.\.\.|\+\+\+|---)/ { n[$1]++; if ($2 ~ /^futex\(/) f[$1]++ }
      END { for (t in n) print t, n[t], f[t] + 0 }' "$out"
    rm -f "$out"
  fi
}

# The call chain of each futex call over a window: proc_futex_call_chains PID SECONDS prints one
# line "TID FUNCTION..." per call, its functions innermost first, by perf's futex tracepoint with
# DWARF unwinding. Fails where perf cannot record it.
proc_futex_call_chains() {
  local data recorded=0
  data=$(mktemp)
  if perf record -q -o "$data" -e syscalls:sys_enter_futex --call-graph dwarf -p "$1" \
    -- sleep "$2" >/dev/null 2>&1; then
    recorded=1
    perf script -i "$data" -F tid,ip,sym 2>/dev/null | awk '
      /^ *[0-9]+ *$/ { if (chain != "") print chain; chain = $1; next }
      NF >= 2 { chain = chain " " $2 }
      END { if (chain != "") print chain }'
  fi
  rm -f "$data"
  [ "$recorded" = 1 ]
}
