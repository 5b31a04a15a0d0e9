#include "platform/block_devices.h"

#include "platform/drive_queries.h"
#include "platform/floppy.h"
#include "platform/local_fs.h"
#include "platform/pass_through.h"
#include "platform/sysfs.h"
#include "platform/system.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace platform {

namespace win32 {

std::string LetterPath(char letter) { return std::string("\\\\.\\") + letter + ":"; }

ApiHandle OpenDrive(const std::string& path, DWORD access, DWORD sharing, DWORD flags) {
  return ApiHandle(TheApi().CreateFileW(WideText(path).c_str(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr));
}

std::optional<DriveNumber> QueryDriveNumber(HANDLE drive) {
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!TheApi().DeviceIoControl(drive, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                                nullptr) ||
      returned < sizeof number) {
    return std::nullopt;
  }
  return DriveNumber{number.DeviceType, number.DeviceNumber};
}

std::optional<DWORD> QueryStorageProperty(HANDLE drive, STORAGE_PROPERTY_ID property, void* out, DWORD size) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = property;
  query.QueryType = PropertyStandardQuery;
  DWORD returned = 0;
  if (!TheApi().DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out, size, &returned,
                                nullptr)) {
    return std::nullopt;
  }
  return returned;
}

std::vector<char> LettersOfType(UINT driveType) {
  std::vector<char> letters;
  DWORD mask = TheApi().GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if ((mask & (1u << (letter - 'A'))) == 0) continue;
    wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (TheApi().GetDriveTypeW(root) == driveType) letters.push_back(letter);
  }
  return letters;
}

std::optional<std::vector<DWORD>> VolumeDisks(const std::string& volumePath) {
  ApiHandle volume = OpenDrive(volumePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!volume.Valid()) return std::nullopt;
  // Room for a volume on a few disks; a larger span is not the system's.
  alignas(VOLUME_DISK_EXTENTS) std::array<char, sizeof(VOLUME_DISK_EXTENTS) + 15 * sizeof(DISK_EXTENT)> buffer{};
  DWORD returned = 0;
  if (TheApi().DeviceIoControl(volume.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    DWORD count = std::min<DWORD>(extents->NumberOfDiskExtents, 16);
    std::vector<DWORD> disks;
    for (DWORD i = 0; i < count; ++i) disks.push_back(extents->Extents[i].DiskNumber);
    if (!disks.empty()) return disks;
  }
  std::optional<DriveNumber> number = QueryDriveNumber(volume.Get());
  if (number && number->type == FILE_DEVICE_DISK) return std::vector<DWORD>{number->number};
  return std::nullopt;
}

}  // namespace win32

