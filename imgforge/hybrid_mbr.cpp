#include "hybrid_mbr.h"

#include <algorithm>
#include <cstring>

namespace imgforge {

namespace {

constexpr size_t kSystemAreaBytes = 32768;
constexpr size_t kCodeBytes = 440;
constexpr size_t kOursBytes = kCodeBytes + 4;  // the code and the disk signature
constexpr size_t kSlotOffset = 446;
constexpr uint8_t kActive = 0x80;
constexpr uint8_t kFat12Type = 0x01;

uint32_t SlotStart(const Sector& mbr, int slot) {
  const uint8_t* p = &mbr[kSlotOffset + 16 * slot + 8];
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<char> HybridSystemArea(const Sector& mbrCode, uint32_t diskSignature) {
  std::vector<char> area(kSystemAreaBytes, 0);
  std::copy_n(mbrCode.begin(), kCodeBytes, area.begin());
  for (int i = 0; i < 4; ++i) area[kCodeBytes + i] = static_cast<char>(diskSignature >> (8 * i));
  area[510] = '\x55';
  area[511] = '\xAA';
  return area;
}

HybridMbr::HybridMbr(std::span<const char> systemArea, std::span<const uint8_t> bootDiskette) {
  std::copy_n(systemArea.begin(), kOursBytes, ours_.begin());
  std::copy_n(bootDiskette.begin(), std::min(bootDiskette.size(), diskette_.size()), diskette_.begin());
}

void HybridMbr::See(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!mbr_ && offset == 0 && bytes.size() >= 512) {
    mbr_.emplace();
    std::copy_n(bytes.begin(), 512, mbr_->begin());
  }
  if (!mbr_ || slot_) return;
  for (int slot = 0; slot < 4; ++slot) {
    uint64_t at = uint64_t{SlotStart(*mbr_, slot)} * 512;
    if (at == 0 || at < offset || at + 512 > offset + bytes.size()) continue;
    if (std::memcmp(bytes.data() + (at - offset), diskette_.data(), diskette_.size()) == 0) slot_ = slot;
  }
}

std::optional<Sector> HybridMbr::Patched() const {
  if (!mbr_ || !slot_) return std::nullopt;
  Sector mbr = *mbr_;
  std::copy_n(ours_.begin(), kOursBytes, mbr.begin());
  for (int slot = 0; slot < 4; ++slot) mbr[kSlotOffset + 16 * slot] = slot == *slot_ ? kActive : 0;
  mbr[kSlotOffset + 16 * *slot_ + 4] = kFat12Type;
  return mbr;
}

}  // namespace imgforge
