#include "disk/sector_cache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kSectorBytes = 512;

}  // namespace

uint8_t* SectorCache::Slot(uint32_t slot) const { return blocks_[slot / kBlockSectors].get() + (slot % kBlockSectors) * kSectorBytes; }

const uint8_t* SectorCache::Find(uint32_t sector) const {
  auto at = slot_of_.find(sector);
  return at == slot_of_.end() ? nullptr : Slot(at->second);
}

uint32_t SectorCache::Store(uint32_t sector, const uint8_t* bytes) {
  if (capacity_ == 0 || slot_of_.count(sector) != 0) return kNoSector;
  uint32_t slot, let_go = kNoSector;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else if (sector_in_.size() < capacity_) {
    slot = static_cast<uint32_t>(sector_in_.size());
    sector_in_.push_back(0);
    if (slot / kBlockSectors >= blocks_.size()) blocks_.emplace_back(new uint8_t[kBlockSectors * kSectorBytes]);
  } else {
    // Full: the slot filled longest ago goes.
    slot = next_victim_;
    next_victim_ = (next_victim_ + 1) % capacity_;
    let_go = sector_in_[slot];
    slot_of_.erase(let_go);
  }
  sector_in_[slot] = sector;
  slot_of_[sector] = slot;
  std::memcpy(Slot(slot), bytes, kSectorBytes);
  lowest_ = std::min(lowest_, sector);
  highest_ = std::max(highest_, sector);
  return let_go;
}

void SectorCache::Refresh(uint32_t first, uint32_t count, const uint8_t* bytes) {
  if (count == 0 || slot_of_.empty() || first > highest_ || uint64_t{first} + count - 1 < lowest_) return;
  for (uint32_t i = 0; i < count; ++i) {
    auto at = slot_of_.find(first + i);
    if (at != slot_of_.end()) std::memcpy(Slot(at->second), bytes + static_cast<size_t>(i) * kSectorBytes, kSectorBytes);
  }
}

void SectorCache::Forget(uint32_t sector) {
  auto at = slot_of_.find(sector);
  if (at == slot_of_.end()) return;
  // The range stays as it was: too wide costs Refresh some lookups, too narrow would leave stale
  // bytes.
  free_slots_.push_back(at->second);
  slot_of_.erase(at);
}

void SectorCache::Clear() {
  slot_of_.clear();
  sector_in_.clear();
  free_slots_.clear();
  next_victim_ = 0;
  lowest_ = UINT32_MAX;
  highest_ = 0;
}
