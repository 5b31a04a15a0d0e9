// The built vxmp in script mode, on both backends: the main dialog of the
// package folder, the flows and small dialogs it opens, the layouts other
// media.cfg files ask for, a second copy, a lock that cannot be taken safely,
// and a user who is not root.
#include "app/application.h"
#include "device_fixture.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using vxmp_test::Background;
using vxmp_test::ProgramRun;
using vxmp_test::TempFolder;
namespace fs = std::filesystem;

// Goes by the effective user, which is what decides the rights of the programs started from here.
bool Root() { return geteuid() == 0; }

// A package folder of its own: a copy of the built program beside the files a
// test gives it.
class PackageCopy {
 public:
  PackageCopy() {
    fs::copy_file(vxmp_test::VxmpUnderTest().Path(), folder_.Path() / vxmp_test::ProgramName("vxmp"));
    fs::create_directories(folder_.Path() / "root/tmp");
  }
  void Write(const char* name, const std::string& content) const { folder_.Write(name, content); }
  std::string Read(const char* name) const { return folder_.Read(name); }
  std::string Program() const { return vxmp_test::CommandText(ProgramArgv()); }
  std::vector<std::string> ProgramArgv() const {
    return vxmp_test::VxmpUnderTest().CopyArgv((folder_.Path() / vxmp_test::ProgramName("vxmp")).string());
  }
  std::string Root() const { return (folder_.Path() / "root").string(); }
  const fs::path& Path() const { return folder_.Path(); }

 private:
  TempFolder folder_;
};

// Each TEST_P below runs once for each backend through the instantiation at the end.
class MainDialogScript : public vxmp_test::ScriptTest {};

TEST_P(MainDialogScript, OpensEveryFlowsDialogAndClosesIt) {
  SKIP_UNLESS(Root(), fixture::kSystemTestsRequired, "USB and Update are off for a user who is not root");
  // The partition emulation on an empty drive root: the update's pre-checks
  // find no partition without a shell that would search this machine's disks.
  TempFolder drive;
  vxmp_test::SimRoot drives;  // a drive each for the USB and diskette flows
  vxmp_test::AddDriveForEachFlow(drives);
  ProgramRun run = RunVxmp(
      "expect-dialog 101\n"
      "press 1000\nexpect-dialog 105\npress 2\n"
      "press 1002\nexpect-dialog 109\npress 2\n"
      "press 1003\nexpect-dialog 107\npress 2\n"
      // Without a partition the update dialog warns and closes by itself.
      "press 1005\nexpect-dialog 144\nexpect-box Warning | Update not possible - No Diagnostic Utility Partition was "
      "found or there was an error accessing the partition!\n"
      "press 1001\nexpect-dialog 106\npress 2\n"
      "press 1045\nwait-exit\n",
      "DRIVE_ROOT=" + drive.Path().string() + " VXMP_SYSROOT=" + drives.Root().string(), "uptest");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill Diagnostics\n"
            "DIALOG open 105 Install to USB Flash Drive\nDIALOG close 105\n"
            "DIALOG open 109 Create Bootable CD Image\nDIALOG close 109\n"
            "DIALOG open 107 Create Bootable Diskette Set\nDIALOG close 107\n"
            "BOX [Warning] Update not possible - No Diagnostic Utility Partition was found or there was an error "
            "accessing the partition!\n"
            "DIALOG open 144 Update Diagnostic Partition\nDIALOG close 144\n"
            "DIALOG open 106 Create a Bootable Image\nDIALOG close 106\n"
            "DIALOG close 101\n");
}

