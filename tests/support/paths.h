// Where the tests find the built programs and the shared peer images.
#pragma once

namespace fixture {
inline constexpr const char* kSysvolshBinary = SYSVOLSH_BINARY;
// The other FAT implementations' test volumes (CMake's PEER_TESTS_DIR); a
// clone alone has none (support/requirements.h).
inline constexpr const char* kPeerTestsDir = PEER_TESTS_DIR;
}  // namespace fixture
