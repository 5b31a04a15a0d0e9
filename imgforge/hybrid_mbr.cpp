#include "hybrid_mbr.h"

#include <algorithm>
#include <cstring>

#include "fat_format/fat_format.h"

namespace imgforge {

namespace {

constexpr size_t kSystemAreaBytes = 32768;
constexpr size_t kOursBytes = fatfmt::kMbrCodeBytes + 4;  // the code and the disk signature
constexpr uint8_t kFat12Type = 0x01;

size_t Slot(int slot) { return fatfmt::MBR_PARTITION_TABLE + fatfmt::kPartitionEntryBytes * static_cast<size_t>(slot); }

uint32_t SlotStart(const Sector& mbr, int slot) { return fatfmt::Load32(&mbr[Slot(slot) + fatfmt::PE_FIRST_SECTOR]); }

}  // namespace

std::vector<char> HybridSystemArea(const Sector& mbrCode, uint32_t diskSignature) {
  std::vector<char> area(kSystemAreaBytes, 0);
  std::copy_n(mbrCode.begin(), fatfmt::kMbrCodeBytes, area.begin());
  fatfmt::Store32(reinterpret_cast<uint8_t*>(area.data()) + fatfmt::MBR_DISK_SIGNATURE, diskSignature);
  fatfmt::Store16(reinterpret_cast<uint8_t*>(area.data()) + fatfmt::BS_SIGNATURE, fatfmt::kBootSignature);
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
  for (int slot = 0; slot < 4; ++slot) mbr[Slot(slot) + fatfmt::PE_STATUS] = slot == *slot_ ? fatfmt::kActivePartition : 0;
  mbr[Slot(*slot_) + fatfmt::PE_TYPE] = kFat12Type;
  return mbr;
}

}  // namespace imgforge
