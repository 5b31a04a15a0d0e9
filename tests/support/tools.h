// Runs programs without a shell and checks partitions of disk images with the real FAT
// tools (dosfstools, mtools). Partition helpers take the image file and the partition's
// first sector; mtools is given the byte offset in its "image@@offset" form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] without a "/" is searched in PATH, then /usr/sbin, /sbin
  std::vector<std::string> env;   // the child's whole environment, "NAME=value"
  std::string cwd;                // "" = the caller's
  std::string stdinText;          // fed through a pipe that is closed afterwards
  std::function<bool(const std::string& out)> stdinWhen;  // none = feed stdinText at once; else once it holds
  int timeoutSeconds = 0;         // 0 = wait for ever; else the child is killed (SIGKILL)
  bool mergeOutput = false;       // standard error into `out`
};

struct ProcessResult {
  int exitCode = -1;  // 0..255 as the OS reports it; 256 + signal when killed
  bool timedOut = false;
  std::string out, err;
};

ProcessResult RunProcess(const ProcessOptions& options);

// A program kept waiting for its input while the test acts (a shell holding its drive at
// the prompt): Start returns once its output shows `ready` (false when it ended first or
// nothing came within the options' time-out, 60 s without one); Finish feeds `input`,
// closes its input and waits for its end. A child still running is killed with the object.
// The options' stdinText and stdinWhen are not used.
class HeldProcess {
 public:
  HeldProcess() = default;
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  ~HeldProcess();

  bool Start(const ProcessOptions& options, const std::string& ready);
  ProcessResult Finish(const std::string& input);

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int timeoutSeconds_ = 60;
  ProcessResult result_;
};

// A loop device over a file for the object's life (root only); detached with the object.
class LoopDevice {
 public:
  LoopDevice() = default;
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice();

  // Attaches it (with partitions: their nodes too, "/dev/loopNpK"); false with the tools'
  // words in *why.
  bool Attach(const std::string& file, bool partitions, std::string* why);
  const std::string& node() const { return node_; }

 private:
  std::string node_;
};

// A tmpfs of a few MiB mounted on a folder for the object's life (root only), that a test
// fills up: a sparse disk image inside it then takes no more data, and a loop device over
// the image accepts writes into the system's cache that it fails later on their way there.
class FullTmpfs {
 public:
  FullTmpfs() = default;
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;
  ~FullTmpfs();

  // Mounts it on `folder` (made when missing); false with mount's words in *why.
  bool Mount(const std::string& folder, unsigned megabytes, std::string* why);
  // Takes what is left of it with a file of its own, which Empty removes again.
  void FillUp() const;
  void Empty() const;
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};
// The lines of a terminal's output (a serial console) that contain `text`, without their
// line ends and terminal control sequences (ESC [ ... letter, ESC c).
std::vector<std::string> LinesWith(const std::string& output, const std::string& text);

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs a tool with the caller's environment plus MTOOLS_SKIP_CHECK=1 and `extraEnv`
// ("NAME=value" entries, overriding).
ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// "image@@byteoffset", the way mtools addresses a partition inside a disk image.
std::string MtoolsImage(const std::string& imagePath, uint32_t firstSector);

// `fsck.fat -n` on a copy of the partition. exitCode is 0 only for a clean check: a
// tool status of 0 with any line besides its banner and summary counts as 1.
ToolResult FsckPartition(const std::string& imagePath, uint32_t firstSector, uint32_t sectorCount);
// `mdir [args] -i image@@offset ::dosPath`.
ToolResult Mdir(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath = "\\",
                const std::vector<std::string>& args = {});
// The bytes of a partition file; throws std::runtime_error (with mcopy's text) if it fails.
std::string McopyOut(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath);
// Writes `data` as the partition file dosPath, overwriting one that exists.
ToolResult McopyIn(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath,
                   const std::string& data);
ToolResult Mmd(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath);

}  // namespace fixture
