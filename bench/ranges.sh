#!/bin/sh
# Runs a bench script several times and prints its output once, each figure that moved
# between the runs as the range of what they gave (lowest–highest): one run's figures say
# little on a machine shared with other work.
# Usage: bench/ranges.sh RUNS SCRIPT [ARGS...]    e.g. bench/ranges.sh 5 bench/run_bench.sh build 11
set -eu
[ $# -ge 2 ] || { echo "usage: $0 RUNS SCRIPT [ARGS...]" >&2; exit 2; }
RUNS=$1; shift
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
for n in $(seq "$RUNS"); do
  echo "run $n of $RUNS: $*" >&2
  "$@" > "$OUT/$n.txt"
done
echo "$RUNS runs; each figure the lowest–highest of the runs"
echo
# Line by line: the runs must print the same text around their numbers. A line whose text
# differs between runs is printed as each run gave it.
awk '
  function skeleton(s) { gsub(/[0-9]+(,[0-9][0-9][0-9])*(\.[0-9]+)?/, "#", s); return s }
  function numbers(s, out,   n) {
    n = 0
    while (match(s, /[0-9]+(,[0-9][0-9][0-9])*(\.[0-9]+)?/)) {
      out[++n] = substr(s, RSTART, RLENGTH)
      s = substr(s, RSTART + RLENGTH)
    }
    return n
  }
  function value(s) { gsub(/,/, "", s); return s + 0 }
  { if (FNR == 1) runs++; line[runs, FNR] = $0; if (FNR > lines) lines = FNR }
  END {
    for (i = 1; i <= lines; i++) {
      same = 1
      for (r = 2; r <= runs; r++) same = same && skeleton(line[r, i]) == skeleton(line[1, i])
      if (!same) {
        for (r = 1; r <= runs; r++) print "(run " r ") " line[r, i]
        continue
      }
      n = numbers(line[1, i], lo)
      for (k = 1; k <= n; k++) hi[k] = lo[k]
      for (r = 2; r <= runs; r++) {
        numbers(line[r, i], got)
        for (k = 1; k <= n; k++) {
          if (value(got[k]) < value(lo[k])) lo[k] = got[k]
          if (value(got[k]) > value(hi[k])) hi[k] = got[k]
        }
      }
      text = line[1, i]; out = ""
      for (k = 1; k <= n; k++) {
        match(text, /[0-9]+(,[0-9][0-9][0-9])*(\.[0-9]+)?/)
        out = out substr(text, 1, RSTART - 1) (lo[k] == hi[k] ? lo[k] : lo[k] "–" hi[k])
        text = substr(text, RSTART + RLENGTH)
      }
      print out text
    }
  }' $(seq -f "$OUT/%g.txt" "$RUNS")
