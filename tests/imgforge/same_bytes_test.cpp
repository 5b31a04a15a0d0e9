// With SOURCE_DATE_EPOCH, which fixes the dates and the random ids, the tool under test
// makes the very bytes that this build's own imgforge makes, for every kind: in the wine
// pass, imgforge.exe against the Linux build's.
#include "imgforge_fixture.h"

#include <gtest/gtest.h>

namespace imgforge_test {
namespace {

TEST(SameBytes, EveryKindAsThisBuildsImgforgeMakesIt) {
  Package package;
  package.SampleTree();
  package.FakeBoot();
  package.Config("[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\n"
                 "[FLASH]\nSource = DIAGS\nBoot = BOOT\n"
                 "[DISKETTE]\nSource = DIAGS\nBoot = BOOT\n[Disk2]\nSource = DIAGS\nBoot = BOOT\n"
                 "[CD]\nSource = DIAGS\nBoot = BOOT\n");
  const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1700000000"};
  const std::vector<std::vector<std::string>> kinds = {
      {"HDD"}, {"FLASH", "-t70000"}, {"DISKETTE"}, {"Disk2"}, {"CD", "-NA05"}};
  for (const std::vector<std::string>& kind : kinds) {
    SCOPED_TRACE(kind[0]);
    std::vector<std::string> args = {"media.cfg"};
    args.insert(args.end(), kind.begin(), kind.end());
    args.push_back("-vA05");
    std::vector<std::string> tested = args, built = args;
    tested.push_back("-itested.img");
    built.push_back("-ibuilt.img");
    fixture::ProcessResult run = package.Run(tested, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    fixture::ProcessOptions own;
    own.argv = {fixture::Imgforge().BuiltPath()};
    own.argv.insert(own.argv.end(), built.begin(), built.end());
    own.env = env;
    own.cwd = package.Path();
    own.timeoutSeconds = 120;
    run = fixture::RunProcess(own);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fixture::ReadBytes(package.File("tested.img")) == fixture::ReadBytes(package.File("built.img")))
        << "the images differ";
  }
}

}  // namespace
}  // namespace imgforge_test
