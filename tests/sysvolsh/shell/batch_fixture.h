// Runs the built shell on a small utility partition with batch files in its work folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/shell_runner.h"

namespace fixture {

// The partition every batch test mounts: \DIAGS (a directory), \README.TXT and two .TMP
// files in the root, on slot 2 with type 0xDE.
inline Fat16Volume BatchTestVolume() {
  Fat16Volume volume;
  volume.AddDirectory("\\DIAGS");
  volume.AddFile("\\DIAGS\\VORNDIAG.INI", "[Version]\r\n");
  volume.AddFile("\\README.TXT", "readme\r\n");
  volume.AddFile("\\A.TMP", "a");
  volume.AddFile("\\B.TMP", "b");
  return volume;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = BatchTestVolume();
    runner_.SetImage(DiskImage::WithVolume(volume_));
  }

  // Batch files by name; lines are joined with "\n" (each gets one).
  void WriteBatch(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    runner_.WriteWorkFile(name, text);
  }
  void WriteBatches(const std::map<std::string, std::vector<std::string>>& files) {
    for (const auto& [name, lines] : files) WriteBatch(name, lines);
  }

  // `sysvolsh /TDE words...`; the exit code as the OS reports it (modulo 256).
  RunResult Shell(const std::vector<std::string>& words, const std::string& input = "") {
    std::vector<std::string> args = {"/TDE"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult result = runner_.Run(args, input);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  static constexpr uint32_t kFirstSector = 63;
  Fat16Volume volume_;
  ShellRunner runner_;
};

// Whether console text holds (or lacks) a piece, showing the text when it does not.
inline ::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing \"" << part << "\" in:\n" << text;
}
inline ::testing::AssertionResult Lacks(const std::string& text, const std::string& part) {
  if (text.find(part) == std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "unexpected \"" << part << "\" in:\n" << text;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace fixture
