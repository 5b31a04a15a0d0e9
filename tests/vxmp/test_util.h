// Small fixtures of the vxmp tests: a temporary folder that becomes the
// working directory, files written into it, a headless backend, an X server
// of a test's own, and the built program run in script mode on either
// backend.
#pragma once

#include "support/programs.h"
#include "support/requirements.h"
#include "ui/headless.h"
#include "ui/layer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxmp_test {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh folder for one test, made the working directory while it lives.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vxmp-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    old_ = fs::current_path();
    fs::current_path(path_);
  }
  ~TempFolder() {
    fs::current_path(old_);
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

  void Write(const fs::path& name, const std::string& content) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string Read(const fs::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const fs::path& name) const { return fs::exists(path_ / name); }

 private:
  fs::path path_;
  fs::path old_;
};

struct ProgramRun {
  int exitCode;
  std::string output;  // standard output and standard error
};

// The program under test: the built vxmp, or the one VXMP_UNDER_TEST names
// (the Windows build's vxmp.exe in the wine pass, run by TEST_EMULATOR), and
// the stand-in for its child programs of the same system.
inline const fixture::ProgramUnderTest& VxmpUnderTest() {
  static const fixture::ProgramUnderTest program("VXMP_UNDER_TEST", VXMP_BINARY);
  return program;
}
inline const fixture::ProgramUnderTest& StandinUnderTest() {
  static const fixture::ProgramUnderTest program("VXMP_STANDIN_UNDER_TEST", VXMP_STANDIN);
  return program;
}

// A program's file name as the program under test's system names it:
// "imgforge.exe" for a Windows program.
inline std::string ProgramName(const std::string& name) {
  return VxmpUnderTest().Emulated() ? name + ".exe" : name;
}

// The package folder of the build under test: the one its image tool lies in
// (the Windows build's in the wine pass).
inline std::string BuiltPackage() { return fixture::Imgforge().Folder(); }

// The words of a command line joined for the shell (no word holds a blank).
inline std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& word : argv) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The command that runs the copy of the program under test at path.
inline std::string CopyCommand(const fs::path& path) { return CommandText(VxmpUnderTest().CopyArgv(path.string())); }

// A path of the test's as the program under test shows it: a Windows
// program under wine sees the Linux root as drive Z:.
inline std::string ShownPath(const std::string& path) {
  if (!VxmpUnderTest().Emulated() || path.empty() || path[0] != '/') return path;
  std::string shown = "Z:" + path;
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
  return shown;
}

// The system's text for a file that is not there: the C library's for
// ENOENT, or for ERROR_FILE_NOT_FOUND as wine words it (Windows itself says
// "The system cannot find the file specified.").
inline std::string NoSuchFileText() {
  return VxmpUnderTest().Emulated() ? "File not found." : "No such file or directory";
}

// The program under test's output in its text mode (CR LF as LF).
inline std::string AsWritten(std::string output) {
  return VxmpUnderTest().Emulated() ? fixture::TextModeToLf(output) : output;
}

// Runs a vxmp program (the built one unless program names another) with a
// script, the given extra environment ("NAME=value ...", which may end in a
// command the program runs under) and arguments. Each run has a system root
// of its own, whose /tmp holds the single-instance lock, so that runs in
// parallel do not meet; env may name another. Headless unless env says
// otherwise; a script test uses ScriptTest::RunVxmp, which runs it on both
// backends.
inline ProgramRun RunVxmpScript(const std::string& script, const std::string& env, const std::string& args,
                                const std::string& program) {
  TempFolder folder;
  fs::permissions(folder.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  folder.Write("test.vxs", script);  // readable for a program that runs as another user
  fs::create_directories(folder.Path() / "root/tmp");
  std::string command = "env -u DISPLAY VXMP_SCRIPT=" + (folder.Path() / "test.vxs").string() +
                        " VXMP_SYSROOT=" + (folder.Path() / "root").string() + " " + env + " " + program + " " +
                        args + " 2>&1";
  ProgramRun run{-1, ""};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = AsWritten(run.output);
  return run;
}

// A program started in the background with its output in a file; ended
// (SIGTERM) with the object unless it has ended by itself.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const fs::path& output) : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits (generously) until the output holds text.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits until the program ends: its exit code, or -1 when it did not end
  // within timeout (or was killed).
  int WaitExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string Output() const {
    std::ifstream in(output_);
    return AsWritten(std::string(std::istreambuf_iterator<char>(in), {}));
  }

 private:
  fs::path output_;
  pid_t pid_ = -1;
};

