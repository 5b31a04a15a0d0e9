// The key decoder for escape sequences, and the hex and text output that TYPE, MORE,
// DUMP and DUMPC build on, called directly with standard output captured.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/console.h"

namespace {

// Bytes that follow an ESC, handed out one per call as the key reader asks for them.
std::string pending_bytes;
size_t pending_at = 0;

int NextPendingByte(int) {
  if (pending_at >= pending_bytes.size()) return -1;  // nothing arrived within the wait
  return static_cast<unsigned char>(pending_bytes[pending_at++]);
}

struct EscapeCase {
  const char* name;
  std::string after_escape;
  int key;
  size_t consumed;  // bytes the decoder took; the rest belong to the next key
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class DecodeEscapeSequenceTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DecodeEscapeSequenceTest, MapsTheSequence) {
  const EscapeCase& c = GetParam();
  pending_bytes = c.after_escape;
  pending_at = 0;
  EXPECT_EQ(DecodeEscapeSequence(NextPendingByte), c.key);
  EXPECT_EQ(pending_at, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeEscapeSequenceTest,
    ::testing::Values(EscapeCase{"LoneEscape", "", KEY_ESC, 0}, EscapeCase{"Up", "[A", KEY_UP, 2},
                      EscapeCase{"Down", "[B", KEY_DOWN, 2}, EscapeCase{"Right", "[C", KEY_RIGHT, 2},
                      EscapeCase{"Left", "[D", KEY_LEFT, 2}, EscapeCase{"HomeCsi", "[H", KEY_HOME, 2},
                      EscapeCase{"HomeTilde", "[1~", KEY_HOME, 3}, EscapeCase{"HomeSs3", "OH", KEY_HOME, 2},
                      EscapeCase{"EndCsi", "[F", KEY_END, 2}, EscapeCase{"EndTilde", "[4~", KEY_END, 3},
                      EscapeCase{"EndSs3", "OF", KEY_END, 2}, EscapeCase{"Delete", "[3~", KEY_DELETE, 3},
                      EscapeCase{"InsertIsUnhandled", "[2~", 0x1B7E, 3},
                      EscapeCase{"ModifiedArrowIsOneUnhandledKey", "[1;5C", 0x1B43, 5},
                      EscapeCase{"FunctionKeyIsUnhandled", "OP", 0x1B50, 2},
                      EscapeCase{"AltLetter", "x", 0x1B78, 1},
                      EscapeCase{"FollowingBytesAreLeft", "[Dabc", KEY_LEFT, 2},
                      EscapeCase{"UnfinishedSequence", "[", 0x1B5B, 1}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Standard output into a temporary file for the life of the object.
class CapturedStdout {
 public:
  CapturedStdout() : file_(std::tmpfile()), saved_(::dup(1)) {
    std::fflush(stdout);
    ::dup2(::fileno(file_), 1);
  }
  ~CapturedStdout() { Take(); }

  std::string Take() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      ::dup2(saved_, 1);
      ::close(saved_);
      saved_ = -1;
    }
    std::string text;
    if (file_) {
      std::rewind(file_);
      for (int ch; (ch = std::fgetc(file_)) != EOF;) text += static_cast<char>(ch);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text;
  }

 private:
  FILE* file_;
  int saved_;
};

std::string Dump(const std::string& bytes, uint32_t base, int* result = nullptr) {
  SetPageInterval(0);
  CapturedStdout out;
  int r = HexDump(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()), base);
  if (result) *result = r;
  return out.Take();
}

std::string Text(const std::vector<std::string>& pieces) {
  SetPageInterval(0);
  CapturedStdout out;
  for (const std::string& piece : pieces) {
    EXPECT_EQ(PrintTextChunk(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<unsigned>(piece.size())), 1);
  }
  return out.Take();
}

TEST(HexDumpTest, TwentyBytesGiveAFullRowAndAPaddedOne) {
  int result = 0;
  EXPECT_EQ(Dump("ABCDEFGHIJKLMNOP\x01 z~", 0, &result),
            "00000000 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
            "00000010 01 20 7A 7E " + std::string(12, ' ') + " " + std::string(24, ' ') + " . z~" +
                std::string(12, ' ') + "\n");
  EXPECT_EQ(result, 1);
}

TEST(HexDumpTest, AddressesStartAtTheBaseAndAnEmptyLineFollowsEvery256Bytes) {
  std::string out = Dump(std::string(272, '\x7f'), 0x1F0);
  std::string row = "7F 7F 7F 7F 7F 7F 7F 7F  7F 7F 7F 7F 7F 7F 7F 7F  ................\n";
  EXPECT_EQ(out.substr(0, 9 + row.size()), "000001F0 " + row);
  EXPECT_NE(out.find("000002E0 " + row + "\n000002F0 " + row), std::string::npos) << out;
  EXPECT_EQ(out.size(), 17 * (9 + row.size()) + 1);
}

TEST(HexDumpTest, AddressWrapsAt32Bits) {
  EXPECT_EQ(Dump("ab", 0xFFFFFFF0u).substr(0, 9), "FFFFFFF0 ");
  EXPECT_EQ(Dump(std::string(32, 'a'), 0xFFFFFFF0u).substr(9 + 67, 9), "00000000 ");
}

TEST(HexDumpTest, NothingToShowPrintsNothing) {
  int result = 0;
  EXPECT_EQ(Dump("", 0, &result), "");
  EXPECT_EQ(result, 1);
}

struct TextCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string out;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PrintTextChunkTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintTextChunkTest, PrintsTheLines) { EXPECT_EQ(Text(GetParam().pieces), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    LineEnds, PrintTextChunkTest,
    ::testing::Values(
        TextCase{"CarriageReturnLineFeed", {"one\r\ntwo\r\nthree\r\n"}, "one\ntwo\nthree\n"},
        TextCase{"BareLineFeed", {"one\ntwo\nthree\n"}, "one\ntwo\nthree\n"},
        TextCase{"BareCarriageReturn", {"one\rtwo\r"}, "one\ntwo\n"},
        TextCase{"MoreLineFeedsMakeTheCarriageReturnsVanish", {"a\r\nb\nc\n"}, "a\nb\nc\n"},
        TextCase{"MoreCarriageReturnsMakeTheLineFeedsVanish", {"a\rb\r\nc"}, "a\nb\nc"},
        TextCase{"LongLineGetsNoInsertedLineEnd", {std::string(200, 'x')}, std::string(200, 'x')},
        TextCase{"PiecesContinueOneLine", {"ab", "c\r\n"}, "abc\n"},
        TextCase{"OtherBytesPassUnchanged", {std::string("a\tb\x01\xFF\n")}, "a\tb\x01\xFF\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
