// The commands that wait for a person, on a pseudo-terminal: MORE's pages and its pause
// keys, a key pressed during TYPE, DUMPC's page of 24 rows, PAUSE and DELAY's question.
#include <cstdio>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "support/disk_image.h"
#include "support/pty_session.h"

namespace {

// Drives the shell through a pseudo-terminal against a disk image holding one 50-line file,
// checking where output stops and which keys let it go on. The fixture starts a session and waits
// for the first prompt; a test then sends keys and waits for a pause, question or prompt before
// its next step, so no check runs on half-finished output. Checks on raw() ask what was sent since
// the session began, while checks on screen() ask what is still visible after erasing.
const std::string kPrompt = "SYS:[UP,2,DE]:\\> ";
const std::string kMore = "-- more -- ?";
constexpr uint32_t kFirstSector = 63;

std::string LineText(int n) {
  char line[32];
  std::snprintf(line, sizeof line, "Line %02d of the page test", n);  // 25 characters
  return line;
}

// 50 lines of 27 bytes: 1,350 bytes over three sectors.
std::string FiftyLines() {
  std::string text;
  for (int n = 1; n <= 50; ++n) text += LineText(n) + "\r\n";
  return text;
}

fixture::Fat16Volume MakeVolume() {
  fixture::Fat16Volume volume;
  volume.AddFile("\\FIFTY.TXT", FiftyLines());  // cluster 2
  return volume;
}

// Counts matches that don't overlap, since the search resumes after the whole match. The text
// sought must not be empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class PagingTest : public ::testing::Test {
 protected:
  PagingTest() : volume_(MakeVolume()), session_(fixture::DiskImage::WithVolume(volume_, 2, 0xDE, kFirstSector)) {}

  void SetUp() override {
    session_.Start();
    // A fatal failure here keeps the test body from running, so no keys go to a shell that never
    // showed its prompt.
    ASSERT_TRUE(session_.WaitFor(kPrompt)) << session_.screen().Text();
  }

  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cerr << "Screen:\n" << session_.screen().Text();
  }

  // Must stay declared before session_: members are initialized in declaration order, and the
  // session's disk image is built from this volume.
  fixture::Fat16Volume volume_;
  fixture::PtySession session_;
};

TEST_F(PagingTest, MorePausesEveryTwentyLinesAndQStops) {
  session_.Send("MORE FIFTY.TXT\r");
  ASSERT_TRUE(session_.WaitFor(kMore));
  EXPECT_NE(session_.raw().find(LineText(20)), std::string::npos);
  EXPECT_EQ(session_.raw().find(LineText(21)), std::string::npos);
  // The pause stands on the row after the twentieth line.
  EXPECT_EQ(session_.screen().Row(session_.screen().CursorRow()), kMore);
  EXPECT_EQ(session_.screen().Row(session_.screen().CursorRow() - 1), LineText(20));

  session_.Send(" ");
  ASSERT_TRUE(session_.WaitFor(kMore));
  EXPECT_NE(session_.raw().find(LineText(40)), std::string::npos);
  EXPECT_EQ(session_.raw().find(LineText(41)), std::string::npos);

  session_.Send("q");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  EXPECT_EQ(session_.raw().find(LineText(41)), std::string::npos);
  EXPECT_EQ(session_.screen().Text().find(kMore), std::string::npos);  // each pause was wiped
}

TEST_F(PagingTest, CInThePauseShowsTheRestAndALaterDumpDoesNotPause) {
  session_.Send("MORE FIFTY.TXT\r");
  ASSERT_TRUE(session_.WaitFor(kMore));
  session_.Send("c");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  // The newline right after the text shows that nothing of the erased pause is left on the row; a
  // count of 1 rules out both lost and repeated lines.
  for (int n = 1; n <= 50; ++n) EXPECT_EQ(Count(session_.screen().Text(), LineText(n) + "\n"), 1u) << n;
  EXPECT_EQ(Count(session_.raw(), kMore), 1u);

  session_.Send("DUMP 0\r");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  // Offset 1F0 hex is 496, the last 16-byte row of a 512-byte sector, so all 32 rows came out.
  EXPECT_NE(session_.raw().find("000001F0 "), std::string::npos);
  // The raw output still includes MORE's single pause, so a count of 1 means DUMP added none.
  EXPECT_EQ(Count(session_.raw(), kMore), 1u);
}