// A script-mode run in the background, for a test that acts on the machine
// while the script runs (a drive unplugged while a dialog lists it): its
// output can be waited for as it comes. The run's folder and system root are
// as RunVxmpScript makes them; env is "NAME=value ..." and program the
// program's command, neither with blanks in a word.
class BackgroundScript {
 public:
  BackgroundScript(const std::string& script, const std::string& env, const std::string& program) {
    fs::permissions(folder_.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    folder_.Write("test.vxs", script);
    fs::create_directories(folder_.Path() / "root/tmp");
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "VXMP_SCRIPT=" + (folder_.Path() / "test.vxs").string(),
                                     "VXMP_SYSROOT=" + (folder_.Path() / "root").string()};
    std::istringstream words(env + " " + program);
    for (std::string word; words >> word;) argv.push_back(word);
    run_ = std::make_unique<Background>(argv, folder_.Path() / "output");
  }
  // Waits until the output holds text.
  bool WaitFor(const std::string& text) const { return run_->Started() && run_->WaitFor(text); }
  // Waits for the end: the exit code (-1 when it did not end in time) and
  // the whole output.
  ProgramRun Finish(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    int code = run_->WaitExit(timeout);
    return {code, run_->Output()};
  }

 private:
  TempFolder folder_;
  std::unique_ptr<Background> run_;
};

// An X server for one test: Xvfb on a display of its own (-displayfd picks a
// free one, where fixed numbers would collide between tests in parallel),
// with a screen large enough for the file chooser; ended with the object.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      why_ = "no pipe for Xvfb";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      why_ = "the wx backend runs under Xvfb, which is not installed (scripts/setup.sh installs it)";
    } else {
      ReadDisplay(fds[0]);
    }
    close(fds[0]);
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& Name() const { return name_; }  // ":N"; empty when it did not start
  const std::string& Why() const { return why_; }    // why not

 private:
  void ReadDisplay(int fd) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    if (number.empty()) {
      why_ = "Xvfb did not start";
    } else {
      name_ = ":" + number;
    }
  }

  pid_t pid_ = -1;
  std::string name_;
  std::string why_;
};

// Whether this build must run its wx tests (CI), rather than skip them when
// they cannot run.
#ifdef VXMP_REQUIRE_WX_TESTS
constexpr bool kRequireWxTests = true;
#else
constexpr bool kRequireWxTests = false;
#endif

enum class ScriptBackend { Headless, Wx };

// The environment of a vxmp on the wx backend under display: GTK kept off
// dconf and the accessibility bus (whose warnings would join the output),
// and no leak report of GTK's caches from a sanitizer build.
inline std::vector<std::string> WxEnvironment(const VirtualDisplay& display) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"VXMP_BACKEND=wx", "DISPLAY=" + display.Name(), "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0"};
}

// Starts the display of a wx test; returns why the test cannot run here
// (the build has no wx backend, or Xvfb did not start), else "".
inline std::string StartWxDisplay(std::unique_ptr<VirtualDisplay>& display) {
#ifdef VXMP_HAVE_WX
  display = std::make_unique<VirtualDisplay>();
  return display->Why();
#else
  (void)display;
  return "this vxmp was built without wxWidgets, so it has no wx backend";
#endif
}

// A script-mode test of the built program runs once per backend:
//   class MyFlowScript : public vxmp_test::ScriptTest {};
//   TEST_P(MyFlowScript, Something) { ProgramRun run = RunVxmp("press 1002\n..."); ... }
//   VXMP_ON_BOTH_BACKENDS(MyFlowScript);
// gives MyFlowScript.Something/headless and MyFlowScript.Something/wx. Both
// must meet the same expectations, so compare whole outputs: where the wx
// windows show something else than the headless backend, the wx run fails.
// The wx run gets an Xvfb of its own; without Xvfb or a wx build it is
// skipped with the reason, or fails where the build requires it
// (REQUIRE_WX_TESTS, as CI builds).
class ScriptTest : public ::testing::TestWithParam<ScriptBackend> {
 protected:
  void SetUp() override {
    if (GetParam() != ScriptBackend::Wx) return;
    std::string why = StartWxDisplay(display_);
    SKIP_UNLESS(why.empty(), kRequireWxTests, why);
  }

