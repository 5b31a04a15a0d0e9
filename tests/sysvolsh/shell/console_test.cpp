// Console output helpers, key decoding and the LOGALL and VERBOSE commands.
#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>

#include "base/text.h"
#include "shell/shell_commands.h"
#include "shell/shell_state.h"

namespace {

// At most two commas are set, so the part above the millions is not split again: 4294967295 gives
// "4294,967,295".
TEST(FormatThousands, Groups) {
  struct Case {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0"},           {999, "999"},           {1000, "1,000"},         {1234567, "1,234,567"},
               {1000000, "1,000,000"}, {999999999, "999,999,999"}, {4294967295u, "4294,967,295"}};
  for (const Case& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text);
}

// The groups are made without printf; they must be what its formats give, at every length.
TEST(FormatThousands, SameAsItsPrintfFormats) {
  // Lower groups are padded to three digits and the first is not: 1000 becomes 1 and 000. The
  // casts make the arguments fit %lu, whatever type uint32_t is.
  auto reference = [](uint32_t v) {
    char text[32];
    if (v < 1000) {
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
    } else if (v < 1000000) {
      std::snprintf(text, sizeof text, "%lu,%03lu", static_cast<unsigned long>(v / 1000), static_cast<unsigned long>(v % 1000));
    } else {
      std::snprintf(text, sizeof text, "%lu,%03lu,%03lu", static_cast<unsigned long>(v / 1000000),
                    static_cast<unsigned long>((v % 1000000) / 1000), static_cast<unsigned long>(v % 1000));
    }
    return std::string(text);
  };
  uint32_t v = 1;
  // The unsigned product wraps at 32 bits, and the fixed start gives the same values in every run,
  // so a failure can be repeated.
  for (int i = 0; i < 20000; ++i, v = v * 2654435761u + 12345u) {
    // Most full 32-bit values have nine or ten digits; the remainders bring in the shorter lengths
    // and i covers every small value up to 19999.
    for (uint32_t value : {v, v % 1000, v % 1000000, v % 100000000, static_cast<uint32_t>(i)})
      ASSERT_EQ(FormatThousands(value), reference(value)) << value;
  }
  // The last argument is a least width, not a limit: 7 in three places appends "007", 1234 in two
  // stays "1234", and 0 in one gives "0", each behind what the text already holds.
  std::string text = "x";
  AppendDecimal(text, 7, 3);
  AppendDecimal(text, 1234, 2);
  AppendDecimal(text, 0, 1);
  EXPECT_EQ(text, "x00712340");
}

TEST(HexDump, RowsOfSixteenWithTextColumn) {
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i == 3 ? 'A' : 0xF0 + i % 16);
  Console console;
  console.SetPageInterval(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(console.HexDump(bytes, 20, 0x200), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "00000200 F0 F1 F2 41 F4 F5 F6 F7  F8 F9 FA FB FC FD FE FF  ...A............\n"
            "00000210 F0 F1 F2 F3 " + std::string(12 * 3 + 1, ' ') + " ....            \n");
}

TEST(HexDump, EmptyLineAfterEach256Bytes) {
  std::vector<uint8_t> bytes(272, 'z');
  Console console;
  testing::internal::CaptureStdout();
  console.HexDump(bytes.data(), 272, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("zzzz\n\n00000100 7A"), std::string::npos) << out;
}

TEST(PrintTextChunk, LineEndsAreTheMoreFrequentOfCrAndLf) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", "a\nb\nc\n"},
      {"a\nb\nc\n", "a\nb\nc\n"},
      {"a\rb\rc\r", "a\nb\nc\n"},
      {std::string(200, 'x'), std::string(200, 'x')},  // long lines are not broken
  };
  for (const Case& c : cases) {
    Console console;
    console.SetPageInterval(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(console.PrintTextChunk(reinterpret_cast<const uint8_t*>(c.in.data()), static_cast<unsigned>(c.in.size())), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

std::deque<int> pending;
// Hands out the queued bytes in order, then -1 for "no more came", which is how a lone ESC is told
// from the start of a sequence.
int Next(int) {
  if (pending.empty()) return -1;
  int b = pending.front();
  pending.pop_front();
  return b;
}

// Sequences without a key code of their own give 0x1B00 with their last byte, and the parameters
// are lost: "[5~" and "[15;2~" both become 0x1B7E.
TEST(Keys, EscapeSequencesMapToTheCursorKeyCodes) {
  struct Case {
    std::string after_esc;
    int key;
  } cases[] = {
      {"[A", KEY_UP},    {"[B", KEY_DOWN},  {"[C", KEY_RIGHT},   {"[D", KEY_LEFT},  {"[H", KEY_HOME},
      {"[1~", KEY_HOME}, {"OH", KEY_HOME},  {"[F", KEY_END},     {"[4~", KEY_END},  {"OF", KEY_END},
      {"[3~", KEY_DELETE}, {"", KEY_ESC},   {"[5~", 0x1B00 | '~'}, {"[15;2~", 0x1B00 | '~'}, {"OP", 0x1B00 | 'P'},
      {"x", 0x1B00 | 'x'},
  };
  for (const Case& c : cases) {
    pending.assign(c.after_esc.begin(), c.after_esc.end());
    EXPECT_EQ(DecodeEscapeSequence(Next), c.key) << c.after_esc;
    // Bytes left over would be taken for the next key presses.
    EXPECT_TRUE(pending.empty()) << c.after_esc;
  }
}

TEST(Keys, SevenExtendedKeysOfAConsoleActAsControlCodes) {
  struct Case {
    int extended, key;
  } cases[] = {
      {0x1B47, KEY_HOME}, {0x1B48, KEY_UP},   {0x1B4B, KEY_LEFT},   {0x1B4D, KEY_RIGHT},
      {0x1B4F, KEY_END},  {0x1B50, KEY_DOWN}, {0x1B53, KEY_DELETE},
      {0x1B3B, 0x1B3B},  // F1 keeps its code
      {0x1B49, 0x1B49},  // Page Up
      {'a', 'a'},         {KEY_ENTER, KEY_ENTER},
  };
  for (const Case& c : cases) EXPECT_EQ(MapExtendedKey(c.extended), c.key) << std::hex << c.extended;
}

TEST(Commands, LogAllAndVerbose) {
  Console console;
  ShellState state(console);
  TokenArray t;
  std::string message;
  t[0] = "LOGALL";
  EXPECT_EQ(LogAllCommand(state, message, t, 1), 0);
  EXPECT_EQ(message, "LOG Mode: Disabled");
  t[1] = "on";
  LogAllCommand(state, message, t, 2);
  EXPECT_TRUE(console.LogMode());
  t[1] = "X";
  LogAllCommand(state, message, t, 2);
  EXPECT_EQ(message, "Invalid Option: X");
  EXPECT_TRUE(console.LogMode());
  t[1] = "OFF";
  LogAllCommand(state, message, t, 2);
  EXPECT_FALSE(console.LogMode());

  state.ErrorLevel = 42;
  t[0] = "VERBOSE";
  t[1] = "ON";
  EXPECT_EQ(VerboseCommand(state, message, t, 2), 42);
  EXPECT_EQ(message, "Verbose Mode: Verbose");
  t[1] = "off";
  VerboseCommand(state, message, t, 2);
  EXPECT_EQ(message, "Verbose Mode: Quiet");
  t[1] = "maybe";
  EXPECT_EQ(VerboseCommand(state, message, t, 2), 42);
  EXPECT_EQ(message, "Invalid Option: maybe");
}

}  // namespace
