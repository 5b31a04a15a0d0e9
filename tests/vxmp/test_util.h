// Small fixtures of the vxmp tests: a temporary folder that becomes the
// working directory, files written into it, and a headless backend.
#pragma once

#include "ui/headless.h"
#include "ui/layer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>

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

// Runs a vxmp program (the built one unless program names another) with a
// script, the given extra environment ("NAME=value ...") and arguments. Each
// run has a system root of its own, whose /tmp holds the single-instance
// lock, so that runs in parallel do not meet; env may name another.
inline ProgramRun RunVxmp(const std::string& script, const std::string& env = "", const std::string& args = "",
                          const std::string& program = VXMP_BINARY) {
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
  return run;
}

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
