/*
 * Finds block devices through sysfs, describes each with an identity, and opens one only while
 * that identity still holds. ReadDevice builds each description: sysfs first, then, under a
 * substitute root, the values of a simulated device in place of them. The list functions and
 * ReadBlockDevice all go through the sorted names of BlockNames, which keeps disk numbers in step
 * between them. DeviceHandle::Open reads the device afresh, compares it with the caller's copy and
 * then sets up a file descriptor, a SCSI target or both; Close undoes this.
 */
#include "platform/block_devices.h"

#include "platform/devices.h"
#include "platform/sg_io.h"
#include "platform/simulated_drive.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// The result ends in a slash, so callers append "sys" or "dev/" directly.
std::string RootFolder() {
  std::string root = SystemRoot();
  if (root.back() != '/') root += '/';
  return root;
}

bool IsSubstituteRoot() { return RootFolder() != "/"; }

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Trim(std::string s) {
  s = TrimRight(std::move(s));
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// realpath of path, only when it lies inside folder (a resolved path):
// sysfs is made of links, but none may lead out of it.
std::optional<std::string> ResolveInside(const std::string& path, const std::string& folder) {
  std::array<char, PATH_MAX> buffer;
  if (realpath(path.c_str(), buffer.data()) == nullptr) return std::nullopt;
  std::string resolved = buffer.data();
  // The slash is part of the comparison, so with folder "/sys" the path "/sys/block" passes while
  // "/sysx/block" does not, nor does "/sys" itself. An empty folder skips the test, which is how
  // the sysfs root itself gets resolved.
  if (!folder.empty() && resolved.compare(0, folder.size() + 1, folder + "/") != 0) return std::nullopt;
  return resolved;
}

// A sysfs attribute (a regular file, never a link), at most 4 KiB.
std::optional<std::string> ReadAttribute(const std::string& dir, const char* name) {
  int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 4096> buffer;
  ssize_t n = read(fd, buffer.data(), buffer.size());
  close(fd);
  if (n < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

bool IsFile(const std::string& dir, const char* name) {
  struct stat st;
  return lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "usb1", "usb12": the root hub of a USB bus.
bool IsUsbBusName(std::string_view part) {
  // The length test is needed because all_of is true for an empty range, which would let a bare
  // "usb" through. "usb12" passes, "1-1" does not.
  return part.size() > 3 && part.substr(0, 3) == "usb" &&
         std::all_of(part.begin() + 3, part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The serial number: the unit serial VPD page, the device's own attribute
// (NVMe and others), else that of the USB device the disk sits on.
std::string ReadSerial(const std::string& device, const std::string& sys) {
  if (auto page = ReadAttribute(device, "vpd_pg80"); page && page->size() > 4) {
    // The page has a four-byte header whose last byte is the length of the serial. The cast keeps
    // lengths above 127 from turning negative, and the minimum keeps the length within what was
    // read.
    size_t length = std::min<size_t>(static_cast<uint8_t>((*page)[3]), page->size() - 4);
    return Trim(page->substr(4, length));
  }
  if (auto serial = ReadAttribute(device, "serial")) return Trim(*serial);
  // Climbs one folder at a time and stops at the sysfs root. From ".../1-1/1-1:1.0/host2" it tries
  // "host2", then "1-1:1.0", then "1-1", where a USB device keeps idVendor and serial.
  for (std::string dir = device; dir.size() > sys.size(); dir.erase(dir.rfind('/'))) {
    if (IsFile(dir, "idVendor") && IsFile(dir, "serial")) return Trim(ReadAttribute(dir, "serial").value_or(""));
  }
  return {};
}

// Whatever cannot be read leaves its field empty or at its default; there is no error result.
void ReadSysfs(const std::string& name, BlockDevice& device) {
  std::string root = RootFolder();
  std::optional<std::string> sys = ResolveInside(root + "sys", {});
  if (!sys) return;
  // The entry is a link into the device tree, and its resolved path names the buses above the
  // disk. The USB test below relies on that.
  std::optional<std::string> entry = ResolveInside(root + "sys/block/" + name, *sys);
  if (!entry) return;
  if (auto dev = ReadAttribute(*entry, "dev")) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(dev->c_str(), "%u:%u", &major, &minor) == 2) {
      device.identity.major = major;
      device.identity.minor = minor;
    }
  }
  // sysfs counts in units of 512 bytes whatever the device's block size is, so "2880" means
  // 1474560 bytes.
  if (auto sectors = ReadAttribute(*entry, "size")) device.size = std::strtoull(sectors->c_str(), nullptr, 10) * 512;
  device.removable = TrimRight(ReadAttribute(*entry, "removable").value_or("")) == "1";
  // at stands on the slash before a path part and next on the one after it, or at the end. The
  // start is the slash right behind the sysfs root, so the root's own parts are not tested.
  for (size_t at = sys->size(); at < entry->size();) {
    size_t next = entry->find('/', at + 1);
    if (next == std::string::npos) next = entry->size();
    if (IsUsbBusName(std::string_view(*entry).substr(at + 1, next - at - 1))) device.usb = true;
    at = next;
  }
  if (std::optional<std::string> hardware = ResolveInside(*entry + "/device", *sys)) {
    device.identity.vendor = TrimRight(ReadAttribute(*hardware, "vendor").value_or(""));
    device.identity.model = TrimRight(ReadAttribute(*hardware, "model").value_or(""));
    device.revision = TrimRight(ReadAttribute(*hardware, "rev").value_or(
        ReadAttribute(*hardware, "firmware_rev").value_or("")));
    device.identity.serial = ReadSerial(*hardware, *sys);
  }
}

// A simulated device's own part: identity from its description, size from
// its image (a CD: the recorded blocks of a medium in the tray).
void ReadSimulation(BlockDevice& device) {
  std::optional<SimState> state = LoadDescription(DescriptionPath(device.path, device.kind), device.kind);
  if (state) {
    device.identity.vendor = state->vendor;
    device.identity.model = state->product;
    device.identity.serial = state->serial;
    device.revision = state->revision;
    device.removable = state->removable;
  }
  std::string image = device.kind == DeviceKind::kCdDrive ? device.path + ".disc" : device.path;
  struct stat st;
  // A CD drive without a description counts as empty, so its size is 0 even when a ".disc" file
  // exists.
  bool noMedium = device.kind == DeviceKind::kCdDrive && (!state || state->medium == SimMedium::kNone);
  device.size = !noMedium && lstat(image.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

std::vector<std::string> BlockNames() {
  std::vector<std::string> names;
  DIR* dir = opendir((RootFolder() + "sys/block").c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // readdir gives no fixed order, and the disk numbers follow from this one. It compares
  // characters, so "sdaa" comes before "sdb".
  std::sort(names.begin(), names.end());
  return names;
}

bool IsCdName(std::string_view name) { return name.substr(0, 2) == "sr"; }

bool ValidName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

BlockDevice ReadDevice(const std::string& name, int number) {
  BlockDevice device;
  device.name = name;
  device.kind = IsCdName(name) ? DeviceKind::kCdDrive : DeviceKind::kDisk;
  device.number = device.kind == DeviceKind::kDisk ? number : -1;
  device.path = RootFolder() + "dev/" + name;
  ReadSysfs(name, device);
  struct stat st;
  device.simulated = IsSubstituteRoot() && lstat(device.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (device.simulated) ReadSimulation(device);
  // Set last, because ReadSimulation may have replaced the size. For a CD drive it stays 0, so
  // that changing the disc does not make it another drive.
  device.identity.size = device.kind == DeviceKind::kCdDrive ? 0 : device.size;
  return device;
}

}  // namespace

bool IsExcludedDiskName(std::string_view name) {
  static constexpr std::string_view kPrefixes[] = {"loop", "ram", "zram", "sr", "fd", "md", "dm-"};
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [name](std::string_view p) { return name.substr(0, p.size()) == p; });
}

std::vector<BlockDevice> ListWholeDisks() {
  std::vector<BlockDevice> disks;
  for (const std::string& name : BlockNames()) {
    // The number is the count of disks accepted so far, so excluded names leave no gaps.
    if (!IsExcludedDiskName(name)) disks.push_back(ReadDevice(name, static_cast<int>(disks.size())));
  }
  return disks;
}

std::vector<BlockDevice> ListCdDrives() {
  std::vector<BlockDevice> drives;
  for (const std::string& name : BlockNames()) {
    if (IsCdName(name)) drives.push_back(ReadDevice(name, -1));
  }
  return drives;
}

std::optional<BlockDevice> ReadBlockDevice(std::string_view name) {
  if (!ValidName(name)) return std::nullopt;
  int number = 0;
  for (const std::string& other : BlockNames()) {
    // Counts the way ListWholeDisks does: with loop0, sda and sdb present, sdb gets 1 and loop0
    // gets -1.
    if (other == name) return ReadDevice(other, IsExcludedDiskName(other) ? -1 : number);
    if (!IsExcludedDiskName(other)) ++number;
  }
  return std::nullopt;
}

DeviceHandle::DeviceHandle(BlockDevice device, std::unique_ptr<ScsiTarget> target)
    : device_(std::move(device)), target_(std::move(target)) {}

DeviceHandle::~DeviceHandle() { Close(); }

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : device_(std::move(other.device_)), fd_(other.fd_), target_(std::move(other.target_)) {
  // Without this both handles would close the same descriptor.
  other.fd_ = -1;
}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    Close();
    device_ = std::move(other.device_);
    fd_ = other.fd_;
    target_ = std::move(other.target_);
    other.fd_ = -1;
  }
  return *this;
}

bool DeviceHandle::Open(const BlockDevice& device, Sharing sharing) {
  Close();
  std::optional<BlockDevice> now = ReadBlockDevice(device.name);
  // The name may by now belong to another device, so kind, simulation and identity must all match
  // the caller's copy before anything is opened.
  if (!now || now->kind != device.kind || now->simulated != device.simulated || now->identity != device.identity) {
    SetLastSystemError(ENODEV);
    return false;
  }
  if (device.simulated) {
    if (device.kind == DeviceKind::kDisk) {
      fd_ = OpenSimulationFile(device.path, O_RDWR);
      if (fd_ < 0) return false;
      struct stat st;
      // A simulated disk gets a SCSI target only when it has a description file. Without one it
      // still opens for reading and writing, and SendScsi answers ENOTTY.
      bool described = lstat(DescriptionPath(device.path, device.kind).c_str(), &st) == 0;
      if (described && (target_ = OpenSimulatedTarget(device.path, device.kind)) == nullptr) {
        Close();
        return false;
      }
    } else if ((target_ = OpenSimulatedTarget(device.path, device.kind)) == nullptr) {
      return false;
    }
    device_ = *now;
    return true;
  }
  // O_NONBLOCK: a CD drive opens without a medium.
  int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | (sharing == Sharing::kReadOnly ? O_EXCL : 0);
  fd_ = open(device.path.c_str(), flags);
  if (fd_ < 0) return SetLastErrorFromErrno(), false;
  struct stat st;
  // Checks the opened descriptor rather than the path, since the node may have changed after the
  // identity was read.
  if (fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode) ||
      st.st_rdev != makedev(device.identity.major, device.identity.minor)) {
    Close();
    // Set after Close, which may store an error of its own.
    SetLastSystemError(ENODEV);
    return false;
  }
  target_ = MakeSgIoTarget(fd_);
  device_ = *now;
  return true;
}

bool DeviceHandle::Close() {
  // The target was made on fd_, so it goes before the descriptor is closed.
  target_.reset();
  if (fd_ < 0) return true;
  int rc = close(fd_);
  // Cleared even when close fails: Linux has released the number by then, and a second close could
  // hit a file opened since.
  fd_ = -1;
  if (rc != 0) return SetLastErrorFromErrno(), false;
  return true;
}

unsigned DeviceHandle::SendScsi(ScsiRequest& request) {
  if (target_ == nullptr) return ENOTTY;
  return target_->Send(request);
}

}  // namespace platform