TEST_P(MainDialogScript, MenuEntriesAndLinksOpenTheSmallDialogs) {
  // Three menu entries open 100, 141 and 108; controls 1009 and 1007 open 108 and 141 again. The
  // small dialogs are closed by button, Enter and Escape in turn, so each way is tried.
  ProgramRun run = RunVxmp(
      "expect-dialog 101\n"
      "expect-text 1008 Diagnostic Version A05\n"
      "menu 0x10\nexpect-dialog 100\n"
      "expect-text 1008 Version 3.2.2\nexpect-text 1039 Mediquill Diagnostics\n"
      "press 1\n"
      "menu 0x20\nexpect-dialog 141\npress 1\n"
      "menu 0x30\nexpect-dialog 108\n"
      "expect-text 1010 A05\n"
      "expect-text 1028 Vorn Station 200, Vorn Station 300, Vorn Tower 500, Vorn Tower 700, Vorn Rack 1U\n"
      "key Enter\n"
      "press 1009\nexpect-dialog 108\npress 1\n"
      "press 1007\nexpect-dialog 141\nkey Escape\n"
      "key Escape\nwait-exit\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Text checks that hold print nothing; just the dialogs show here.
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill Diagnostics\n"
            "DIALOG open 100 About VXMP\nDIALOG close 100\n"
            "DIALOG open 141 View Readme\nDIALOG close 141\n"
            "DIALOG open 108 Release Information\nDIALOG close 108\n"
            "DIALOG open 108 Release Information\nDIALOG close 108\n"
            "DIALOG open 141 View Readme\nDIALOG close 141\n"
            "DIALOG close 101\n");
}

TEST_P(MainDialogScript, EnterEndsAtOnceButOpensTheFocusedFlow) {
  // In a newly opened main dialog Enter closes it and opens no flow.
  ProgramRun first = RunVxmp("expect-dialog 101\nkey Enter\nwait-exit\n");
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(first.output, "DIALOG open 101 Mediquill Diagnostics\nDIALOG close 101\n");
  // A click leaves the focus on CD; Enter then opens the CD flow again.
  ProgramRun second = RunVxmp(
      "press 1002\nexpect-dialog 109\npress 2\n"
      "key Enter\nexpect-dialog 109\nkey Escape\n"
      "key Escape\nwait-exit\n");
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output,
            "DIALOG open 101 Mediquill Diagnostics\n"
            "DIALOG open 109 Create Bootable CD Image\nDIALOG close 109\n"
            "DIALOG open 109 Create Bootable CD Image\nDIALOG close 109\n"
            "DIALOG close 101\n");
}

TEST_P(MainDialogScript, MediaCfgPicksTheLayoutInTheProgramsOwnFolder) {
  struct Case {
    const char* media;  // nullptr: none
    const char* opened;
  };
  // A brand's section picks its layout: the second case has [Disk1] as well, which alone gives 101
  // in the last test, yet 103 opens. Package, where given, becomes the title.
  const Case cases[] = {
      {nullptr, "DIALOG open 102 Mediquill"},
      {"[OSPRYN]\n[Disk1]\n", "DIALOG open 103 Ospryn Distribution Package"},
      {"Package = Torvale Service Kit\n[TORVALE]\n", "DIALOG open 104 Torvale Service Kit"},
  };
  for (const Case& c : cases) {
    PackageCopy package;
    if (c.media != nullptr) package.Write("media.cfg", c.media);
    // Started from elsewhere: the program moves to its own folder first.
    ProgramRun run = RunVxmp("key Escape\nwait-exit\n", "VXMP_SYSROOT=" + package.Root(), "", package.Program());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Only the first line counts here, as it holds both the layout's number and the title.
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.opened);
  }
}

TEST_P(MainDialogScript, SecondCopyBringsTheFirstForwardAndEndsSilently) {
  PackageCopy package;
  package.Write("first.vxs", "expect-dialog 102\nwait-exit\n");
  std::vector<std::string> argv = {"env", "-u", "DISPLAY"};
  for (const std::string& variable : BackendEnvironment()) argv.push_back(variable);
  argv.insert(argv.end(), {"VXMP_SCRIPT=" + (package.Path() / "first.vxs").string(), "VXMP_SYSROOT=" + package.Root(),
                           "VXMP_SCRIPT_TIMEOUT=60"});
  for (const std::string& word : package.ProgramArgv()) argv.push_back(word);
  Background first(argv, package.Path() / "first.out");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(first.WaitFor("DIALOG open 102")) << first.Output();
  ProgramRun second = RunVxmp("# nothing to do: this copy must end by itself\n", "VXMP_SYSROOT=" + package.Root(),
                              "", package.Program());
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output, "");
  EXPECT_TRUE(first.WaitFor("DIALOG front 102")) << first.Output();
  EXPECT_EQ(first.Output(), "DIALOG open 102 Mediquill\nDIALOG front 102\n");
}

