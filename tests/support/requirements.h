// What a test may need beyond the clone: the other FAT implementations' volumes, a display
// for the wx runs, or what the machine gives (root, ptrace for strace, loop devices, tmpfs
// mounts). Without it the test is skipped, saying why; a build that requires it (CI builds
// with REQUIRE_PEER_TESTS, REQUIRE_WX_TESTS and REQUIRE_SYSTEM_TESTS) fails the test instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fixture {
#ifdef REQUIRE_PEER_TESTS
inline constexpr bool kPeerTestsRequired = true;
#else
inline constexpr bool kPeerTestsRequired = false;
#endif
#ifdef REQUIRE_SYSTEM_TESTS
inline constexpr bool kSystemTestsRequired = true;
#else
inline constexpr bool kSystemTestsRequired = false;
#endif

// "" when strace can trace a program here; else why not (not installed, or ptrace refused,
// as in many containers).
std::string WhyStraceCannotTrace();
}  // namespace fixture

// Ends the test unless `available`: skipped with `why`, or failed where `required`.
#define SKIP_UNLESS(available, required, why)                                          \
  switch (0)                                                                           \
  case 0:                                                                              \
  default:                                                                             \
    if (available) {                                                                   \
    } else if (required)                                                               \
      GTEST_FAIL() << "this build requires this test to run: " << (why);                \
    else                                                                               \
      GTEST_SKIP() << (why)
