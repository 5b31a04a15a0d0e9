// A sector device for tests: an image held in memory or a file, with reads, writes and
// seeks that fail at chosen sectors, and a record of every transfer.
#pragma once

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "disk/sector_device.h"

namespace fixture {

class FaultDevice : public SectorDevice {
 public:
  explicit FaultDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::set<uint32_t> fail_reads, fail_writes, fail_seeks;  // sector numbers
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
    if (offset >= bytes_.size()) return 0;
    size_t n = std::min<size_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<long>(n);
  }

  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    uint32_t sector = static_cast<uint32_t>(offset / 512);
    if (fail_writes.count(sector) || offset + length > bytes_.size()) {
      *error = EIO;
      return -1;
    }
    std::memcpy(bytes_.data() + offset, buffer, length);
    written.push_back(sector);
    return static_cast<long>(length);
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace fixture
