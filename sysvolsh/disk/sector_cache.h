// What the run knows of its drive's sectors: the bytes it last read from or wrote to each.
// The shell is the only writer of the unmounted partition while it holds the drive's lock, so a
// sector it has read holds the same bytes until it writes it; a write that fails leaves the
// sector unknown. Bounded: the oldest sectors make room for new ones.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class SectorCache {
 public:
  explicit SectorCache(uint32_t capacity) : capacity_(capacity) {}

  // The sector's 512 bytes, or null when they are not held. Valid until the next Store.
  const uint8_t* Find(uint32_t sector) const;
  static constexpr uint32_t kNoSector = UINT32_MAX;
  // Holds the bytes of a sector just read; a sector already held keeps its bytes. Returns the
  // sector let go to make room, or kNoSector.
  uint32_t Store(uint32_t sector, const uint8_t* bytes);
  // The sectors of a run just written, for those already held.
  void Refresh(uint32_t first, uint32_t count, const uint8_t* bytes);
  void Forget(uint32_t sector);
  void Clear();

 private:
  static constexpr uint32_t kBlockSectors = 64;
  uint8_t* Slot(uint32_t slot) const;

  uint32_t capacity_;
  std::unordered_map<uint32_t, uint32_t> slot_of_;  // sector -> slot
  std::vector<uint32_t> sector_in_;                  // slot -> sector
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;   // kBlockSectors slots each, allocated on demand
  std::vector<uint32_t> free_slots_;
  uint32_t next_victim_ = 0;
  // Every sector held lies within [lowest_, highest_]: most runs of file data miss that range.
  uint32_t lowest_ = UINT32_MAX, highest_ = 0;
};
