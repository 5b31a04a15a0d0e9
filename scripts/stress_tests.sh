#!/usr/bin/env bash
# Runs the whole test suite again and again while stress-ng loads every core, until it has
# passed PASSES times in a row (a test that passes only on a quiet machine fails a busy
# one). Stops with status 1 after RUNS runs without such a streak.
#   scripts/stress_tests.sh [-j CTEST_JOBS] [-n PASSES] [-r RUNS] [BUILD_DIR]
# Defaults: ctest -j6 (the machine is shared), 3 passes, 10 runs, build. The load: a CPU
# worker per core, two workers touching 256 MiB each, one writing files. The logs of the
# failed runs are kept in BUILD_DIR/stress/. Each run also records who else held the
# machine-wide shell lock (/run/SYSVOLSH_MUTEX) or ran tests that take it meanwhile: a
# shell test that ends with 101 then may have met them, not a fault of the suite.
set -euo pipefail
jobs=6 passes=3 runs=10
while getopts j:n:r: option; do
  case $option in
    j) jobs=$OPTARG ;;
    n) passes=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "${1:-build}" && pwd)
command -v stress-ng >/dev/null || { echo "stress-ng is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --build "$build" -j"$jobs" >/dev/null
logs=$build/stress
mkdir -p "$logs"
scratch=$(mktemp -d)

stress-ng --cpu "$(nproc)" --vm 2 --vm-bytes 256M --hdd 1 --hdd-bytes 256M --temp-path "$scratch" \
  --timeout 0 --quiet &
load=$!
watcher= ctest=
cleanup() {
  [ -n "$ctest" ] && kill "$ctest" 2>/dev/null
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  kill "$load" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The command line of pid and of each process above it ("" once one of them is ctest's,
# whose pid is $2, or has ended meanwhile).
foreign_chain() {
  local p=$1 chain= parent
  while [ "$p" -gt 1 ]; do
    [ "$p" -eq "$2" ] && return 0
    parent=$(awk '{ print $4 }' "/proc/$p/stat" 2>/dev/null) || return 0
    chain="$chain <- $p $(tr '\0' ' ' 2>/dev/null < "/proc/$p/cmdline")"
    p=$parent
  done
  echo "${chain# <- }"
}
# Writes the time and the process chain of each process outside ctest's tree that holds the
# machine-wide lock, or is a test program that takes it (another checkout's suite): a
# shell holds it only for milliseconds, those programs for as long as their test runs.
watch_mutex() {
  local ctest=$1 out=$2 mutex=/run/SYSVOLSH_MUTEX key= pid chain
  local -A seen=()
  while :; do
    # /proc/locks names a file by its device (hex major:minor) and inode.
    [ -z "$key" ] && [ -f "$mutex" ] &&
      key=$(stat -c '%Hd %Ld %i' "$mutex" | { read -r major minor inode; printf '%02x:%02x:%s' "$major" "$minor" "$inode"; })
    # (pgrep sees the first 15 characters of a program's name.)
    for pid in $(awk -v key="$key" '$6 == key { print $5 }' /proc/locks) \
               $(pgrep -x vxmp_shell_test) $(pgrep -x sysvolsh_machin); do
      [ -n "${seen[$pid]:-}" ] && continue
      seen[$pid]=1
      chain=$(foreign_chain "$pid" "$ctest")
      [ -n "$chain" ] && echo "$(date +%T.%N | cut -c1-12) $chain" >> "$out"
    done
    sleep 0.05
  done
}

streak=0
for run in $(seq "$runs"); do
  foreign=$logs/run-$run.foreign-holders
  : > "$foreign"
  start=$SECONDS
  (cd "$build" && exec ctest -j"$jobs" --timeout 600 > "$logs/run-$run.out" 2>&1) &
  ctest=$!
  watch_mutex "$ctest" "$foreign" &
  watcher=$!
  status=0
  wait "$ctest" || status=$?
  ctest=
  kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null || true
  watcher=
  summary=$(grep -E '^[0-9]+% tests passed' "$logs/run-$run.out" || echo "ctest ended with $status")
  echo "run $run: $summary in $((SECONDS - start)) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$status" -eq 0 ]; then
    rm -f "$foreign" "$logs/run-$run.out"
    streak=$((streak + 1))
    [ "$streak" -ge "$passes" ] && { echo "$passes passes in a row"; exit 0; }
    continue
  fi
  streak=0
  cp "$build/Testing/Temporary/LastTest.log" "$logs/run-$run.LastTest.log"
  sed -n '/The following tests FAILED/,/^Errors/p' "$logs/run-$run.out" | grep -E '^\s+[0-9]+ - ' || true
  if [ -s "$foreign" ]; then
    echo "  other programs held /run/SYSVOLSH_MUTEX or ran tests that take it meanwhile: $foreign"
  else
    rm -f "$foreign"
  fi
done
echo "no $passes passes in a row within $runs runs; logs in $logs" >&2
exit 1
