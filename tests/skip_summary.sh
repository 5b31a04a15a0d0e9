#!/bin/sh
# Run by ctest after the tests (CTestCustom.cmake): ctest lists a skipped test without its
# reason, so this prints the reasons the skipped tests of the last run gave, each with its
# tests.
#   tests/skip_summary.sh BUILD_DIR
# ctest gives the log its name only after this has run.
log="$1/Testing/Temporary/LastTest.log.tmp"
[ -f "$log" ] || log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  function finish() {
    if (name != "" && skipped) {
      if (reason == "") reason = "(no reason given)"
      if (!(reason in tests)) order[++reasons] = reason
      tests[reason] = tests[reason] (tests[reason] == "" ? "" : ", ") name
      count[reason]++
    }
    name = ""; skipped = 0; reason = ""; output = 0; taking = 0
  }
  /^[0-9]+\/[0-9]+ Testing: / { finish(); name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
  /^Output:$/ { output = 1; next }
  /^<end of output>$/ { output = 0; taking = 0; next }
  output && /: Skipped$/ { taking = 1; next }
  output && taking {
    if ($0 == "" || index($0, "[  SKIPPED ]") == 1) taking = 0
    else reason = reason (reason == "" ? "" : " ") $0
    next
  }
  output && reason == "" && index($0, "[  SKIPPED ] ") == 1 { reason = substr($0, 14); next }
  /^Skip regular expression found in output/ { skipped = 1 }
  END {
    finish()
    if (reasons == 0) exit
    print ""
    print "Why tests were skipped (a build with REQUIRE_PEER_TESTS, REQUIRE_WX_TESTS and REQUIRE_SYSTEM_TESTS fails them):"
    for (i = 1; i <= reasons; i++) {
      r = order[i]
      printf "  %d skipped: %s\n      %s\n", count[r], r, tests[r]
    }
  }' "$log"
exit 0