  // The environment that puts the program on this test's backend.
  std::vector<std::string> BackendEnvironment() const {
    if (GetParam() == ScriptBackend::Headless) return {"VXMP_BACKEND=headless"};
    return WxEnvironment(*display_);
  }

  // BackgroundScript on this test's backend.
  std::unique_ptr<BackgroundScript> StartVxmp(const std::string& script, const std::string& env,
                                              const std::string& program) const {
    std::string backend;
    for (const std::string& variable : BackendEnvironment()) backend += variable + " ";
    return std::make_unique<BackgroundScript>(script, backend + env, program);
  }

  // RunVxmpScript on this test's backend.
  ProgramRun RunVxmp(const std::string& script, const std::string& env = "", const std::string& args = "",
                     const std::string& program = CommandText(VxmpUnderTest().Argv({}))) const {
    std::string backend;
    for (const std::string& variable : BackendEnvironment()) backend += variable + " ";
    return RunVxmpScript(script, backend + env, args, program);
  }

 private:
  std::unique_ptr<VirtualDisplay> display_;
};

#define VXMP_ON_BOTH_BACKENDS(Suite)                                                                   \
  INSTANTIATE_TEST_SUITE_P(                                                                            \
      , Suite, ::testing::Values(vxmp_test::ScriptBackend::Headless, vxmp_test::ScriptBackend::Wx),    \
      [](const ::testing::TestParamInfo<vxmp_test::ScriptBackend>& info) {                             \
        return info.param == vxmp_test::ScriptBackend::Wx ? "wx" : "headless";                         \
      })

// True when the surface shows every opaque pixel of image (magenta is
// transparent), the image centred on it.
inline bool ShowsCentred(const ui::ImageSurface& surface, const ui::Image& image) {
  const ui::Image& px = surface.Pixels();
  int x0 = (px.width - image.width) / 2, y0 = (px.height - image.height) / 2;
  if (x0 < 0 || y0 < 0) return false;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.At(x, y) != ui::kMagenta && px.At(x0 + x, y0 + y) != image.At(x, y)) return false;
    }
  }
  return true;
}

// A headless backend installed for the test's thread (its UI thread).
class HeadlessFixture : public ::testing::Test {
 protected:
  HeadlessFixture() { ui::SetBackend(&backend_); }
  ~HeadlessFixture() override {
    ui::SetMainWindow(ui::kNoWindow);
    ui::SetBackend(nullptr);
  }
  std::vector<ui::HeadlessEvent> Boxes() const {
    std::vector<ui::HeadlessEvent> boxes;
    for (auto& e : backend_.Events()) {
      if (e.kind == ui::HeadlessEvent::Kind::Box) boxes.push_back(e);
    }
    return boxes;
  }
  // Runs dialog modally on the test's thread (the UI thread) while person
  // acts from another, as a person at the keyboard would. Whatever person
  // leaves open is closed after it returns, so a failed step cannot hang the
  // test. Returns the dialog's result.
  int RunWithPerson(ui::Dialog& dialog, const std::function<void()>& person) {
    auto over = std::make_shared<bool>(false);  // UI thread only
    std::thread thread([this, &person, over] {
      person();
      backend_.Post([over] {
        if (*over) return;
        auto open = ui::OpenDialogs();
        for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->EndDialog(-1);
      });
    });
    int result = dialog.DoModal();
    *over = true;
    thread.join();
    return result;
  }
  // From the person's thread: waits until a dialog of that template is on top
  // and takes input.
  bool WaitTop(int templateId) {
    return backend_.WaitFor([templateId] {
      ui::Dialog* top = ui::TopDialog();
      return top != nullptr && top->TemplateId() == templateId && top->IsWindowEnabled();
    }, std::chrono::seconds(10));
  }
  // The templates of the dialogs opened so far, in order.
  std::vector<int> Opened() const {
    std::vector<int> ids;
    for (auto& e : backend_.Events()) {
      if (e.kind == ui::HeadlessEvent::Kind::Open) ids.push_back(e.templateId);
    }
    return ids;
  }
  ui::HeadlessBackend backend_;
};

}  // namespace vxmp_test
