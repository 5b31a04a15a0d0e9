// Fixtures of the device-writer tests: substitute drives in a simulated
// system root (sim_root.h) with their fault hooks, images of known bytes,
// and a package folder with a copy of the built vxmp whose image tool is the
// stand-in.
#pragma once

#include "sim_root.h"
#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>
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

// A drive of the floppy driver in a substitute root: sys/block/<name> with
// its dev and device/cmos, and an image file of size zero bytes as dev/<name>.
inline void AddFloppy(const SimRoot& root, const std::string& name, const std::string& number,
                      const std::string& cmos = "4", size_t size = kDisketteBytes) {
  root.Write(root.Root() / "sys/block" / name / "dev", number + "\n");
  root.Write(root.Root() / "sys/block" / name / "device/cmos", cmos + "\n");
  root.Write(root.Dev(name), std::string(size, '\0'));
}

// A USB flash drive of size bytes for a substitute root: sysfs on a USB path
// and a description that makes it answer SCSI commands; extra goes into the
// description.
inline SysfsDisk FlashDrive(uint64_t size, const std::string& serial = "SIM0001", const std::string& dev = "8:16",
                            const std::string& extra = "") {
  SysfsDisk disk;
  disk.size = size;
  disk.dev = dev;
  disk.serial = serial;
  disk.description = "vendor = VORNSIM\nproduct = FLASH DISK\nrevision = 1.00\nserial = " + serial +
                     "\nremovable = yes\nmedium = present\n" + extra;
  return disk;
}

// A USB flash drive sdb and a floppy drive fd0: the USB and diskette flows
// then open their dialogs instead of saying that there is no drive.
inline void AddDriveForEachFlow(SimRoot& root) {
  root.AddDisk("sdb", FlashDrive(16000000));
  AddFloppy(root, "fd0", "2:0");
}

// The fault hooks of a substitute drive (platform/rawdevice.h).
inline void SetFaults(const SimRoot& root, const std::string& name, const std::string& hooks) {
  root.Write(root.Dev(name + ".faults"), hooks);
}

// The "BOX ..." lines of a script-mode run's output.
inline std::vector<std::string> OutputBoxes(const std::string& output) {
  std::vector<std::string> boxes;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("BOX ", 0) == 0) boxes.push_back(line);
  }
  return boxes;
}

// A package folder of its own: a copy of the built vxmp, the stand-in as its
// imgforge and Version.txt; its runs see the substitute root Root().
class DevicePackage : public TempFolder {
 public:
  DevicePackage() {
    fs::copy_file(VxmpUnderTest().Path(), Path() / ProgramName("vxmp"));
    fs::copy_file(StandinUnderTest().Path(), Path() / ProgramName("imgforge"));
    Write("Version.txt", "OEM Version: A05\n");
  }
  SimRoot& Root() { return root_; }
  const SimRoot& Root() const { return root_; }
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
  // This package's copy of the program, and its environment: the substitute
  // system root and env.
  std::string Program() const { return CopyCommand(Path() / ProgramName("vxmp")); }
  std::string Environment(const std::string& env = "") const {
    return "VXMP_SYSROOT=" + root_.Root().string() + " " + env;
  }

 private:
  SimRoot root_;
};

}  // namespace vxmp_test
