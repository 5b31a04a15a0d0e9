// Windows only: the questions the Win32 device units ask a drive or a drive
// letter, all through the call table (win32_api.h).
#pragma once

#include "platform/win32_api.h"

#include <winioctl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::win32 {

// "\\.\X:" of a drive letter.
std::string LetterPath(char letter);

// Opens a device path (CreateFileW, existing only); the handle is invalid,
// with the last error set, when that fails.
ApiHandle OpenDrive(const std::string& path, DWORD access, DWORD sharing, DWORD flags = 0);

// IOCTL_STORAGE_GET_DEVICE_NUMBER: the device type (FILE_DEVICE_DISK,
// FILE_DEVICE_CD_ROM, ...) and its number.
struct DriveNumber {
  DWORD type = 0;
  DWORD number = 0;
  bool operator==(const DriveNumber&) const = default;
};
std::optional<DriveNumber> QueryDriveNumber(HANDLE drive);

// IOCTL_STORAGE_QUERY_PROPERTY of a property's standard query into out;
// the bytes returned, or nothing when the drive does not answer.
std::optional<DWORD> QueryStorageProperty(HANDLE drive, STORAGE_PROPERTY_ID property, void* out, DWORD size);

// The letters A to Z of the logical-drive mask whose root "X:\" has the drive
// type (GetDriveTypeW: DRIVE_REMOVABLE, DRIVE_CDROM, ...).
std::vector<char> LettersOfType(UINT driveType);

// The numbers of the disks a volume lies on (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
// else IOCTL_STORAGE_GET_DEVICE_NUMBER); nothing when the volume says neither.
std::optional<std::vector<DWORD>> VolumeDisks(const std::string& volumePath);

}  // namespace platform::win32
