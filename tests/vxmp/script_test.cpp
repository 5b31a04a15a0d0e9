// Script mode: the built vxmp driven by script files on every backend, the
// backend choice, and the script player against an in-process dialog.
#include "app/script.h"
#include "test_util.h"
#include "ui/backends.h"
#include "ui/dialog.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace {

using vxmp_test::HeadlessFixture;
using vxmp_test::ProgramRun;
using vxmp_test::TempFolder;

// RunVxmp comes from the base fixture. As these are TEST_P cases, each runs once for each backend
// that VXMP_ON_EVERY_BACKEND instantiates further down.
class ScriptMode : public vxmp_test::ScriptTest {};

TEST_P(ScriptMode, OpensTheMainDialogAndClosesItWithFinished) {
  ProgramRun run = RunVxmp(
      "# the package's media.cfg has [Disk1] and a Package value\n"
      "expect-dialog 101\n"
      "expect-text 1045 Finished Creating Diagnostic Media\n"
      "press 1045\n"
      "wait-exit\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DIALOG open 101 Mediquill Diagnostics\nDIALOG close 101\n");
}

TEST_P(ScriptMode, EscapeAndTheCloseCommandEndTheProgram) {
  ProgramRun escape = RunVxmp("key Escape\nwait-exit\n");
  EXPECT_EQ(escape.exitCode, 0) << escape.output;
  EXPECT_EQ(escape.output, "DIALOG open 101 Mediquill Diagnostics\nDIALOG close 101\n");
  // This script ends with the command that closes the dialog and has no wait-exit, yet the run
  // must still count as a success.
  ProgramRun run = RunVxmp("menu 0xF060\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DIALOG open 101 Mediquill Diagnostics\nDIALOG close 101\n");
}

TEST_P(ScriptMode, FailedExpectationEndsWithCode2AndSaysWhy) {
  ProgramRun run = RunVxmp("expect-dialog 101\nexpect-dialog 144\n", "VXMP_SCRIPT_TIMEOUT=1");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill Diagnostics\nSCRIPT line 2: expect-dialog 144: dialog 144 did not open\n");
}

TEST_P(ScriptMode, DisabledOrMissingControlCannotBePressed) {
  ProgramRun run = RunVxmp("press 4711\n", "VXMP_SCRIPT_TIMEOUT=1");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill Diagnostics\n"
            "SCRIPT line 1: press 4711: control 4711 is not there and enabled (dialogs open: 101)\n");
}

TEST_P(ScriptMode, ScriptThatEndsWhileTheProgramRunsFails) {
  // The only line succeeds and nothing closes the dialog. Running out of script is a failure in
  // itself, reported under "end" instead of a line number.
  ProgramRun run = RunVxmp("expect-dialog 101\n", "VXMP_SCRIPT_TIMEOUT=1");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output,
            "DIALOG open 101 Mediquill Diagnostics\nSCRIPT end: the script is over but the program still runs\n");
}

