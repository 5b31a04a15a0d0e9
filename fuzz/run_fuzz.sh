#!/usr/bin/env bash
# Builds the image fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it from the checked-in seed corpus.
#   fuzz/run_fuzz.sh [seconds] [more libFuzzer flags]    (default 60 seconds)
# New inputs go to a scratch corpus in the build folder, never into fuzz/corpus. A finding
# (crash-*, timeout-*, oom-*) is left in <build>/findings/ and the script exits non-zero;
# once its fault is fixed, keep the input in fuzz/regressions/, where CI replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
seconds=${1:-60}
shift || true

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$build/image_fuzzer" "$build/corpus" "$here/corpus" "$here/regressions" \
  -dict="$here/fat16.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
  -artifact_prefix="$build/findings/" -print_final_stats=1 "$@"