namespace {

using win32::ApiHandle;
using win32::TheApi;

constexpr std::string_view kPhysicalDrive = "PhysicalDrive";
constexpr uint8_t kBusTypeUsb = 7;  // BusTypeUsb

std::string TrimmedText(const char* base, DWORD offset, DWORD size) {
  if (offset == 0 || offset >= size) return {};
  std::string text(base + offset, strnlen(base + offset, size - offset));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// IOCTL_STORAGE_QUERY_PROPERTY (StorageDeviceProperty, PropertyStandardQuery):
// the descriptor's header for its size, then the whole descriptor.
bool ReadDescriptor(HANDLE drive, BlockDevice& device) {
  STORAGE_DESCRIPTOR_HEADER header{};
  if (!win32::QueryStorageProperty(drive, StorageDeviceProperty, &header, sizeof header) ||
      header.Size < sizeof(STORAGE_DEVICE_DESCRIPTOR) || header.Size > 65536) {
    return false;
  }
  std::vector<char> buffer(header.Size);
  std::optional<DWORD> returned = win32::QueryStorageProperty(drive, StorageDeviceProperty, buffer.data(), header.Size);
  if (!returned || *returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return false;
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
  DWORD size = std::min<DWORD>(*returned, header.Size);
  device.identity.vendor = TrimmedText(buffer.data(), descriptor->VendorIdOffset, size);
  device.identity.model = TrimmedText(buffer.data(), descriptor->ProductIdOffset, size);
  device.identity.serial = TrimmedText(buffer.data(), descriptor->SerialNumberOffset, size);
  device.revision = TrimmedText(buffer.data(), descriptor->ProductRevisionOffset, size);
  device.removable = descriptor->RemovableMedia != FALSE;
  device.usb = descriptor->BusType == kBusTypeUsb;
  return true;
}

// The medium's bytes by IOCTL_DISK_GET_DRIVE_GEOMETRY; 0 without a medium.
uint64_t GeometryBytes(HANDLE drive) {
  DISK_GEOMETRY geometry{};
  DWORD returned = 0;
  if (!TheApi().DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                                &returned, nullptr)) {
    return 0;
  }
  return static_cast<uint64_t>(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder * geometry.SectorsPerTrack *
         geometry.BytesPerSector;
}

// What a drive says about itself: number, descriptor, and for a disk the
// medium's size. The identity's device number is type and number; a drive
// letter's medium comes and goes, so its identity has no size.
BlockDevice ReadDrive(const std::string& name, const std::string& path, DeviceKind kind, bool letter) {
  BlockDevice device;
  device.kind = kind;
  device.name = name;
  device.path = path;
  ApiHandle drive = win32::OpenDrive(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!drive.Valid()) return device;
  if (std::optional<win32::DriveNumber> number = win32::QueryDriveNumber(drive.Get())) {
    device.identity.major = number->type;
    device.identity.minor = number->number;
    if (!letter) device.number = static_cast<int>(number->number);
  }
  ReadDescriptor(drive.Get(), device);
  if (kind == DeviceKind::kDisk) device.size = GeometryBytes(drive.Get());
  device.identity.size = letter ? 0 : device.size;
  return device;
}

std::optional<int> PhysicalDriveNumber(std::string_view name) {
  if (name.substr(0, kPhysicalDrive.size()) != kPhysicalDrive || name.size() == kPhysicalDrive.size()) {
    return std::nullopt;
  }
  std::string digits(name.substr(kPhysicalDrive.size()));
  if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::atoi(digits.c_str());
}

BlockDevice ReadPhysicalDrive(int number) {
  std::string name = std::string(kPhysicalDrive) + std::to_string(number);
  BlockDevice device = ReadDrive(name, "\\\\.\\" + name, DeviceKind::kDisk, false);
  device.number = number;
  return device;
}

// The disks of the device manager (SetupAPI), as the drives their
// interfaces open say, in number order.
std::vector<BlockDevice> SystemWholeDisks() {
  std::vector<BlockDevice> disks;
  HDEVINFO set = TheApi().SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return disks;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    if (!TheApi().SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, index, &entry)) break;
    DWORD size = 0;
    TheApi().SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || size > 65536) continue;
    std::vector<char> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!TheApi().SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, nullptr)) continue;
    ApiHandle drive = win32::OpenDrive(Utf8Text(detail->DevicePath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::optional<win32::DriveNumber> number = drive.Valid() ? win32::QueryDriveNumber(drive.Get()) : std::nullopt;
    // Without a number no "\\.\PhysicalDrive%d" reaches it.
    if (number && number->type == FILE_DEVICE_DISK) disks.push_back(ReadPhysicalDrive(static_cast<int>(number->number)));
  }
  TheApi().SetupDiDestroyDeviceInfoList(set);
  std::sort(disks.begin(), disks.end(), [](const BlockDevice& a, const BlockDevice& b) { return a.number < b.number; });
  return disks;
}

BlockDevice ReadLetter(char letter, DeviceKind kind) {
  return ReadDrive(std::string(1, letter) + ":", win32::LetterPath(letter), kind, true);
}

bool TakesDiskettes(char letter) {
  ApiHandle drive = win32::OpenDrive(win32::LetterPath(letter), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!drive.Valid()) return false;
  std::array<DISK_GEOMETRY, 30> types{};  // 720 bytes
  DWORD returned = 0;
  if (!TheApi().DeviceIoControl(drive.Get(), IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, types.data(),
                                static_cast<DWORD>(sizeof types), &returned, nullptr)) {
    return false;
  }
  size_t count = std::min<size_t>(returned / sizeof(DISK_GEOMETRY), types.size());
  return std::any_of(types.begin(), types.begin() + static_cast<ptrdiff_t>(count),
                     [](const DISK_GEOMETRY& g) { return g.MediaType == F3_1Pt44_512; });
}

bool IsLetterName(std::string_view name) {
  return name.size() == 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z';
}

}  // namespace

