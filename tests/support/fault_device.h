// A sector device for tests: an image held in memory, or the device a mount opened (so the
// image file stays checkable with the real tools), with reads, writes and seeks that fail
// at chosen sectors, writes that are silently lost, and a record of every transfer.
#pragma once

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/sector_device.h"
#include "disk/sector_io.h"

namespace fixture {

class FaultDevice : public SectorDevice {
 public:
  explicit FaultDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Passes every transfer that does not fail on to `inner`.
  explicit FaultDevice(std::unique_ptr<SectorDevice> inner) : inner_(std::move(inner)) {}

  std::set<uint32_t> fail_reads, fail_writes, fail_seeks;  // sector numbers
  std::function<bool(uint32_t sector)> fail_write_if;     // further writes that fail
  std::function<bool(uint32_t sector)> drop_write_if;     // writes reported done but lost
  std::vector<uint64_t> pointer_targets;                    // every file pointer position asked for
  std::vector<uint32_t> written;                            // sectors written, in order
  std::vector<uint8_t>& bytes() { return bytes_; }

 protected:
  bool SeekAllowed(uint64_t target) override {
    pointer_targets.push_back(target);
    return fail_seeks.count(static_cast<uint32_t>(target / 512)) == 0;
  }

  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    if (fail_reads.count(static_cast<uint32_t>(offset / 512))) {
      *error = EIO;
      return -1;
    }
    if (inner_) return inner_->MoveFilePointer(static_cast<int64_t>(offset), true) ? inner_->Read(buffer, length, error) : -1;
    if (offset >= bytes_.size()) return 0;
    size_t n = std::min<size_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<long>(n);
  }

  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    uint32_t sector = static_cast<uint32_t>(offset / 512);
    if (fail_writes.count(sector) || (fail_write_if && fail_write_if(sector)) ||
        (!inner_ && offset + length > bytes_.size())) {
      *error = EIO;
      return -1;
    }
    if (drop_write_if && drop_write_if(sector)) return static_cast<long>(length);
    long n = static_cast<long>(length);
    if (inner_) {
      n = inner_->MoveFilePointer(static_cast<int64_t>(offset), true) ? inner_->Write(buffer, length, error) : -1;
      if (n < 0) return n;
    } else {
      std::memcpy(bytes_.data() + offset, buffer, length);
    }
    written.push_back(sector);
    return n;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<SectorDevice> inner_;
};

// Puts a FaultDevice in front of the drive the sector layer has open; the layer owns it.
inline FaultDevice* InstallFaultDevice() {
  auto* device = new FaultDevice(std::unique_ptr<SectorDevice>(HardDrive));
  HardDrive = device;
  return device;
}

}  // namespace fixture
