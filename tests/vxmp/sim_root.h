// A substitute system root with simulated drives, laid out as the kernel
// lays out sysfs: /sys/block/NAME links into /sys/devices on a USB or an ATA
// path, the entry's dev, size and removable, the SCSI device's vendor, model
// and rev, a USB device's serial; and the drives' files in /dev (see
// platform/simulated_drive.h). While it lives, $VXMP_SYSROOT names it.
#pragma once

#include "platform/simulated_drive.h"
#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vxmp_test {

struct SysfsDisk {
  bool usb = true;
  std::string dev = "8:16";  // device number
  uint64_t size = 0;          // the image's size, and sysfs "size" x 512
  bool removable = true;
  std::string vendor = "VORNSIM ", model = "FLASH DISK      ", rev = "1.00";  // padded as SCSI pads
  std::string serial = "SIM0001";    // the USB device's serial
  std::string description;           // dev/NAME.desc; empty: none
};

class SimRoot {
 public:
  SimRoot() : env_("VXMP_SYSROOT", folder_.Path().string()) {
    fs::create_directories(Root() / "sys/block");
    fs::create_directories(Root() / "dev");
    fs::create_directories(Root() / "tmp");
  }

  const fs::path& Root() const { return folder_.Path(); }
  fs::path Dev(const std::string& name) const { return Root() / "dev" / name; }

  // A CD drive srN on an ATA path, whose device file is description.
  void AddCdDrive(const std::string& name, const std::string& description, const std::string& dev = "11:0") {
    fs::path block = Entry(name, false);
    Write(block / "dev", dev + "\n");
    Write(block / "removable", "1\n");
    Write(block / "size", "0\n");
    Write(Dev(name), description);
  }

  // A whole disk with an image of disk.size bytes (sparse).
  void AddDisk(const std::string& name, const SysfsDisk& disk) {
    fs::path block = Entry(name, disk.usb);
    Write(block / "dev", disk.dev + "\n");
    Write(block / "removable", disk.removable ? "1\n" : "0\n");
    Write(block / "size", std::to_string(disk.size / 512) + "\n");
    fs::path scsi = block.parent_path().parent_path();
    Write(scsi / "vendor", disk.vendor + "\n");
    Write(scsi / "model", disk.model + "\n");
    Write(scsi / "rev", disk.rev + "\n");
    if (disk.usb) {
      fs::path usbDevice = scsi.parent_path().parent_path().parent_path().parent_path();
      Write(usbDevice / "serial", disk.serial + "\n");
      Write(usbDevice / "idVendor", "abcd\n");
    }
    if (!disk.description.empty()) Write(Dev(name + ".desc"), disk.description);
    std::ofstream(Dev(name), std::ios::binary).close();
    fs::resize_file(Dev(name), disk.size);
  }

  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The state a drive's description holds now.
  std::optional<platform::SimState> State(const std::string& name, platform::DeviceKind kind) const {
    std::string path = platform::DescriptionPath(Dev(name).string(), kind);
    return platform::ParseDescription(Read(path), kind);
  }
  std::vector<std::string> Log(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(Read(Dev(name + ".log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  // sys/block/NAME, a link to the entry under sys/devices: a USB mass
  // storage interface or an ATA port, then host, target, SCSI device, block.
  // Each drive has a port and a SCSI host of its own.
  fs::path Entry(const std::string& name, bool usb) {
    std::string port = std::to_string(++drives_), scsi = port + ":0:0:0";
    std::string bus = usb ? "pci0000:00/0000:00:14.0/usb1/1-" + port + "/1-" + port + ":1.0"
                          : "pci0000:00/0000:00:1f.2/ata" + port;
    fs::path device = fs::path("devices") / bus / ("host" + port) / ("target" + port + ":0:0") / scsi;
    fs::path block = Root() / "sys" / device / "block" / name;
    fs::create_directories(block);
    fs::create_directory_symlink("../..", block / "device");
    fs::create_directory_symlink(fs::path("..") / device / "block" / name, Root() / "sys/block" / name);
    return block;
  }

  TempFolder folder_;
  ScopedEnv env_;
  int drives_ = 0;
};

}  // namespace vxmp_test
