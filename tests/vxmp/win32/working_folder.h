// A fresh folder of a test's own as the working directory while it lives
// (the image tool's image, the debug log and the temporary files go there).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace fake {

class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& name)
      : old_(std::filesystem::current_path()),
        path_(std::filesystem::temp_directory_path() / (name + "." + std::to_string(GetCurrentProcessId()))) {
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~WorkingFolder() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path old_, path_;
};

}  // namespace fake
