// What the device flows' tests through the platform seam share: a headless
// backend, a working folder and a Windows of their own with the system's own
// disk, an image tool that makes an image of known bytes, and the flow's
// success box.
#pragma once

#include "ui/headless/headless.h"
#include "ui/layer.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "fake_system.h"
#include "working_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fake {

// n bytes that differ from sector to sector.
inline std::string Pattern(size_t n, unsigned step) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * step + i / 512);
  return bytes;
}

// The -i path of the image tool's command line: -i".\~DPxxxx.TMP".
inline std::string ImagePath(const std::wstring& line) {
  size_t at = line.find(L"-i\"");
  if (at == std::wstring::npos) return {};
  size_t end = line.find(L'"', at + 3);
  return std::string(line.begin() + static_cast<ptrdiff_t>(at + 3), line.begin() + static_cast<ptrdiff_t>(end));
}

// Disk 0 holds the Windows folder (C:) and the tests' folder (wine's Z:).
inline void AddSystemDisk(System& system) {
  for (char letter : {'C', 'Z'}) {
    system.AddLetter(letter, DRIVE_FIXED);
    Drive volume;
    volume.name = std::string(1, letter) + ":";
    volume.path = std::wstring(L"\\\\.\\") + static_cast<wchar_t>(letter) + L":";
    volume.extents = std::vector<DWORD>{0};
    system.AddDrive(volume);
  }
}

// The image tool writes image to its -i path and ends with 0.
inline void MakeImagesOf(System& system, const std::string& image) {
  system.OnProcessStart([image](const ProcessStart& start) -> std::optional<DWORD> {
    std::ofstream(ImagePath(start.commandLine), std::ios::binary) << image;
    return 0;
  });
}

class FlowTest : public ::testing::Test {
 protected:
  explicit FlowTest(const std::string& folder) : folder_(folder) {
    ui::SetBackend(&backend_);
    AddSystemDisk(system_);
  }
  ~FlowTest() override {
    ui::SetMainWindow(ui::kNoWindow);
    ui::SetBackend(nullptr);
  }
  // Whether the flow showed its success box.
  bool ShowedSuccess() const {
    for (const ui::HeadlessEvent& e : backend_.Events()) {
      if (e.kind == ui::HeadlessEvent::Kind::Box && e.caption == "Success!") return true;
    }
    return false;
  }

  WorkingFolder folder_;
  ui::HeadlessBackend backend_;
  System system_;
};

}  // namespace fake
