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
