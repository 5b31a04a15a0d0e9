// The image-tool runner against stand-ins of imgforge (exit codes, a crash,
// a missing tool), its messages and command lines, and RunCommand.
#include "app/common.h"
#include "platform/system.h"
#include "tools/process_runner.h"
#include "update_fixture.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::HeadlessFixture;
using vxmp_test::TempFolder;

// The table covers the edges of the lookup: codes 1 and 79 with texts, the gaps at 36 and 37, and
// 80 just past the end. The fallback prints the code as an unsigned decimal, so 0xFFFFFFFE gives
// 4294967294 and not -2. 0xFFFFFFFF stands for a tool that did not start.
TEST(ImageToolErrorText, CodesAndTheFallback) {
  struct Case {
    unsigned code;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "Error allocating memory."},
      {14, "Seek error."},
      {35, "Invalid name for a directory entry (cannot begin with a space)."},
      {36, "Unknown error creating the media image. (36)"},
      {37, "Unknown error creating the media image. (37)"},
      {38, "Error finding a file."},
      {52, "Attempting to allocate more clusters than can be written to the FAT in one command."},
      {59, "Help was displayed."},
      {73, "The image size is not an integral of the CD-ROM sector size."},
      {79, "Total sectors must be specified to use the extended partition (LBA) option."},
      {80, "Unknown error creating the media image. (80)"},
      {0xFFFFFFFE, "Unknown error creating the media image. (4294967294)"},
      {0xFFFFFFFF, "Imgforge failed to start."},
      {0xC000000B, "Unknown error creating the media image. (3221225483)"},
  };
  for (const Case& c : cases) EXPECT_EQ(tools::ImageToolErrorText(c.code), c.text) << c.code;
  // Every code from 1 to 79 but 36 and 37 has a text of its own.
  for (unsigned code = 1; code < 80; ++code) {
    // rfind with start position 0 can match at index 0 and nowhere else, so this asks whether the
    // text begins with the fallback's words.
    bool fallback = tools::ImageToolErrorText(code).rfind("Unknown error creating", 0) == 0;
    EXPECT_EQ(fallback, code == 36 || code == 37) << code;
  }
}

// The tool's cause is its last line on standard error, as a Linux or a
// Windows tool (text mode: CR LF) ends it.
TEST(ImageToolReason, LastLineWithoutItsEndOrPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"imgforge: the package has no NODIR\n", "the package has no NODIR"},
      {"imgforge: the package has no NODIR\r\n", "the package has no NODIR"},
      {"warning: first\r\nimgforge: a volume of 952 sectors is too small\r\n", "a volume of 952 sectors is too small"},
      {"no prefix", "no prefix"},
      {"", ""},
  };
  for (const auto& [output, reason] : cases) EXPECT_EQ(tools::ImageToolReason(output), reason) << output;
}

// The version is cut per option: to 11 characters after -v and to 32 after -N. With 15 characters
// -v ends at K while -N holds all of them; with 40 both are cut.
TEST(ImageToolCommands, FiveFormatsWithTheVersionCuts) {
  std::string v15 = "ABCDEFGHIJKLMNO";
  EXPECT_EQ(tools::CdToolCommand(v15, "diags.iso"),
            "imgforge.exe media.cfg CD -v\"ABCDEFGHIJK\" -N\"ABCDEFGHIJKLMNO\" -i\"diags.iso\"");
  std::string v40(40, 'x');
  EXPECT_EQ(tools::CdToolCommand(v40, "a"),
            "imgforge.exe media.cfg CD -v\"xxxxxxxxxxx\" -N\"" + std::string(32, 'x') + "\" -i\"a\"");
  EXPECT_EQ(tools::HddToolCommand(v15, "C:\\out\\hdd.img"),
            "imgforge.exe media.cfg HDD -v\"ABCDEFGHIJK\" -i\"C:\\out\\hdd.img\"");
  EXPECT_EQ(tools::DisketteToolCommand("A05", "floppy.img"),
            "imgforge.exe media.cfg DISKETTE -v\"A05\" -i\"floppy.img\"");
  EXPECT_EQ(tools::DisketteSetToolCommand(3, "A05", ".\\~DP1A2B.TMP"),
            "imgforge.exe media.cfg \"Disk3\" -v\"A05\" -i\".\\~DP1A2B.TMP\"");
  EXPECT_EQ(tools::FlashToolCommand("A05", 4028416UL, "x.tmp"),
            "imgforge.exe media.cfg FLASH -v\"A05\" -t4028416 -i\"x.tmp\"");
}