// A link planted at the lock's place: the program says so and ends before it shows a
// window, so that two copies can never run at once; the link is not followed.
TEST_P(MainDialogScript, ALinkInTheLocksPlaceEndsTheProgram) {
  TempFolder root;
  const fs::path lock = root.Path() / "tmp" / std::string(app::kInstanceName);
  fs::create_directories(lock.parent_path());
  fs::create_symlink(root.Path() / "elsewhere", lock);
  ProgramRun run = RunVxmp("wait-exit\n", "VXMP_SYSROOT=" + root.Path().string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "BOX [Error] The single-instance lock cannot be taken safely; the program ends.\\n" +
                            lock.string() + ": it is a symbolic link.\n");
  EXPECT_FALSE(fs::exists(root.Path() / "elsewhere"));
}

TEST_P(MainDialogScript, UserWhoIsNotRootIsToldAndCannotPressUsb) {
  SKIP_UNLESS(Root(), fixture::kSystemTestsRequired, "needs root to start the program as nobody");
  PackageCopy package;
  package.Write("media.cfg", "[Disk1]\n");
  fs::permissions(package.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(package.Path() / "root/tmp", fs::perms::all | fs::perms::sticky_bit);
  std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  ProgramRun run = RunVxmp(
      "expect-dialog 101\n"
      "expect-box Notice | You must be a member of the local administrators group to access the USB flash drive, "
      "diagnostic partition update or built in CD burning features of this program.\n"
      "press 1000\n",
      "VXMP_SYSROOT=" + package.Root() + " VXMP_SCRIPT_TIMEOUT=1 " + nobody, "", package.Program());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill\n"
            "BOX [Notice] You must be a member of the local administrators group to access the USB flash drive, "
            "diagnostic partition update or built in CD burning features of this program.\n"
            "SCRIPT line 3: press 1000: control 1000 is not there and enabled (dialogs open: 101)\n");
}

