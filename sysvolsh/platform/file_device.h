// Sector devices backed by a disk image file or a block device.
#pragma once

#include <memory>
#include <string>

#include "platform/sector_device.h"

// Opens the file or device for reading and writing, with an exclusive lock on it for as
// long as it is open; null with *error on failure. A drive whose lock another process holds
// is opened all the same and says so (DriveAccess), so that the caller can refuse it. An
// image file never grows: a write past its end fails with ENOSPC.
std::unique_ptr<SectorDevice> OpenFileDevice(const std::string& path, int* error);

// Size in bytes of the file or device at path; false when it cannot be opened or queried.
bool QueryDeviceSize(const std::string& path, uint64_t* bytes);