TEST_P(ScriptMode, UnknownActionAndMissingScript) {
  ProgramRun run = RunVxmp("expect-dialog 101\ndance 1\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "DIALOG open 101 Mediquill Diagnostics\nSCRIPT line 2: dance 1: unknown action\n");
  TempFolder folder;
  // The command is put together by hand because the script path has to name a file that does not
  // exist, while RunVxmp takes the script's text.
  std::string command = "env";
  for (const std::string& variable : BackendEnvironment()) command += " " + variable;
  command += " VXMP_SCRIPT=" + (folder.Path() / "none.vxs").string() + " " + VXMP_BINARY;
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
}

VXMP_ON_EVERY_BACKEND(ScriptMode);

// A backend that cannot run is refused before anything shows.
TEST(ScriptModeBackend, MissingDisplayOrUnknownBackendEndsWithCode2) {
  struct Case {
    std::string env;
    std::string said;
  };
  std::vector<Case> cases = {{"VXMP_BACKEND=gtk", "SCRIPT VXMP_BACKEND names no backend (headless or wx)\n"}};
  if (vxmp_test::HasBackend("wx")) {
    cases.push_back({"VXMP_BACKEND=wx", "SCRIPT the wx backend needs a display (DISPLAY is not set)\n"});
  } else {
    // The refusal lists the backends the build has, so without wx the first case expects the
    // shorter list, and the display case is not added.
    cases[0].said = "SCRIPT VXMP_BACKEND names no backend (headless)\n";
  }
  for (const Case& c : cases) {
    ProgramRun run = vxmp_test::RunVxmpScript("wait-exit\n", c.env, "", VXMP_BINARY);
    EXPECT_EQ(run.exitCode, 2) << c.env;
    // The whole output is compared, so a DIALOG line before the refusal would fail the test.
    EXPECT_EQ(run.output, c.said);
  }
}

// Without a script the program runs on the build's backend with windows: it
// says so in one line when there is no display, or when the build has none.
TEST(WithoutAScript, TheProgramNeedsABackendWithWindowsAndADisplay) {
  // env -u takes the variables away from the child only. popen reads just standard output, so
  // standard error is joined to it.
  std::string command =
      std::string("env -u VXMP_SCRIPT -u DISPLAY -u WAYLAND_DISPLAY ") + VXMP_BINARY + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  std::string output(buffer, std::fread(buffer, 1, sizeof buffer - 1, pipe));
  int status = pclose(pipe);
  // Without a script the refusal ends with 1, not with the 2 of a failed script.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  bool windows = ui::WindowedBackend() != nullptr;
  EXPECT_NE(output.find(windows ? "no display to show its windows on" : "only the headless backend exists"),
            std::string::npos)
      << output;
}

// ---- the player against an in-process dialog ----

// Template 106 with a few reactions to script actions.
class FlowDlg : public ui::Dialog {
 public:
  FlowDlg() : ui::Dialog(106) {
    OnCommand(1014, [this] {
      // The handler stays in this call until the box is answered, so control 1015 changes only
      // afterwards. Any answer but Yes gives "kept".
      int answer = ui::MessageBox(Handle(), "The file x already exists.\nReplace it?", "File Exists",
                                  ui::MB_YESNO | ui::MB_ICONQUESTION);
      Item(1015).SetText(answer == ui::IDYES ? "replaced" : "kept");
    });
    OnCommand(1043, [this] { Item(1015).SetText("diskette"); });
  }

 protected:
  bool OnInitDialog() override {
    Item(1041).SetCheck(true);
    return true;
  }
};

class PlayerTest : public HeadlessFixture {
 protected:
  // Plays script against FlowDlg run modally on this thread.
  int Play(const std::string& script, std::string* output = nullptr) {
    std::FILE* out = std::tmpfile();
    app::ScriptPlayer player(backend_, out, std::chrono::milliseconds(1000));
    int code = -1;
    // DoModal holds the calling thread until the dialog closes, so the script has to be played
    // from a second one. It may start before the dialog is open.
    std::thread t([&] {
      code = player.Run(script);
      if (code != 0) backend_.PressEscape();  // a failed script leaves the dialog open
    });
    FlowDlg dialog;
    dialog.DoModal();
    // Tells the player that the dialog is gone. This has to come before the join, as the script
    // may still be in its wait-exit. code is read only after the join, when the thread can no
    // longer write it.
    player.ProgramEnded();
    t.join();
    if (output != nullptr) {
      // The player left the file position at the end of its output. At most 1023 bytes are read
      // back.
      std::rewind(out);
      char buffer[1024] = {};
      output->assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, out));
    }
    std::fclose(out);
    return code;
  }
};

TEST_F(PlayerTest, AnswersBoxesAndChecksTexts) {
  // Each answer stands before the press that opens its box: "No" leads to "kept", then "yes" to
  // "replaced", so case does not matter. The doubled backslash puts a literal \n in the script
  // line, which stands for the line break in the box's text.
  EXPECT_EQ(Play("expect-dialog 106\n"
                 "answer No\n"
                 "press 1014\n"
                 "expect-box File Exists | The file x already exists.\\nReplace it?\n"
                 "expect-text 1015 kept\n"
                 "answer yes\n"
                 "press 1014\n"
                 "expect-text 1015 replaced\n"
                 "check 1043 on\n"
                 "expect-text 1015 diskette\n"
                 "type 1015 C:\\out\\hdd.img\n"
                 "expect-text 1015 C:\\out\\hdd.img\n"
                 "press 2\n"
                 "wait-exit\n"),
            0);
}

TEST_F(PlayerTest, BoxExpectationListsWhatWasShown) {
  std::string output;
  // The box does appear, but with another title and text, so the step fails with 2 and the message
  // names the box that was shown.
  EXPECT_EQ(Play("press 1014\nexpect-box Warning | nope\n", &output), 2);
  EXPECT_NE(output.find("SCRIPT line 2: expect-box Warning | nope: no such box (shown since the last match: "
                        "BOX [File Exists] The file x already exists.\\nReplace it?;)"),
            std::string::npos)
      << output;
}

}  // namespace
