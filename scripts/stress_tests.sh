#!/usr/bin/env bash
# Runs the whole test suite again and again while stress-ng loads every core, until it has
# passed PASSES times in a row (a test that passes only on a quiet machine fails a busy
# one). Stops with status 1 after RUNS runs without such a streak.
#   scripts/stress_tests.sh [-j CTEST_JOBS] [-n PASSES] [-r RUNS] [BUILD_DIR]
# Defaults: ctest -j6 (the machine is shared), 3 passes, 10 runs, build. The load: a CPU
# worker per core, two workers touching 256 MiB each, one writing files. The logs of the
# failed runs are kept in BUILD_DIR/stress/. Each run also records who else held the
# machine-wide shell lock (/run/SYSVOLSH_MUTEX) meanwhile: a shell test that ends with 101
# while another program held it met that program, not a fault of the suite.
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
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  kill "$load" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Whether pid is one of ours (below the ctest of this script).
ours() {
  local p=$1
  while [ "$p" -gt 1 ]; do
    [ "$p" -eq "$2" ] && return 0
    p=$(awk '{ print $4 }' "/proc/$p/stat" 2>/dev/null) || return 1
  done
  return 1
}
# Writes "time pid command" for each holder of the machine-wide lock outside ctest's tree.
watch_mutex() {
  local ctest=$1 out=$2 mutex=/run/SYSVOLSH_MUTEX key pid
  while :; do
    if [ -f "$mutex" ]; then
      key=$(printf '%02x:%02x:%s' "$(stat -c %Hd "$mutex")" "$(stat -c %Ld "$mutex")" "$(stat -c %i "$mutex")")
      for pid in $(awk -v key="$key" '$6 == key { print $5 }' /proc/locks); do
        ours "$pid" "$ctest" || echo "$(date +%T) $pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" >> "$out"
      done
    fi
    sleep 0.2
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
    echo "  other programs held /run/SYSVOLSH_MUTEX meanwhile (a 101 there is theirs): $foreign"
  else
    rm -f "$foreign"
  fi
done
echo "no $passes passes in a row within $runs runs; logs in $logs" >&2
exit 1
