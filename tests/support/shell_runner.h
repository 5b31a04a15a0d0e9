// Starts the built sysvolsh in a temporary folder of its own: its own XDG_RUNTIME_DIR
// (so parallel runs do not share the single-instance lock), a working directory work/,
// and the disk image named through SYSVOLSH_DEVICE.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/programs.h"
#include "support/tools.h"

namespace fixture {

struct RunResult {
  int exitCode = -1;  // 0..255 as the OS reports it; 256 + signal when killed
  bool timedOut = false;
  std::string out, err;
  std::string log;  // work/sysvolsh.log after the run, "" if none
};

class ShellRunner {
 public:
  ShellRunner();
  ShellRunner(const ShellRunner&) = delete;
  ShellRunner& operator=(const ShellRunner&) = delete;

  // Saves the image as imagePath() and names it in SYSVOLSH_DEVICE.
  void SetImage(const DiskImage& image);
  void SetDevicePath(const std::string& path);
  // The child's environment is XDG_RUNTIME_DIR, PATH, SYSVOLSH_DEVICE (when set) and
  // these; UnsetEnv also removes any of those three.
  void SetEnv(const std::string& name, const std::string& value);
  // The folder that stands for drive C: in local paths: DRIVE_ROOT for the Linux shell, a
  // drive of the wine prefix for the Windows one (fixture::WineDrive).
  void SetDriveRoot(const std::string& folder);
  void UnsetEnv(const std::string& name);
  void WriteWorkFile(const std::string& name, const std::string& data);

  // Runs the shell under test (fixture::Sysvolsh()) with cwd = workDir(), stdin fed from
  // stdinText (then closed). A child still running after timeoutSeconds is killed and the
  // result says timedOut. The log of a Windows shell, written in text mode, comes back
  // with LF line ends.
  RunResult Run(const std::vector<std::string>& args, const std::string& stdinText = "",
                int timeoutSeconds = 60);
  // The same for another program (the runner's own tests use stand-ins).
  RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& stdinText = "", int timeoutSeconds = 60);

  std::string imagePath() const { return dir_.File("disk.img"); }
  std::string workDir() const { return dir_.File("work"); }
  std::string runtimeDir() const { return dir_.File("run"); }
  std::vector<uint8_t> ReadImage() const { return ReadBytes(imagePath()); }

 private:
  ProcessOptions Prepare(const std::string& stdinText, int timeoutSeconds) const;
  RunResult Finish(ProcessResult run, bool textModeLog) const;

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<WineDrive> drive_;
};

}  // namespace fixture
