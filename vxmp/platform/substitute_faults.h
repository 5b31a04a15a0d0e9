// The fault hooks of a substitute drive (the file is described in
// rawdevice.h), the same on every system: which write, read or flush fails,
// with which system error, and which bytes read back wrong. A counted hook
// lowers its count in the file as it fires (the file rewritten in place, so
// that no device-change notification follows).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

class SubstituteFaults {
 public:
  // Reads <imagePath>.faults; no hooks when there is none. The last error is
  // left as it was.
  void Load(const std::string& imagePath);
  void Clear();

  // Whether a write at offset 0 finds no medium (no-medium).
  bool NoMedium();
  // How much of a write of length bytes at position a substitute of size
  // bytes takes: the bytes before its end (kErrorNoSpace) or before a
  // fail-write hook's byte (the hook's error); error 0 when it takes all.
  struct Taken {
    size_t length;
    unsigned error;
  };
  Taken Write(uint64_t position, size_t length, uint64_t size);
  // The error of a read of [from, to) that reaches a fail-read hook.
  std::optional<unsigned> ReadFails(uint64_t from, uint64_t to);
  // The error of a flush (fail-flush).
  std::optional<unsigned> FlushFails();
  // Inverts the bytes of data, read from offset at, that corrupt-read hooks
  // name.
  void CorruptRead(uint64_t at, std::span<char> data);

 private:
  struct Fault {
    std::string kind;
    uint64_t offset = 0;
    unsigned error = 0;
    std::optional<unsigned> count;  // nothing = always
    size_t line = 0;                // in the faults file
    bool Live() const { return !count || *count > 0; }
  };
  // The first live hook of kind whose offset lies in [from, to).
  Fault* Due(const std::string& kind, uint64_t from, uint64_t to);
  // Counts a firing.
  void Spend(Fault& fault);

  std::string path_;  // the faults file
  std::vector<std::string> lines_;
  std::vector<Fault> faults_;
};

}  // namespace platform
