// The built sysvolsh.exe started as Windows starts it (CreateProcessA, an environment block
// of its own): its exit code in full, the per-disk exclusion between processes and the log
// in text mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "sysvolsh/win32/temp_folder.h"

namespace fixture {
namespace {

// The program as the build names it; a path of the Linux side is reached through wine's
// drive Z:.
std::string ShellProgram() {
  std::string path = SYSVOLSH_BINARY;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct Ran {
  DWORD exit_code = 0;
  std::string out, err;
};

// A pipe for one of the child's output streams, read to its end: that end comes once the
// child has closed it, which is also when the child lets go of its folder.
class OutputPipe {
 public:
  OutputPipe() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    ::CreatePipe(&read_, &write_, &inherit, 0);
    ::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
  }
  ~OutputPipe() {
    if (reader_.joinable()) reader_.join();
    ::CloseHandle(read_);
  }
  HANDLE ChildEnd() const { return write_; }
  // Once the child has its copy: reads until the child's end is closed.
  void Collect() {
    ::CloseHandle(write_);
    reader_ = std::thread([this] {
      char chunk[4096];
      DWORD got = 0;
      while (::ReadFile(read_, chunk, sizeof chunk, &got, nullptr) && got > 0) text_.append(chunk, got);
    });
  }
  std::string Text() {
    reader_.join();
    return text_;
  }

 private:
  HANDLE read_ = nullptr, write_ = nullptr;
  std::thread reader_;
  std::string text_;
};

class ShellProcess : public ::testing::Test {
 protected:
  // Runs the shell in the test's folder with exactly the environment given.
  Ran Run(const std::string& arguments, const std::vector<std::string>& environment) {
    OutputPipe out, err;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nullptr;
    start.hStdOutput = out.ChildEnd();
    start.hStdError = err.ChildEnd();
    std::string block;
    for (const std::string& e : environment) block += e + '\0';
    block += '\0';
    std::string command = "\"" + ShellProgram() + "\" " + arguments;
    PROCESS_INFORMATION process{};
    Ran ran;
    EXPECT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, block.data(),
                                 dir_.c_str(), &start, &process))
        << command << ": " << ::GetLastError();
    out.Collect();
    err.Collect();
    ran.out = out.Text();
    ran.err = err.Text();
    if (process.hProcess) {
      ::WaitForSingleObject(process.hProcess, INFINITE);
      ::GetExitCodeProcess(process.hProcess, &ran.exit_code);
      ::CloseHandle(process.hProcess);
      ::CloseHandle(process.hThread);
    }
    return ran;
  }

  TempFolder folder_;
  const std::string& dir_ = folder_.path();
};

TEST_F(ShellProcess, ExitCodesKeepAllTheirBits) {
  Ran missing = Run("/UP DIR", {"SYSVOLSH_DEVICE=" + dir_ + "\\absent.img", "LOGALL=NUL"});
  EXPECT_EQ(missing.exit_code, 702u);
  EXPECT_EQ(missing.out, "\n[sysvolsh] Unable To Open Hard Drive Device\n");
  Ran usage = Run("/P9", {"LOGALL=NUL"});
  EXPECT_EQ(usage.exit_code, 1u);
}

TEST_F(ShellProcess, TheExitReportIsLoggedInTextMode) {
  Ran missing = Run("/UP DIR", {"SYSVOLSH_DEVICE=" + dir_ + "\\absent.img", "LOGALL=" + dir_ + "\\run.log"});
  ASSERT_EQ(missing.exit_code, 702u);
  std::string log = ReadWholeFile(dir_ + "\\run.log");
  EXPECT_NE(log.find("\r\n[main()] Exiting With Non-Zero\r\n  Error Level: 702 - UNABLE_TO_OPEN_HARD_DRIVE - {internal}\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\n\n"), std::string::npos) << "every line end is CR LF";
}

TEST_F(ShellProcess, ADriveAnotherProgramWritesIsNotOpened) {
  std::string image = dir_ + "\\disk.img";
  WriteWholeFile(image, std::string(64 * 512, '\0'));
  // Another writer that lets others read: the shell must not write beside it.
  HANDLE held = ::CreateFileA(image.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Ran ran = Run("/UP DIR", {"SYSVOLSH_DEVICE=" + image, "LOGALL=NUL"});
  ::CloseHandle(held);
  EXPECT_EQ(ran.exit_code, 101u);
  EXPECT_EQ(ran.err, "\n[SYSVOLSH] *** Drive In Use ***\n   Drive: " + image +
                         "\n   Error: Another copy of SYSVOLSH or another program is using it.\n\n");
  // Once it is free the shell opens it (and finds no partition on the blank image).
  Ran free = Run("/UP DIR", {"SYSVOLSH_DEVICE=" + image, "LOGALL=NUL"});
  EXPECT_EQ(free.exit_code, 700u) << free.out << free.err;
}

}  // namespace
}  // namespace fixture
