// Programs on Windows: the partition shell and the image tool started with
// CreateProcessW as the program starts them (the command line as it is, no
// console window, shown force-minimised, the environment block, the handles
// inherited), their whole exit codes, a real child's code and standard
// error, and the copy started again with the "runas" verb.
#include "app/administrator_copy.h"
#include "app/runmodes.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tools/partition_runner.h"
#include "ui/headless.h"
#include "ui/layer.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "fake_system.h"
#include "working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::vector<wchar_t> Block(const std::wstring& text) {
  std::vector<wchar_t> block(text.begin(), text.end());
  block.push_back(L'\0');
  return block;
}

// A folder of its own as the working directory (the debug log goes there).
class InFolder : public ::testing::Test {
 protected:
  InFolder() { ui::SetBackend(&backend_); }
  ~InFolder() override {
    ui::SetBackend(nullptr);
    app::SetRunModes({});
  }
  fake::WorkingFolder folder_{"processes_test"};
  ui::HeadlessBackend backend_;
};

using Processes = InFolder;

TEST_F(Processes, TheShellsLineEnvironmentAndWholeExitCode) {
  struct Case {
    bool debug;
    DWORD exitCode;
    std::wstring commandLine;
    std::vector<wchar_t> environment;
  };
  const Case cases[] = {
      {false, 766, L".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS", Block(std::wstring(L"LOGALL=NUL") + L'\0')},
      // 254 stays 254: nothing of a Windows exit code is lost, so nothing is mapped back.
      {false, 254, L".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS", Block(std::wstring(L"LOGALL=NUL") + L'\0')},
      {true, 1, L".\\UP\\sysvolsh.exe /TDE IFEXISTS SYS:\\DIAGS -VERBOSE", Block(std::wstring(1, L'\0'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    fake::System system;
    system.OnProcessStart([&](const fake::ProcessStart&) -> std::optional<DWORD> { return c.exitCode; });
    app::RunModes modes;
    modes.debug = c.debug;
    app::SetRunModes(modes);
    unsigned exitCode = 0;
    EXPECT_EQ(tools::RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u);
    EXPECT_EQ(exitCode, c.exitCode);
    std::vector<fake::ProcessStart> starts = system.ProcessStarts();
    ASSERT_EQ(starts.size(), 1u);
    const fake::ProcessStart& s = starts[0];
    EXPECT_EQ(s.application, L"") << "the shell is the line's first word";
    EXPECT_EQ(s.commandLine, c.commandLine);
    EXPECT_FALSE(s.inheritHandles);
    EXPECT_EQ(s.flags, DWORD(CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT));
    EXPECT_EQ(s.environment, c.environment);
    EXPECT_EQ(s.directory, L"") << "the package folder: ours";
    EXPECT_EQ(s.startupFlags, DWORD(STARTF_USESHOWWINDOW));
    EXPECT_EQ(s.showWindow, SW_FORCEMINIMIZE);
    EXPECT_EQ(system.OpenHandles(), std::vector<std::string>{});
  }
}

TEST_F(Processes, TheImageToolGetsAnEmptyEnvironmentAndOnlyItsOwnStreams) {
  fake::System system;
  system.OnProcessStart([](const fake::ProcessStart&) -> std::optional<DWORD> { return 0xC0000005; });
  platform::StartInfo info;
  info.application = ".\\imgforge.exe";
  info.commandLine = "imgforge.exe media.cfg HDD -v\"A05\" -i\"C:\\images\\diags.img\"";
  info.keepErrors = true;
  std::optional<platform::Process> tool = platform::Process::Start(info);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->Wait(), 0xC0000005u) << "a crash's whole code";
  const fake::ProcessStart s = system.ProcessStarts().at(0);
  EXPECT_EQ(s.application, L".\\imgforge.exe");
  EXPECT_EQ(s.commandLine, L"imgforge.exe media.cfg HDD -v\"A05\" -i\"C:\\images\\diags.img\"") << "as it is";
  EXPECT_EQ(s.environment, Block(std::wstring(1, L'\0')));
  // Only the streams are inherited: the handle list of the extended start-up information.
  EXPECT_TRUE(s.inheritHandles);
  EXPECT_EQ(s.flags, DWORD(CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT));
  EXPECT_EQ(s.startupSize, sizeof(STARTUPINFOEXW));
  EXPECT_EQ(s.startupFlags, DWORD(STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES));
  EXPECT_EQ(s.showWindow, SW_FORCEMINIMIZE);
}

TEST_F(Processes, AMissingProgramIsNotStarted) {
  fake::System system;
  system.OnProcessStart([](const fake::ProcessStart&) -> std::optional<DWORD> { return std::nullopt; });
  platform::StartInfo info;
  info.application = ".\\imgforge.exe";
  info.commandLine = "imgforge.exe media.cfg CD";
  EXPECT_FALSE(platform::Process::Start(info));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ERROR_FILE_NOT_FOUND));
}

// A real child under the system's own calls: its whole 32-bit exit code and
// what it wrote to standard error.
TEST_F(Processes, ARealChildsWholeExitCodeAndItsStandardError) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  std::string cmd;
  for (wchar_t c : std::wstring(system) + L"\\cmd.exe") cmd += static_cast<char>(c);
  platform::StartInfo info;
  info.application = cmd;
  info.commandLine = "cmd.exe /C \"echo the cause 1>&2 & exit 305419896\"";
  info.keepErrors = true;
  std::optional<platform::Process> child = platform::Process::Start(info);
  ASSERT_TRUE(child) << platform::GetLastSystemError();
  EXPECT_EQ(child->Wait(), 305419896u);
  EXPECT_EQ(child->ErrorOutput().substr(0, 9), "the cause");
}

using Elevation = InFolder;

TEST_F(Elevation, RunasStartsTheProgramAgainWithItsWords) {
  std::string program = platform::ProgramPath(260).value();
  struct Case {
    const char* name;
    std::optional<DWORD> exitCode;
    DWORD error;
    bool started;
    int waited;
  };
  const Case cases[] = {
      {"ran", 3, 0, true, 3},
      {"the person declined", std::nullopt, ERROR_CANCELLED, true, app::kElevationCancelled},
      {"not allowed", std::nullopt, ERROR_ACCESS_DENIED, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::System system;
    system.OnElevatedStart([&](const fake::ElevatedStart&, DWORD* error) {
      *error = c.error;
      return c.exitCode;
    });
    app::RunasCopy copy("debug uptest");
    EXPECT_TRUE(copy.Available());
    EXPECT_EQ(copy.Start(), c.started);
    EXPECT_EQ(copy.Wait(), c.waited);
    std::vector<fake::ElevatedStart> asked = system.ElevatedStarts();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].verb, L"runas");
    EXPECT_EQ(asked[0].file, std::wstring(program.begin(), program.end()));
    EXPECT_EQ(asked[0].parameters, L"debug uptest");
    EXPECT_TRUE(asked[0].mask & SEE_MASK_NOCLOSEPROCESS);
    EXPECT_EQ(system.OpenHandles(), std::vector<std::string>{});
  }
  // Only the refused start said why, as a failed pkexec start does.
  std::vector<std::string> boxes;
  for (const ui::HeadlessEvent& e : backend_.Events()) {
    if (e.kind == ui::HeadlessEvent::Kind::Box) boxes.push_back(e.caption + ": " + e.text);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error: ShellExecuteEx failed with error 5: ", 0), 0u) << boxes[0];
}

}  // namespace