std::vector<BlockDevice> ListWholeDisks() { return IsSubstituteRoot() ? SysfsWholeDisks() : SystemWholeDisks(); }

std::vector<BlockDevice> ListCdDrives() {
  if (IsSubstituteRoot()) return SysfsCdDrives();
  std::vector<BlockDevice> drives;
  for (char letter : win32::LettersOfType(DRIVE_CDROM)) drives.push_back(ReadLetter(letter, DeviceKind::kCdDrive));
  return drives;
}

std::vector<std::string> ListFloppyDrives() {
  if (IsSubstituteRoot()) return SysfsFloppyDrives();
  std::vector<std::string> drives;
  for (char letter : win32::LettersOfType(DRIVE_REMOVABLE)) {
    if (TakesDiskettes(letter)) drives.push_back(std::string(1, letter) + ":");
  }
  return drives;
}

std::optional<BlockDevice> ReadBlockDevice(std::string_view name) {
  if (IsSubstituteRoot()) return SysfsBlockDevice(name);
  if (std::optional<int> number = PhysicalDriveNumber(name)) {
    BlockDevice disk = ReadPhysicalDrive(*number);
    if (disk.identity.major == 0) return std::nullopt;  // no such drive
    return disk;
  }
  if (!IsLetterName(name)) return std::nullopt;
  wchar_t root[] = {static_cast<wchar_t>(name[0]), L':', L'\\', L'\0'};
  UINT type = TheApi().GetDriveTypeW(root);
  if (type != DRIVE_CDROM && type != DRIVE_REMOVABLE && type != DRIVE_FIXED) return std::nullopt;
  return ReadLetter(name[0], type == DRIVE_CDROM ? DeviceKind::kCdDrive : DeviceKind::kDisk);
}

DeviceHandle::DeviceHandle(BlockDevice device, std::unique_ptr<ScsiTarget> target)
    : device_(std::move(device)), target_(std::move(target)) {}

DeviceHandle::~DeviceHandle() { Close(); }

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : device_(std::move(other.device_)), handle_(std::exchange(other.handle_, nullptr)),
      target_(std::move(other.target_)) {}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    Close();
    device_ = std::move(other.device_);
    handle_ = std::exchange(other.handle_, nullptr);
    target_ = std::move(other.target_);
  }
  return *this;
}

bool DeviceHandle::Open(const BlockDevice& device, Sharing sharing) {
  Close();
  std::optional<BlockDevice> now = ReadBlockDevice(device.name);
  if (!now || now->kind != device.kind || now->simulated != device.simulated || now->identity != device.identity) {
    SetLastSystemError(kErrorNoDevice);
    return false;
  }
  device_ = *now;
  if (device.simulated) {
    if (device.kind == DeviceKind::kDisk) {
      LocalFile image;
      if (!image.Open(device.path, LocalFile::kRead | LocalFile::kWrite | LocalFile::kOwnOnly)) return false;
      handle_ = image.Release();
    }
    if (!OpenSimulatedSide(device, target_)) {
      unsigned error = GetLastSystemError();
      Close();
      SetLastSystemError(error);
      return false;
    }
    return true;
  }
  DWORD share = sharing == Sharing::kReadOnly ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A disk is written and read back past the system's cache.
  DWORD flags = device.kind == DeviceKind::kDisk ? FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH : 0;
  ApiHandle drive = win32::OpenDrive(device.path, GENERIC_READ | GENERIC_WRITE, share, flags);
  if (!drive.Valid()) return false;
  std::optional<win32::DriveNumber> number = win32::QueryDriveNumber(drive.Get());
  if (device.identity.major != 0 &&
      (!number || number->type != device.identity.major || number->number != device.identity.minor)) {
    SetLastSystemError(kErrorNoDevice);  // another drive answers at that name now
    return false;
  }
  handle_ = drive.Release();
  target_ = MakePassThroughTarget(handle_);
  return true;
}

bool DeviceHandle::Close() {
  target_.reset();
  if (handle_ == nullptr) return true;
  HANDLE handle = std::exchange(handle_, nullptr);
  return (device_.simulated ? CloseHandle(handle) : TheApi().CloseHandle(handle)) != FALSE;
}

unsigned DeviceHandle::SendScsi(ScsiRequest& request) {
  if (target_ == nullptr) return kErrorNotSupported;
  return target_->Send(request);
}

}  // namespace platform
