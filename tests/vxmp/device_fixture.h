// Fixtures of the device-writer tests: a system root with substitute drives
// (image files in place of the drives, with the sysfs entries that describe
// them and their fault hooks), images of known bytes, and a package folder
// with a copy of the built vxmp whose image tool is the stand-in.
#pragma once

#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace vxmp_test {

constexpr size_t kDisketteBytes = 1474560;

// n bytes that differ from chunk to chunk and from one seed to another.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string bytes(n, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

// A system root (VXMP_SYSROOT) under folder: tmp/ for the single-instance
// lock, sys/block and dev.
class SubstituteRoot {
 public:
  explicit SubstituteRoot(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "sys/block");
    fs::create_directories(root_ / "dev");
  }
  const fs::path& Path() const { return root_; }

  // A drive of the floppy driver: sys/block/<name>/{dev, device/cmos} and an
  // image file dev/<name> of size zero bytes.
  void AddFloppy(const std::string& name, const std::string& number, const std::string& cmos = "4",
                 size_t size = kDisketteBytes) const {
    WriteFile("sys/block/" + name + "/dev", number + "\n");
    WriteFile("sys/block/" + name + "/device/cmos", cmos + "\n");
    WriteFile("dev/" + name, std::string(size, '\0'));
  }
  void SetFaults(const std::string& name, const std::string& hooks) const { WriteFile("dev/" + name + ".faults", hooks); }
  std::string Faults(const std::string& name) const { return ReadFile("dev/" + name + ".faults"); }
  std::string Drive(const std::string& name) const { return ReadFile("dev/" + name); }

  void WriteFile(const fs::path& relative, const std::string& content) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary | std::ios::trunc) << content;
  }
  std::string ReadFile(const fs::path& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path root_;
};

// A package folder of its own: a copy of the built vxmp, the stand-in as its
// imgforge, Version.txt, and the system root root/ beside them.
class DevicePackage : public TempFolder {
 public:
  DevicePackage() : root_(Path() / "root") {
    fs::copy_file(VXMP_BINARY, Path() / "vxmp");
    fs::copy_file(VXMP_STANDIN, Path() / "imgforge");
    Write("Version.txt", "OEM Version: A05\n");
  }
  const SubstituteRoot& Root() const { return root_; }
  // The stand-in writes file's bytes as the image for a run whose arguments
  // hold text (standin.cpp).
  void AddImage(const std::string& file, const std::string& content, const std::string& text) const {
    Write(file, content);
    std::string list = Read("standin.images");
    Write("standin.images", list + file + (text.empty() ? "" : " " + text) + "\n");
  }
  // The temporary images left in the package folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("~DP", 0) == 0) names.push_back(name);
    }
    return names;
  }
  ProgramRun Run(const std::string& script, const std::string& args = "", const std::string& env = "") const {
    return RunVxmp(script, "VXMP_SYSROOT=" + root_.Path().string() + " " + env, args, (Path() / "vxmp").string());
  }

 private:
  SubstituteRoot root_;
};

}  // namespace vxmp_test
