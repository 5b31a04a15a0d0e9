#include "platform/sysfs.h"

#include "platform/devices.h"
#include "platform/local_fs.h"
#include "platform/simulated_drive.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

std::string RootFolder() {
  std::string root = SystemRoot();
  if (root.back() != '/' && root.back() != '\\') root += '/';
  return root;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Trim(std::string s) {
  s = TrimRight(std::move(s));
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// The path with its links resolved, only when it lies inside folder (a
// resolved path): sysfs is made of links, but none may lead out of it.
std::optional<std::string> ResolveInside(const std::string& path, const std::string& folder) {
  std::optional<std::string> resolved = ResolvedPath(path);
  if (!resolved) return std::nullopt;
  if (!folder.empty() && resolved->compare(0, folder.size() + 1, folder + "/") != 0) return std::nullopt;
  return resolved;
}

// A sysfs attribute (a regular file, never a link), at most 4 KiB.
std::optional<std::string> ReadAttribute(const std::string& dir, const char* name) {
  LocalFile file;
  if (!file.Open(dir + "/" + name, LocalFile::kRead | LocalFile::kNoFollow)) return std::nullopt;
  std::array<char, 4096> buffer;
  std::optional<size_t> n = file.ReadAt(0, buffer);
  if (!n) return std::nullopt;
  return std::string(buffer.data(), *n);
}

bool IsFile(const std::string& dir, const char* name) { return EntryOf(dir + "/" + name).kind == EntryKind::kFile; }

// "usb1", "usb12": the root hub of a USB bus.
bool IsUsbBusName(std::string_view part) {
  return part.size() > 3 && part.substr(0, 3) == "usb" &&
         std::all_of(part.begin() + 3, part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The serial number: the unit serial VPD page, the device's own attribute
// (NVMe and others), else that of the USB device the disk sits on.
std::string ReadSerial(const std::string& device, const std::string& sys) {
  if (auto page = ReadAttribute(device, "vpd_pg80"); page && page->size() > 4) {
    size_t length = std::min<size_t>(static_cast<uint8_t>((*page)[3]), page->size() - 4);
    return Trim(page->substr(4, length));
  }
  if (auto serial = ReadAttribute(device, "serial")) return Trim(*serial);
  for (std::string dir = device; dir.size() > sys.size(); dir.erase(dir.rfind('/'))) {
    if (IsFile(dir, "idVendor") && IsFile(dir, "serial")) return Trim(ReadAttribute(dir, "serial").value_or(""));
  }
  return {};
}

void ReadSysfs(const std::string& name, BlockDevice& device) {
  std::string root = RootFolder();
  std::optional<std::string> sys = ResolveInside(root + "sys", {});
  if (!sys) return;
  std::optional<std::string> entry = ResolveInside(root + "sys/block/" + name, *sys);
  if (!entry) return;
  if (auto dev = ReadAttribute(*entry, "dev")) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(dev->c_str(), "%u:%u", &major, &minor) == 2) {
      device.identity.major = major;
      device.identity.minor = minor;
    }
  }
  if (auto sectors = ReadAttribute(*entry, "size")) device.size = std::strtoull(sectors->c_str(), nullptr, 10) * 512;
  device.removable = TrimRight(ReadAttribute(*entry, "removable").value_or("")) == "1";
  for (size_t at = sys->size(); at < entry->size();) {
    size_t next = entry->find('/', at + 1);
    if (next == std::string::npos) next = entry->size();
    if (IsUsbBusName(std::string_view(*entry).substr(at + 1, next - at - 1))) device.usb = true;
    at = next;
  }
  if (std::optional<std::string> hardware = ResolveInside(*entry + "/device", *sys)) {
    device.identity.vendor = TrimRight(ReadAttribute(*hardware, "vendor").value_or(""));
    device.identity.model = TrimRight(ReadAttribute(*hardware, "model").value_or(""));
    device.revision =
        TrimRight(ReadAttribute(*hardware, "rev").value_or(ReadAttribute(*hardware, "firmware_rev").value_or("")));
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
  Entry image = EntryOf(device.kind == DeviceKind::kCdDrive ? device.path + ".disc" : device.path);
  bool noMedium = device.kind == DeviceKind::kCdDrive && (!state || state->medium == SimMedium::kNone);
  device.size = !noMedium && image.kind == EntryKind::kFile ? image.size : 0;
}

std::vector<std::string> BlockNames() {
  std::vector<std::string> names;
  for (std::string& name : FolderNames(RootFolder() + "sys/block")) {
    if (name[0] != '.') names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsCdName(std::string_view name) { return name.substr(0, 2) == "sr"; }

bool ValidName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

BlockDevice ReadDevice(const std::string& name, int number) {
  BlockDevice device;
  device.name = name;
  device.kind = IsCdName(name) ? DeviceKind::kCdDrive : DeviceKind::kDisk;
  device.number = device.kind == DeviceKind::kDisk ? number : -1;
  device.path = RootFolder() + "dev/" + name;
  ReadSysfs(name, device);
  device.simulated = IsSubstituteRoot() && EntryOf(device.path).kind == EntryKind::kFile;
  if (device.simulated) ReadSimulation(device);
  device.identity.size = device.kind == DeviceKind::kCdDrive ? 0 : device.size;
  return device;
}

// ---- what uses a disk ----

// mountinfo writes blanks, tabs, line feeds and backslashes of a path as
// three-digit octal escapes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// True when folder is path or one of the folders above it.
bool Holds(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string BlockFolder(const std::string& disk) { return UnderSystemRoot("sys/block/" + disk); }

bool IsSwap(const std::string& name) {
  std::istringstream in(ReadTextFile(UnderSystemRoot("proc/swaps")).value_or(""));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::string path = line.substr(0, line.find_first_of(" \t"));
    if (path.substr(path.rfind('/') + 1) == name) return true;
  }
  return false;
}

}  // namespace

std::string UnderSystemRoot(const std::string& relative) { return RootFolder() + relative; }

bool IsSubstituteRoot() { return RootFolder() != "/"; }

std::optional<std::string> ReadTextFile(const std::string& path) {
  LocalFile file;
  if (!file.Open(path, LocalFile::kRead | LocalFile::kNoFollow)) return std::nullopt;
  return file.ReadAll();
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::optional<std::string> text = ReadTextFile(path);
  if (!text || text->empty()) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool IsExcludedDiskName(std::string_view name) {
  static constexpr std::string_view kPrefixes[] = {"loop", "ram", "zram", "sr", "fd", "md", "dm-"};
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [name](std::string_view p) { return name.substr(0, p.size()) == p; });
}

std::vector<BlockDevice> SysfsWholeDisks() {
  std::vector<BlockDevice> disks;
  for (const std::string& name : BlockNames()) {
    if (!IsExcludedDiskName(name)) disks.push_back(ReadDevice(name, static_cast<int>(disks.size())));
  }
  return disks;
}

std::vector<BlockDevice> SysfsCdDrives() {
  std::vector<BlockDevice> drives;
  for (const std::string& name : BlockNames()) {
    if (IsCdName(name)) drives.push_back(ReadDevice(name, -1));
  }
  return drives;
}

std::optional<BlockDevice> SysfsBlockDevice(std::string_view name) {
  if (!ValidName(name)) return std::nullopt;
  int number = 0;
  for (const std::string& other : BlockNames()) {
    if (other == name) return ReadDevice(other, IsExcludedDiskName(other) ? -1 : number);
    if (!IsExcludedDiskName(other)) ++number;
  }
  return std::nullopt;
}

std::vector<std::string> SysfsFloppyDrives() {
  std::vector<std::string> drives;
  std::string block = UnderSystemRoot("sys/block");
  for (const std::string& name : FolderNames(block)) {
    if (name.size() < 3 || name.compare(0, 2, "fd") != 0) continue;
    std::optional<std::string> cmos = ReadFirstLine(block + "/" + name + "/device/cmos");
    if (cmos && (*cmos == "4" || *cmos == "5" || *cmos == "6")) drives.push_back(name);
  }
  std::sort(drives.begin(), drives.end());
  return drives;
}

std::vector<std::string> DiskPartitions(const std::string& disk) {
  std::vector<std::pair<long, std::string>> found;
  for (const std::string& name : FolderNames(BlockFolder(disk))) {
    if (name.compare(0, disk.size(), disk) != 0 || name == disk) continue;
    std::optional<std::string> number = ReadFirstLine(BlockFolder(disk) + "/" + name + "/partition");
    if (number) found.push_back({std::atol(number->c_str()), name});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(name);
  return names;
}

std::vector<std::string> DiskDeviceNumbers(const std::string& disk) {
  std::vector<std::string> numbers;
  if (std::optional<std::string> own = ReadFirstLine(BlockFolder(disk) + "/dev")) numbers.push_back(*own);
  for (const std::string& part : DiskPartitions(disk)) {
    if (std::optional<std::string> n = ReadFirstLine(BlockFolder(disk) + "/" + part + "/dev")) numbers.push_back(*n);
  }
  return numbers;
}

std::vector<MountEntry> ReadMountTable() {
  std::vector<MountEntry> mounts;
  std::istringstream in(ReadTextFile(UnderSystemRoot("proc/self/mountinfo")).value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point) mounts.push_back({device, Unescape(point)});
  }
  return mounts;
}

bool SysfsDiskHeld(const std::string& disk, const std::string& workingDirectory) {
  std::vector<std::string> names = DiskPartitions(disk);
  names.push_back(disk);
  for (const std::string& name : names) {
    std::string folder = name == disk ? BlockFolder(disk) : BlockFolder(disk) + "/" + name;
    if (!FolderNames(folder + "/holders").empty() || IsSwap(name)) return true;
  }
  std::vector<std::string> numbers = DiskDeviceNumbers(disk);
  for (const MountEntry& mount : ReadMountTable()) {
    if (std::find(numbers.begin(), numbers.end(), mount.device) == numbers.end()) continue;
    if (Holds(mount.point, workingDirectory)) return true;  // "/" holds everything
  }
  return false;
}

bool OpenSimulatedSide(const BlockDevice& device, std::unique_ptr<ScsiTarget>& target) {
  target.reset();
  if (device.kind == DeviceKind::kDisk && EntryOf(DescriptionPath(device.path, device.kind)).kind == EntryKind::kMissing) {
    return true;
  }
  target = OpenSimulatedTarget(device.path, device.kind);
  return target != nullptr;
}

}  // namespace platform
