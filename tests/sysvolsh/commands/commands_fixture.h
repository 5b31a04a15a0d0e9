// Shared set-up of the command tests: the built shell run on a fixture image, a drive root
// for local "C:\" paths, and checks of the image with the real FAT tools.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/shell_runner.h"
#include "support/tools.h"

namespace fixture {

constexpr uint32_t kFirstSector = 63;

// Words of a command line, split at blanks (quotes are the shell's business).
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Bytes that differ from position to position and from file to file.
inline std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 71 + i / 509) % 256);
  return data;
}

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    drive_root_ = (std::filesystem::path(run_.workDir()).parent_path() / "C").string();
    std::filesystem::create_directory(drive_root_);
    run_.SetDriveRoot(drive_root_);
    run_.SetEnv("LOGALL", "NUL");
  }

  void Use(const Fat16Volume& volume) {
    sectors_ = volume.TotalSectors();
    run_.SetImage(DiskImage::WithVolume(volume, 2, 0xDE, kFirstSector));
  }

  // One command on the shell's command line (quiet mount: only the command's own text).
  RunResult Run(const std::string& line, const std::string& input = "") {
    std::vector<std::string> args = {"/TDE"};
    for (const std::string& w : Words(line)) args.push_back(w);
    return run_.Run(args, input);
  }
  // An interactive session with its lines piped in.
  RunResult Session(const std::string& lines) { return run_.Run({"/TDE"}, lines); }

  // A file under the drive root ("PKG/A.EXE" is C:\PKG\A.EXE), parents created.
  std::string Local(const std::string& relative) const { return drive_root_ + "/" + relative; }
  void WriteLocal(const std::string& relative, const std::string& data) const {
    std::filesystem::path path(Local(relative));
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), data);
  }
  std::string Work(const std::string& name) const { return run_.workDir() + "/" + name; }

  std::string image() const { return run_.imagePath(); }
  // fsck.fat -n on the partition as it now stands.
  void ExpectFsckClean() const {
    ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  }
  std::string Mcopy(const std::string& dos_path) const { return McopyOut(image(), kFirstSector, dos_path); }
  // mdir's bare listing ("-b": one full path a line) of a folder, or "" when it fails.
  std::string MdirBare(const std::string& dos_path) const {
    ToolResult r = Mdir(image(), kFirstSector, dos_path, {"-b"});
    return r.exitCode == 0 ? r.output : "";
  }
  bool ExistsOnPartition(const std::string& dos_path) const {
    return Mdir(image(), kFirstSector, dos_path).exitCode == 0;
  }
  Fat16Volume OnDisk() const { return Fat16Volume::FromDisk(ReadBytes(image()), kFirstSector); }
  // The 32 bytes of a live entry, by 8.3 name ("" path = root). Fails the test when missing.
  std::vector<uint8_t> Entry(const std::string& dir, const std::string& name) const {
    Fat16Volume v = OnDisk();
    std::optional<size_t> slot = v.FindEntry(dir, name);
    if (!slot) {
      ADD_FAILURE() << "no entry " << name << " in " << dir;
      return std::vector<uint8_t>(32, 0);
    }
    size_t at = v.DirEntryOffset(dir, *slot);
    return std::vector<uint8_t>(v.bytes().begin() + at, v.bytes().begin() + at + 32);
  }

  ShellRunner run_;
  std::string drive_root_;
  uint32_t sectors_ = 0;
};

// The text a session printed for its n-th prompt line (0-based): from the end of the echoed
// line to the next prompt.
inline std::string SessionOutput(const std::string& out, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i <= n; ++i) {
    at = out.find("SYS:[", at);
    if (at == std::string::npos) return "<no prompt " + std::to_string(n) + ">";
    at = out.find('\n', at);
    if (at == std::string::npos) return "<no line " + std::to_string(n) + ">";
    ++at;
  }
  size_t end = out.find("SYS:[", at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace fixture