class StopKeyTest : public PagingTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(StopKeyTest, StopsTheOutput) {
  session_.Send("MORE FIFTY.TXT\r");
  ASSERT_TRUE(session_.WaitFor(kMore));
  session_.Send(GetParam());
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  EXPECT_EQ(session_.raw().find(LineText(21)), std::string::npos);
}

// Each value runs as a separate test with a fresh session; the last two are the Esc and Ctrl-C
// bytes.
INSTANTIATE_TEST_SUITE_P(Keys, StopKeyTest, ::testing::Values("q", "Q", "x", "X", "\x1b", "\x03"));

TEST_F(PagingTest, AKeyDuringTypePausesTheOutput) {
  // The key is waiting when TYPE begins, so the pause comes after the first line.
  session_.Send("TYPE FIFTY.TXT\rk");
  ASSERT_TRUE(session_.WaitFor(kMore));
  EXPECT_NE(session_.raw().find(LineText(1)), std::string::npos);
  EXPECT_EQ(session_.raw().find(LineText(2)), std::string::npos);
  session_.Send("q");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  EXPECT_EQ(session_.raw().find(LineText(2)), std::string::npos);
}

TEST_F(PagingTest, DumpClusterPausesAfterTwentyFourRowsThenStopsPausing) {
  session_.Send("DUMPC 2\r");
  ASSERT_TRUE(session_.WaitFor(kMore));
  const std::string& raw = session_.raw();
  size_t header = raw.find("Cluster #: 2");
  ASSERT_NE(header, std::string::npos);
  // Searching from the header on keeps earlier output from matching an address.
  std::string page = raw.substr(header);
  // Rows 0 to 23 of the cluster, addressed by drive byte offsets.
  uint32_t base = (kFirstSector + volume_.FirstDataSector()) * 512;
  char last[16], next[16];
  // Row 23 starts 23 * 16 = 368 bytes into the cluster and must be shown; row 24, at 384, must
  // not.
  std::snprintf(last, sizeof last, "%08X ", base + 23 * 16);
  std::snprintf(next, sizeof next, "%08X ", base + 24 * 16);
  EXPECT_NE(page.find(last), std::string::npos) << page;
  EXPECT_EQ(page.find(next), std::string::npos) << page;

  session_.Send("q");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  session_.Send("DUMP 0\r");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  EXPECT_EQ(Count(session_.raw(), kMore), 1u);
}

TEST_F(PagingTest, PauseStoresTheKeyTypedAtTheTerminal) {
  session_.Send("PAUSE Hit a key\r");
  ASSERT_TRUE(session_.WaitFor("Hit a key"));
  session_.Send("a");
  ASSERT_TRUE(session_.WaitFor(kPrompt));
  session_.Send("ECHO %UKEY%\r");
  // 65 is the code of capital A, although a lowercase a (97) was typed.
  ASSERT_TRUE(session_.WaitFor("65\r\n" + kPrompt));
}

TEST_F(PagingTest, DelayAsksOnAKeyAndOnlyYEndsIt) {
  session_.Send("DELAY 600\rk");
  ASSERT_TRUE(session_.WaitFor("Discontinue Delay? y/N: "));
  session_.Send("n");  // goes on waiting
  // The 25 blanks cover the 24-character question. Waiting for them ensures the next key is not
  // sent while the question is still open.
  ASSERT_TRUE(session_.WaitFor("\r" + std::string(25, ' ') + "\r"));
  session_.Send("k");
  ASSERT_TRUE(session_.WaitFor("Discontinue Delay? y/N: "));
  session_.Send("Y");
  ASSERT_TRUE(session_.WaitFor(kPrompt));  // long before the 600 seconds
}

TEST_F(PagingTest, VerboseDelayCountsDown) {
  session_.Send("DELAY 2 -VERBOSE\r");
  // The closing carriage return lets the next count overwrite this one in place.
  ASSERT_TRUE(session_.WaitFor("Delaying 2 Seconds      \r"));
  ASSERT_TRUE(session_.WaitFor("Delaying 1 Seconds      \r"));
  ASSERT_TRUE(session_.WaitFor(std::string(25, ' ') + "\r" + kPrompt));
}

}  // namespace
