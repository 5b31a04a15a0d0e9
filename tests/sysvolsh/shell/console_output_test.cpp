// Corners of the key decoder and of the hex and text output that TYPE, MORE, DUMP and
// DUMPC rely on: what a sequence leaves for the next key, the 32-bit address, CR/LF
// majorities and lines that run on across pieces.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/console.h"

namespace {

// Bytes that follow an ESC, handed out one per call as the key reader asks for them.
std::string pending_bytes;
size_t pending_at = 0;

int NextPendingByte(int) {
  if (pending_at >= pending_bytes.size()) return -1;  // nothing arrived within the wait
  return static_cast<unsigned char>(pending_bytes[pending_at++]);
}

TEST(DecodeEscapeSequenceTest, TakesOneSequenceAndLeavesTheNextKeysBytes) {
  struct Case {
    std::string after_escape;
    int key;
    size_t consumed;
  } cases[] = {{"[Dabc", KEY_LEFT, 2}, {"[3~x", KEY_DELETE, 3}, {"[1;5Cx", 0x1B43, 5}, {"OHx", KEY_HOME, 2},
               {"[", 0x1B5B, 1}, {"[2~", 0x1B7E, 3}};
  for (const Case& c : cases) {
    pending_bytes = c.after_escape;
    pending_at = 0;
    EXPECT_EQ(DecodeEscapeSequence(NextPendingByte), c.key) << c.after_escape;
    EXPECT_EQ(pending_at, c.consumed) << c.after_escape;
  }
}

std::string Dump(const std::string& bytes, uint32_t base) {
  Console console;
  console.SetPageInterval(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(console.HexDump(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()), base), 1);
  return testing::internal::GetCapturedStdout();
}

TEST(HexDumpTest, AddressWrapsAt32Bits) {
  std::string out = Dump(std::string(32, 'a'), 0xFFFFFFF0u);
  EXPECT_EQ(out.substr(0, 9), "FFFFFFF0 ");
  EXPECT_EQ(out.substr(out.find('\n') + 1, 9), "00000000 ");
}

TEST(HexDumpTest, NothingToShowPrintsNothing) { EXPECT_EQ(Dump("", 0), ""); }

TEST(PrintTextChunkTest, LineEndsAcrossMixedTextAndPieces) {
  struct Case {
    std::vector<std::string> pieces;
    std::string out;
  } cases[] = {
      {{"a\r\nb\nc\n"}, "a\nb\nc\n"},  // more line feeds: the carriage return vanishes
      {{"a\rb\r\nc"}, "a\nb\nc"},      // more carriage returns: the line feed vanishes
      {{"ab", "c\r\n"}, "abc\n"},      // a line runs on into the next piece
      {{"a\tb\x01\xFF\n"}, "a\tb\x01\xFF\n"},
  };
  for (const Case& c : cases) {
    Console console;
    console.SetPageInterval(0);
    testing::internal::CaptureStdout();
    for (const std::string& piece : c.pieces) {
      EXPECT_EQ(console.PrintTextChunk(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<unsigned>(piece.size())), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