// Each Write replaces the file, so the calls below see a changed Version.txt. The value may follow
// a colon or an equals sign, and a line without a value counts as no version.
TEST(ImageToolCommands, VersionFromVersionTxtOrUnknown) {
  TempFolder folder;
  EXPECT_EQ(tools::ImageToolVersion(), "Unknown");  // no Version.txt
  folder.Write("Version.txt", "Release Date: 2024\nOEM Version: A05\n");
  EXPECT_EQ(tools::ImageToolVersion(), "A05");
  folder.Write("Version.txt", "OEM Ver:\n");
  EXPECT_EQ(tools::ImageToolVersion(), "Unknown");
  // 24 characters are given and 19 come back, since the last byte of the buffer holds the
  // terminator. The CD line then cuts the 19 to 11 for -v and leaves them whole for -N.
  folder.Write("Version.txt", "OEM Ver = 0123456789ABCDEFGHIJKLMN\n");  // a 20-byte buffer
  EXPECT_EQ(tools::ImageToolVersion(), "0123456789ABCDEFGHI");
  EXPECT_EQ(tools::CdToolCommand(tools::ImageToolVersion(), "i"),
            "imgforge.exe media.cfg CD -v\"0123456789A\" -N\"0123456789ABCDEFGHI\" -i\"i\"");
}

TEST(ImageToolCommandsDeathTest, LineBeyond299CharactersEndsTheProgram) {
  std::string image(260, 'i');  // HDD line: 260 + 38 = 298 characters still fit
  // 38 characters come before the image name and one quote after it, so 260 + 39 = 299. One more
  // makes 300 and the program exits with code 1; EXPECT_EXIT runs that call in a child process, so
  // the test goes on.
  EXPECT_EQ(tools::HddToolCommand("A05", image).size(), 299u);
  EXPECT_EXIT(tools::HddToolCommand("A05", image + "i"), testing::ExitedWithCode(1), "Buffer Overrun");
}

// A dialog that receives WM_IMAGE_DONE, and the image tool (the stand-in)
// as ./imgforge of a package folder.
class ImageToolTest : public HeadlessFixture {
 protected:
  // The handler notes how many events had been logged when the message came, which lets a test
  // tell what happened before WM_IMAGE_DONE and what after.
  ImageToolTest() {
    receiver_.OnDone([this](unsigned code) {
      doneCode_ = code;
      eventsAtDone_ = backend_.Events().size();
      done_ = true;
    });
  }

  // copy_file throws when the target exists, so a test that installs the tool twice must remove it
  // in between.
  void InstallTool() { std::filesystem::copy_file(vxmp_test::kStandin, folder_.Path() / "imgforge"); }

  // Runs the tool thread with commandLine; true when WM_IMAGE_DONE arrived.
  bool Run(const std::string& commandLine) {
    commandLine_ = commandLine;
    EXPECT_TRUE(receiver_.Create());
    // The thread gets pointers to params_ and, through it, to commandLine_, so both are members
    // that outlive this call. A second Run needs done_ reset first, or the wait below ends on the
    // old result.
    params_ = {receiver_.Handle(), &commandLine_};
    EXPECT_TRUE(tools::StartImageToolThread(&params_));
    return backend_.RunUntil([this] { return done_; }, 30s);
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const ui::HeadlessEvent& e : backend_.Events()) lines.push_back(ui::FormatEvent(e));
    return lines;
  }

  class Receiver : public ui::Dialog {
   public:
    Receiver() : ui::Dialog(106) {}
    void OnDone(std::function<void(unsigned)> done) {
      OnMessage(app::WM_IMAGE_DONE, [done](uintptr_t code, intptr_t) {
        done(static_cast<unsigned>(code));
        return intptr_t(0);
      });
    }
  };

  TempFolder folder_;
  Receiver receiver_;
  std::string commandLine_;
  tools::ImageToolParams params_;
  bool done_ = false;
  unsigned doneCode_ = 0;
  size_t eventsAtDone_ = 0;
};

TEST_F(ImageToolTest, ExitCodesWithoutTextsGiveTheFallback) {
  for (unsigned code : {36u, 80u}) {
    done_ = false;
    InstallTool();
    ASSERT_TRUE(Run("imgforge.exe " + std::to_string(code)));  // the stand-in exits with its argument
    EXPECT_EQ(doneCode_, code);
    std::filesystem::remove(folder_.Path() / "imgforge");
    receiver_.DestroyWindow();
  }
  std::vector<std::string> lines = Lines();
  // The window shows while the tool runs and is gone before the box; the box
  // is there before WM_IMAGE_DONE.
  std::vector<std::string> expected = {
      "DIALOG open 106 Create a Bootable Image",
      "DIALOG open 142 ",
      "DIALOG close 142",
      "BOX [Image Creation Error] Unknown error creating the media image. (36)",
      "DIALOG close 106",
      "DIALOG open 106 Create a Bootable Image",
      "DIALOG open 142 ",
      "DIALOG close 142",
      "BOX [Image Creation Error] Unknown error creating the media image. (80)",
      "DIALOG close 106",
  };
  EXPECT_EQ(lines, expected);
  // The count is from the second run: five lines of the first run plus open 106, open 142, close
  // 142 and the box. The tenth line comes from the DestroyWindow that followed.
  EXPECT_EQ(eventsAtDone_, 9u);
}