// The offer of administrator rights with a stand-in for pkexec that ends as
// the real one does: 126 when the person cancels the password prompt, 127
// when no authentication agent can ask (or they are not authorised); the
// ordinary copy's window comes back with a message saying which and the
// person goes on there. When pkexec ran the copy (here: the stand-in ends 0
// at once), the ordinary copy ends with it.
TEST_P(MainDialogScript, FailedElevationKeepsTheOrdinaryCopyAndSaysWhy) {
  SKIP_UNLESS(Root(), fixture::kSystemTestsRequired, "needs root to start the program as nobody");
  struct Case {
    int pkexecExit;
    const char* message;  // nullptr: the copy ran
  } cases[] = {
      {126, "The program was not started again with administrator rights: the password prompt was cancelled. You "
            "can go on here without them."},
      {127, "The program was not started again with administrator rights: pkexec could not ask for a password (no "
            "polkit authentication agent is running in this session) or you are not authorised. You can go on here "
            "without them."},
      {0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkexecExit);
    PackageCopy package;
    package.Write("media.cfg", "[Disk1]\n");
    package.Write("root/usr/bin/pkexec", "#!/bin/sh\necho \"$@\" >\"$(dirname \"$0\")/pkexec.args\"\nexit " +
                                             std::to_string(c.pkexecExit) + "\n");
    package.Write("root/usr/share/polkit-1/actions/org.diagmedia.vxmp.policy",
                  "<annotate key=\"org.freedesktop.policykit.exec.path\">" + package.Program() +
                      "</annotate>\n<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>\n");
    fs::permissions(package.Path() / "root/usr/bin", fs::perms::all);
    fs::permissions(package.Path() / "root/usr/bin/pkexec", fs::perms::owner_all | fs::perms::others_read |
                                                                fs::perms::others_exec);
    fs::permissions(package.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(package.Path() / "root/tmp", fs::perms::all | fs::perms::sticky_bit);
    const std::string notice =
        "You must be a member of the local administrators group to access the USB flash drive, diagnostic "
        "partition update or built in CD burning features of this program.";
    const std::string offer =
        "Start this program again with administrator rights? You will be asked for an administrator's password.";
    std::string script = "expect-dialog 101\nexpect-box Notice | " + notice + "\nexpect-box Administrator Rights | " +
                         offer + "\n";
    if (c.message != nullptr) {
      // The notice and the offer get their default buttons, OK and Yes.
      script += "expect-box Administrator Rights | " + std::string(c.message) + "\nexpect-dialog 101\npress 1045\n";
    }
    script += "wait-exit\n";
    ProgramRun run = RunVxmp(script,
                             "VXMP_SYSROOT=" + package.Root() +
                                 " setpriv --reuid=65534 --regid=65534 --clear-groups",
                             "debug", package.Program());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string expected = "DIALOG open 101 Mediquill\nBOX [Notice] " + notice + "\nBOX [Administrator Rights] " +
                           offer + "\n";
    if (c.message != nullptr) expected += "DIALOG front 101\nBOX [Administrator Rights] " + std::string(c.message) + "\n";
    expected += "DIALOG close 101\n";
    EXPECT_EQ(run.output, expected);
    // pkexec was asked to run this very program with the same words.
    EXPECT_EQ(package.Read("root/usr/bin/pkexec.args"), package.Program() + " debug\n");
  }
}

VXMP_ON_BOTH_BACKENDS(MainDialogScript);

// What a command printed (standard output and error) and how it ended.
struct Ended {
  std::string output;
  int status = -1;  // the wait status
};

Ended RunCommand(const std::string& command) {
  Ended run;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

// --help and --version answer whatever else holds (no display, a copy
// running); without a display and a script the program says so in one line
// and ends by itself, not by a signal of the window system.
TEST(VxmpStartUp, HelpAndVersionNeedNothingAndNoDisplayIsOneLine) {
  PackageCopy package;
  package.Write("running.vxs", "expect-dialog 102\nwait-exit\n");
  Background running({"env", "VXMP_SCRIPT=" + (package.Path() / "running.vxs").string(),
                      "VXMP_SYSROOT=" + package.Root(), "VXMP_SCRIPT_TIMEOUT=60", package.Program()},
                     package.Path() / "running.out");
  ASSERT_TRUE(running.WaitFor("DIALOG open 102")) << running.Output();
  for (const char* display : {"env -u DISPLAY -u WAYLAND_DISPLAY", "env -u WAYLAND_DISPLAY DISPLAY=:4097"}) {
    SCOPED_TRACE(display);
    std::string program = std::string(display) + " VXMP_SYSROOT=" + package.Root() + " " + package.Program();
    Ended help = RunCommand(program + " --help");
    ASSERT_TRUE(WIFEXITED(help.status)) << help.output;
    EXPECT_EQ(WEXITSTATUS(help.status), 0);
    EXPECT_EQ(help.output.rfind("Usage: vxmp [verbose] [uptest] [updebug] [debug]\n", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("Full documentation: man vxmp\n"), std::string::npos);
    Ended version = RunCommand(program + " --version");
    ASSERT_TRUE(WIFEXITED(version.status));
    EXPECT_EQ(WEXITSTATUS(version.status), 0);
    EXPECT_EQ(version.output, std::string("vxmp (diagmedia) ") + DIAGMEDIA_VERSION + "\n");

    Ended plain = RunCommand(program + " verbose");
    ASSERT_TRUE(WIFEXITED(plain.status)) << "ended by a signal: " << plain.output;
    EXPECT_EQ(WEXITSTATUS(plain.status), 1);
#ifdef VXMP_HAVE_WX
    EXPECT_EQ(plain.output.rfind("vxmp: no display to show its windows on (", 0), 0u) << plain.output;
#endif
    EXPECT_EQ(plain.output.find('\n'), plain.output.size() - 1) << "more than one line: " << plain.output;
  }
  EXPECT_EQ(running.Output(), "DIALOG open 102 Mediquill\n");  // nobody asked the running copy anything
}

}  // namespace
