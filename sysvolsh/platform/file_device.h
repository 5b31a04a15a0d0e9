// Sector devices backed by a disk image file or a whole disk (a Linux block device, a
// Windows "\\.\PHYSICALDRIVE<n>").
#pragma once

#include <memory>
#include <string>

#include "platform/sector_device.h"

// Opens the file or device for reading and writing, kept to this process for as long as it
// is open (Linux: an exclusive lock, O_EXCL for a block device; Windows: CreateFileA sharing
// it for reading only); null with *error (the system's error code) on failure. A drive that
// another process holds is opened all the same and says so (DriveAccess), so that the caller
// can refuse it. An image file never grows: a write past its end fails (ENOSPC, on Windows
// ERROR_HANDLE_EOF).
std::unique_ptr<SectorDevice> OpenFileDevice(const std::string& path, int* error);

// Size in bytes of the file or device at path; false when it cannot be opened or queried.
// Windows opens the device with no access rights and takes its geometry: cylinders x tracks
// per cylinder x sectors per track x 512.
bool QueryDeviceSize(const std::string& path, uint64_t* bytes);