TEST_F(ImageToolTest, CrashedToolReportsTheSignalAsAnExceptionCode) {
  InstallTool();
  ASSERT_TRUE(Run("imgforge.exe segv"));
  // Signal 11 (SIGSEGV) is added to 0xC0000000, which gives 0xC000000B, or 3221225483 in the box.
  EXPECT_EQ(doneCode_, 0xC000000Bu);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Unknown error creating the media image. (3221225483)");
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONEXCLAMATION);
}

TEST_F(ImageToolTest, MissingToolFailsToStart) {
  ASSERT_TRUE(Run("imgforge.exe media.cfg HDD"));
  EXPECT_EQ(doneCode_, tools::kNotStarted);
  std::vector<std::string> expected = {
      "DIALOG open 106 Create a Bootable Image",
      "BOX [Image Creation Error] Imgforge failed to start.\\n" + (folder_.Path() / "imgforge").string() +
          ": No such file or directory"};
  EXPECT_EQ(Lines(), expected);
}

TEST_F(ImageToolTest, SuccessShowsNothingAndTheToolSeesItsArgumentsAndNoEnvironment) {
  InstallTool();
  folder_.Write("standin.codes", "0\n");
  ASSERT_TRUE(Run("imgforge.exe media.cfg CD -v\"A 05\" -N\"A 05\" -i\"my image.iso\""));
  EXPECT_EQ(doneCode_, 0u);
  EXPECT_TRUE(Boxes().empty());
  // The log lies in the package folder: the tool ran there.
  std::vector<vxmp_test::StandinRun> runs = vxmp_test::ReadStandinLog(folder_.Path() / "standin.log");
  ASSERT_EQ(runs.size(), 1u);
  // Splitting the command line removes the quotes but keeps the space inside them: -v"A 05"
  // arrives as the single argument -vA 05.
  std::vector<std::string> args = {"media.cfg", "CD", "-vA 05", "-NA 05", "-imy image.iso"};
  EXPECT_EQ(runs[0].args, args);
  EXPECT_TRUE(runs[0].env.empty());
}

TEST_F(HeadlessFixture, BuildingWindowIgnoresEscape) {
  tools::cBuildImg window;
  ASSERT_TRUE(window.Create());
  window.ShowWindow(true);
  window.PressEscape();
  window.HandleMessage(ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  EXPECT_TRUE(window.IsOpen());
  EXPECT_FALSE(window.IsEnded());
  EXPECT_EQ(window.Item(1040).Text(), "Building the image...");
}

TEST(RunCommand, RunsTheInterpreterAndGivesItsExitCode) {
  TempFolder folder;
  unsigned code = 99;
  // The return value says whether the interpreter ran, while the command's own result goes through
  // the pointer: the second MD returns 0 with code 1. Starting at 99 shows that the code is really
  // written.
  EXPECT_EQ(tools::RunCommand("MD sub", &code), 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(folder.Exists("sub"));
  EXPECT_EQ(tools::RunCommand("MD sub", &code), 0u);
  EXPECT_EQ(code, 1u);  // the folder exists
  folder.Write("a.txt", "A\n");
  folder.Write("b.txt", "B\n");
  // a.txt is source and target at once and must keep its own text ahead of b.txt's. The code
  // pointer may be left out.
  EXPECT_EQ(tools::RunCommand("COPY a.txt+b.txt a.txt"), 0u);
  EXPECT_EQ(folder.Read("a.txt"), "A\nB\n");
}

TEST(RunCommandDeathTest, CommandMakingTheLineLongerThan259EndsTheProgram) {
  TempFolder folder;
  // "C:\WINDOWS\system32\cmd.exe" /C "..." leaves 224 characters for the command.
  std::string fits = "MD " + std::string(221, 'd');
  unsigned code = 0;
  EXPECT_EQ(tools::RunCommand(fits, &code), 0u);
  // "MD " and 221 letters make 224 characters, and the frame around them takes 35, so the line was
  // 259 long. One more letter gives 260 and ends the program.
  EXPECT_EXIT(tools::RunCommand(fits + "d"), testing::ExitedWithCode(1), "Buffer Overrun");
}

}  // namespace
