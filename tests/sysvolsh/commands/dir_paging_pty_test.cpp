// DIR -p at a terminal: the header counts seven lines, every twentieth counted line pauses
// first, and the answer to the pause never ends the listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "support/disk_image.h"
#include "support/pty_session.h"

namespace fixture {
namespace {

const std::string kPrompt = "SYS:[UP,2,DE]:\\> ";
const std::string kMore = "-- more -- ?";

std::string FileName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.TXT", n);
  return name;
}
std::string Listed(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "f%02d.txt", n);
  return name;
}

TEST(DirPaging, PausesBeforeTheThirteenthEntryAndEveryTwentyLinesWhateverTheAnswer) {
  Fat16Volume volume;
  for (int n = 0; n < 60; ++n) volume.AddFile("\\" + FileName(n), "x");
  PtySession session(DiskImage::WithVolume(volume, 2, 0xDE, 63));
  session.SetEnv("NO_COLOR", "1");
  session.Start();
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen().Text();

  // Entry lines: the label first, then f00.txt ... f59.txt. Entry k is counted line 7 + k.
  session.Send("DIR -p\r");
  ASSERT_TRUE(session.WaitFor(kMore)) << session.screen().Text();
  EXPECT_NE(session.raw().find(Listed(10)), std::string::npos);  // entry 12
  EXPECT_EQ(session.raw().find(Listed(11)), std::string::npos);  // entry 13 waits

  session.Send("q");  // ends only the pause
  ASSERT_TRUE(session.WaitFor(kMore)) << session.screen().Text();
  EXPECT_NE(session.raw().find(Listed(30)), std::string::npos);  // entry 32
  EXPECT_EQ(session.raw().find(Listed(31)), std::string::npos);

  session.Send("\x1b");
  ASSERT_TRUE(session.WaitFor(kMore)) << session.screen().Text();
  EXPECT_NE(session.raw().find(Listed(50)), std::string::npos);  // entry 52
  EXPECT_EQ(session.raw().find(Listed(51)), std::string::npos);

  session.Send(" ");
  ASSERT_TRUE(session.WaitFor("Total Partition Size")) << session.screen().Text();
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen().Text();
  EXPECT_NE(session.raw().find(Listed(59)), std::string::npos);
  EXPECT_NE(session.raw().find("61 File(s)"), std::string::npos);

  // Paging was for that command only: a plain DIR runs through.
  session.Send("DIR\r");
  ASSERT_TRUE(session.WaitFor("Total Partition Size")) << session.screen().Text();
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen().Text();
  session.Send("EXIT\r");
  EXPECT_EQ(session.WaitExit(), 0);
  if (::testing::Test::HasFailure()) std::cerr << "Screen:\n" << session.screen().Text();
}

}  // namespace
}  // namespace fixture
