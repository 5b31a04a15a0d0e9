// Small fixtures of the vxmp tests: a temporary folder that becomes the
// working directory, files written into it, and a headless backend.
#pragma once

#include "ui/headless.h"
#include "ui/layer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vxmp_test {

namespace fs = std::filesystem;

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
  ui::HeadlessBackend backend_;
};

}  // namespace vxmp_test
