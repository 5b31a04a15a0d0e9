// A sector device that passes every transfer to the device it wraps, except the reads and
// writes a test chose to fail. Put in front of the open drive after a mount, so the failure
// hits exactly one step of an operation while the image file stays checkable with the real
// tools.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "disk/sector_device.h"
#include "disk/sector_io.h"

namespace fixture {

class FaultDevice : public SectorDevice {
 public:
  explicit FaultDevice(std::unique_ptr<SectorDevice> inner) : inner_(std::move(inner)) {}

  // Sectors whose reads or writes fail with EIO.
  std::set<uint32_t> failReads, failWrites;
  // Any further test on a write (sector number): true fails it.
  std::function<bool(uint32_t)> failWriteIf;
  // Writes that report success but never reach the wrapped device (a lying drive).
  std::function<bool(uint32_t)> dropWriteIf;
  // Counters of the transfers that reached the wrapped device.
  unsigned reads = 0, writes = 0;

 protected:
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    if (failReads.count(static_cast<uint32_t>(offset / 512))) {
      *error = EIO;
      return -1;
    }
    ++reads;
    if (!inner_->MoveFilePointer(static_cast<int64_t>(offset), true)) {
      *error = EINVAL;
      return -1;
    }
    return inner_->Read(buffer, length, error);
  }

  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    uint32_t sector = static_cast<uint32_t>(offset / 512);
    if (failWrites.count(sector) || (failWriteIf && failWriteIf(sector))) {
      *error = EIO;
      return -1;
    }
    if (dropWriteIf && dropWriteIf(sector)) return static_cast<long>(length);
    ++writes;
    if (!inner_->MoveFilePointer(static_cast<int64_t>(offset), true)) {
      *error = EINVAL;
      return -1;
    }
    return inner_->Write(buffer, length, error);
  }

 private:
  std::unique_ptr<SectorDevice> inner_;
};

// Wraps the drive the sector layer has open; the sector layer owns the result.
inline FaultDevice* InstallFaultDevice() {
  auto* device = new FaultDevice(std::unique_ptr<SectorDevice>(HardDrive));
  HardDrive = device;
  return device;
}

}  // namespace fixture
