// A sector device for tests: an image held in memory, or the device a mount opened (so the
// image file stays checkable with the real tools), with reads, writes and seeks that fail
// at chosen sectors, writes that are silently lost, flushes that fail, and a record of every
// transfer.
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

#include "platform/sector_device.h"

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
  std::vector<uint32_t> reads;                              // the first sector of every read, in order
  bool fail_flush = false;                                  // the device took writes it then lost
  unsigned flushes = 0;                                     // flushes asked for
  std::vector<uint8_t>& bytes() { return bytes_; }

  // What the wrapped device says of its names and users.
  std::vector<BlockView> BlockViews() const override { return inner_ ? inner_->BlockViews() : std::vector<BlockView>{}; }
  Access DriveAccess() const override { return inner_ ? inner_->DriveAccess() : Access::kOwn; }
  std::string AccessProblem() const override { return inner_ ? inner_->AccessProblem() : ""; }

  bool Flush(int* error) override {
    ++flushes;
    if (fail_flush) {
      *error = EIO;
      return false;
    }
    return inner_ ? inner_->Flush(error) : SectorDevice::Flush(error);
  }

 protected:
  bool SeekAllowed(uint64_t target) override {
    pointer_targets.push_back(target);
    return fail_seeks.count(static_cast<uint32_t>(target / 512)) == 0;
  }

  // A transfer of several sectors behaves like a real device that fails inside it: the
  // sectors before the first failing one move, and the count of their bytes comes back.
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    reads.push_back(static_cast<uint32_t>(offset / 512));
    length = UpToFailure(offset, length, [this](uint32_t s) { return fail_reads.count(s) != 0; });
    if (length == 0) {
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
    length = UpToFailure(offset, length, [this](uint32_t s) {
      return fail_writes.count(s) != 0 || (fail_write_if && fail_write_if(s)) ||
             (!inner_ && (uint64_t{s} + 1) * 512 > bytes_.size());
    });
    if (length == 0) {
      *error = EIO;
      return -1;
    }
    for (size_t at = 0; at < length; at += 512) {
      const uint32_t sector = static_cast<uint32_t>((offset + at) / 512);
      const size_t piece = std::min<size_t>(512, length - at);
      if (drop_write_if && drop_write_if(sector)) continue;  // reported done, but lost
      if (inner_) {
        if (!inner_->MoveFilePointer(static_cast<int64_t>(offset + at), true)) return -1;
        long n = inner_->Write(buffer + at, piece, error);
        if (n < static_cast<long>(piece)) return at + std::max<long>(n, 0) > 0 ? static_cast<long>(at) + std::max<long>(n, 0) : n;
      } else {
        std::memcpy(bytes_.data() + offset + at, buffer + at, piece);
      }
      written.push_back(sector);
    }
    return static_cast<long>(length);
  }

 private:
  // Bytes of the transfer before its first sector that fails (transfers start on a sector).
  template <typename Fails>
  static size_t UpToFailure(uint64_t offset, size_t length, Fails fails) {
    for (size_t at = 0; at < length; at += 512) {
      if (fails(static_cast<uint32_t>((offset + at) / 512))) return at;
    }
    return length;
  }

  std::vector<uint8_t> bytes_;
  std::unique_ptr<SectorDevice> inner_;
};

}  // namespace fixture
