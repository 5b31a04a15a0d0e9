// Where the tests find the built programs and the shared peer images.
#pragma once

namespace fixture {
inline constexpr const char* kSysvolshBinary = SYSVOLSH_BINARY;
inline constexpr const char* kPeerTestsDir = PEER_TESTS_DIR;
}  // namespace fixture
