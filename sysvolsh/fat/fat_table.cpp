#include "fat/fat_table.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "base/error_codes.h"
#include "base/text.h"
#include "fat/volume.h"
#include "fat_format/fat_format.h"
#include "platform/platform.h"

FatEntryClass ClassifyFatEntry(uint16_t value) {
  if (value == 0x0000) return FAT_ENTRY_FREE;
  if (value == 0x0001) return FAT_ENTRY_RESERVED;
  if (value <= 0xFFEF) return FAT_ENTRY_LINK;
  if (value <= 0xFFF6) return FAT_ENTRY_RESERVED_HIGH;
  if (value == 0xFFF7) return FAT_ENTRY_BAD;
  return FAT_ENTRY_END;
}

uint32_t FatTables::GetSectorOfCluster(uint32_t cluster) {
  if (cluster < 2 || cluster > volume_.ClusterLimit) {
    std::string text = StrFormat("ERROR - Cluster %ld, Invalid Cluster Requested.", static_cast<long>(cluster));
    Console& console = drive_.console();
    console.WriteLogLine("GetSectorOfCluster", "%s", text.c_str());
    console.PrintToConsole("%s\n", text.c_str());
    drive_.Stop(INVALID_CLUSTER_IN_REQUEST);
    return 0;
  }
  return volume_.FirstDataSector + (cluster - 2) * volume_.sectors_per_cluster;
}

namespace {

// The table's entries are little-endian 16-bit words, so on a little-endian host the bytes
// are the array's own.
void DecodeEntries(const uint8_t* bytes, uint16_t* entries, size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(entries, bytes, count * 2);
  } else {
    for (size_t e = 0; e < count; ++e) entries[e] = fatfmt::Load16(bytes + 2 * e);
  }
}

void EncodeEntries(const uint16_t* entries, uint8_t* bytes, size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, entries, count * 2);
  } else {
    for (size_t e = 0; e < count; ++e) fatfmt::Store16(bytes + 2 * e, entries[e]);
  }
}

// Loads go through a piece of 64 KiB of the staging area: fewer reads than pieces of 32 KiB
// (a drive whose cache was dropped at the open answers each one), and fewer fresh pages than
// a whole copy of 128 KiB for a run that only passes through (one that writes nothing never
// needs more).
constexpr uint32_t kLoadSectors = 128;
constexpr size_t kEntriesPerSector = kSectorSize / 2;

bool SectorsDiffer(const uint16_t* a, const uint16_t* b, uint32_t sector) {
  return std::memcmp(a + sector * kEntriesPerSector, b + sector * kEntriesPerSector, kSectorSize) != 0;
}

// Room for a table whose pages the system provides at once, before they are filled.
void PrepareTable(std::vector<uint16_t>& table, size_t entries) {
  if (table.capacity() < entries) {
    std::vector<uint16_t>().swap(table);
    table.reserve(entries);
    platform::ProvidePages(table.data(), entries * sizeof(uint16_t));
  }
  table.assign(entries, 0);
}

// Entries where the two tables differ.
size_t CountDiffering(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  if (std::memcmp(a.data(), b.data(), a.size() * sizeof(uint16_t)) == 0) return 0;
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  return differing;
}

constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
constexpr uint64_t kLaneHighs = 0x8000800080008000ull;

// Zero entries among fat[from, to), four at a time: a lane's top bit ends up set exactly when
// the lane is not zero, and the lanes add up side by side.
size_t CountFreeEntries(const uint16_t* fat, size_t from, size_t to) {
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t kHigh = 0x8000800080008000ull;
  size_t free_entries = 0, c = from;
  while (c + 4 <= to) {
    const size_t blocks = std::min<size_t>((to - c) / 4, 0xFFFF);  // a lane counts up to 0xFFFF
    const size_t end = c + 4 * blocks;
    uint64_t busy_lanes = 0;
    for (; c < end; c += 4) {
      uint64_t x;
      std::memcpy(&x, fat + c, sizeof x);
      busy_lanes += ((((x & kLow15) + kLow15) | x) & kHigh) >> 15;
    }
    size_t busy = (busy_lanes & 0xFFFF) + ((busy_lanes >> 16) & 0xFFFF) + ((busy_lanes >> 32) & 0xFFFF) + (busy_lanes >> 48);
    free_entries += 4 * blocks - busy;
  }
  for (; c < to; ++c) free_entries += fat[c] == 0;
  return free_entries;
}

}  // namespace

uint32_t FatTables::FatSector(int copy, uint32_t i) const {
  return volume_.PartitionStartSector + volume_.reserved_sectors + (copy == 0 ? 0u : volume_.sectors_per_fat) + i;
}

bool FatTables::LoadCopy(int copy, std::vector<uint16_t>& table) {
  uint8_t* bytes = staging_.Reserve(kLoadSectors);
  for (uint32_t i = 0; i < volume_.sectors_per_fat; i += kLoadSectors) {
    const uint32_t n = std::min<uint32_t>(kLoadSectors, volume_.sectors_per_fat - i);
    uint32_t done = 0;
    if (drive_.ReadHardDriveSectors(FatSector(copy, i), n, bytes, &done) != 0) return false;
    DecodeEntries(bytes, table.data() + static_cast<size_t>(i) * 256, static_cast<size_t>(n) * 256);
  }
  return true;
}

// The tables as just loaded are what the drive holds, FAT2's sectors that were read unlike
// FAT1 aside (they are unknown: the write-back writes FAT1's).
void FatTables::KnowLoadedTables() {
  copies_known_ = true;
  for (auto& unknown : unknown_) unknown.assign(volume_.sectors_per_fat, 0);
  if (differing_ != 0) {
    for (uint32_t i = 0; i < volume_.sectors_per_fat; ++i) unknown_[1][i] = SectorsDiffer(fat1_.data(), fat2_.data(), i);
  }
  touched_.assign(volume_.sectors_per_fat, 0);
  touched_list_.clear();
  before_.clear();
}

// Writes the sectors of one copy listed in `pending` (ascending), a run of consecutive ones
// per transfer. A sector that cannot be written is reported and stays unknown; the others
// are still written.
bool FatTables::WriteCopy(int copy, const std::vector<uint32_t>& pending, std::string& message) {
  std::vector<uint8_t>& unknown = unknown_[copy];
  bool ok = true;
  for (size_t k = 0; k < pending.size();) {
    const uint32_t start = pending[k];
    size_t run = 1;
    while (k + run < pending.size() && pending[k + run] == start + run) ++run;
    const uint32_t end = start + static_cast<uint32_t>(run);
    k += run;
    uint8_t* bytes = staging_.Reserve(end - start);
    EncodeEntries(fat1_.data() + start * kEntriesPerSector, bytes, (end - start) * kEntriesPerSector);
    for (uint32_t at = start; at < end;) {
      uint32_t done = 0;
      int code = drive_.WriteHardDriveSectors(FatSector(copy, at), end - at,
                                              bytes + static_cast<size_t>(at - start) * kSectorSize, &done);
      std::fill(unknown.begin() + at, unknown.begin() + at + done, 0);
      if (code == 0) break;
      message = StrFormat("ERROR: FAT%d Write Error: %ld", copy + 1, static_cast<long>(code));
      ok = false;
      unknown[at + done] = 1;
      at += done + 1;
    }
  }
  return ok;
}

bool FatTables::SetFatEntry(uint16_t cluster, uint16_t value) {
  if (cluster >= fat1_.size()) return false;
  const uint32_t sector = cluster / kEntriesPerSector;
  if (sector < touched_.size() && !touched_[sector]) {
    touched_[sector] = 1;
    touched_list_.push_back(sector);
    const uint16_t* held = fat1_.data() + static_cast<size_t>(sector) * kEntriesPerSector;
    before_.insert(before_.end(), held, held + kEntriesPerSector);
  }
  if (fat1_[cluster] != fat2_[cluster]) --differing_;
  fat1_[cluster] = value;
  fat2_[cluster] = value;
  if (value == 0 && cluster < lowest_unknown_) lowest_unknown_ = std::max<size_t>(cluster, 2);
  return true;
}

bool FatTables::LoadFatTables() {
  size_t entries = static_cast<size_t>(volume_.sectors_per_fat) * 256;
  PrepareTable(fat1_, entries);
  PrepareTable(fat2_, entries);
  copies_known_ = false;
  touched_.clear();
  touched_list_.clear();
  before_.clear();
  lowest_unknown_ = 2;
  differing_ = 0;
  if (!LoadCopy(0, fat1_) || !LoadCopy(1, fat2_)) {
    differing_ = CountDiffering(fat1_, fat2_);
    return false;
  }
  differing_ = CountDiffering(fat1_, fat2_);
  KnowLoadedTables();
  return true;
}

bool FatTables::ReloadFatTables() {
  if (LoadFatTables()) return true;
  drive_.RefuseFurtherWrites("FAT Tables Could Not Be Reloaded After A Failed Copy");
  return false;
}

Failure FatTables::WriteFatTables() {
  // The copies change only together, so a count kept since the load says whether they
  // differ; comparing them whole before every write-back would say the same.
  assert((differing_ == 0) == (fat1_ == fat2_));
  if (differing_ != 0) return Fail(FAT_TABLE_COMPARE_FAILED, "Corrupted FAT: FAT Table 1 & 2 Compare Failed");
  // Only the sectors whose bytes the drive does not hold yet are written: those SetFatEntry
  // changed since they were last written, and those whose content is unknown. The copies
  // are equal, so FAT1 serves both.
  const uint32_t sectors = volume_.sectors_per_fat;
  std::vector<uint32_t> changed, pending[2];
  if (!copies_known_) {
    // Nothing is known of the drive's copies (a load failed): every sector is written.
    for (auto& unknown : unknown_) unknown.assign(sectors, 0);
    touched_.assign(sectors, 0);
    touched_list_.clear();
    before_.clear();
    for (uint32_t i = 0; i < sectors; ++i) changed.push_back(i);
    copies_known_ = true;
  }
  for (size_t k = 0; k < touched_list_.size(); ++k) {
    const uint32_t i = touched_list_[k];
    touched_[i] = 0;
    if (std::memcmp(fat1_.data() + static_cast<size_t>(i) * kEntriesPerSector, before_.data() + k * kEntriesPerSector,
                    kSectorSize) != 0)
      changed.push_back(i);
  }
  touched_list_.clear();
  before_.clear();
  std::sort(changed.begin(), changed.end());
  for (int copy = 0; copy < 2; ++copy) {
    pending[copy] = changed;
    const std::vector<uint8_t>& unknown = unknown_[copy];
    if (std::memchr(unknown.data(), 1, sectors) == nullptr) continue;
    for (uint32_t i = 0; i < sectors; ++i) {
      if (unknown[i] && !std::binary_search(changed.begin(), changed.end(), i)) pending[copy].push_back(i);
    }
    std::sort(pending[copy].begin(), pending[copy].end());
  }
  Failure result;
  if (!WriteCopy(0, pending[0], result.message)) result.code = UNABLE_TO_WRITE_FAT1;
  if (!WriteCopy(1, pending[1], result.message)) result.code = UNABLE_TO_WRITE_FAT2;
  // Both copies of a changed sector now hold it, except where a write failed (unknown).
  return result;
}

size_t FatTables::ClustersInTable() const { return std::min<size_t>(volume_.ClusterLimit, fat1_.size()); }
size_t FatTables::ClustersPastTable() const { return volume_.ClusterLimit - ClustersInTable(); }

// The lowest free cluster from `start` on, or 0.
uint16_t FatTables::FindFreeClusterFrom(size_t start) const {
  const size_t in_table = ClustersInTable();
  const uint16_t* fat = fat1_.data();
  size_t c = start;
  if constexpr (std::endian::native == std::endian::little) {
    // Four entries at a time: the lowest lane that is zero sets the lowest flag bit (a borrow
    // only runs upwards from a zero lane).
    for (; c < in_table && c % 4 != 0; ++c) {
      if (fat[c] == 0) return static_cast<uint16_t>(c);
    }
    for (; c + 4 <= in_table; c += 4) {
      uint64_t x;
      std::memcpy(&x, fat + c, sizeof x);
      const uint64_t zero_lanes = (x - kLaneOnes) & ~x & kLaneHighs;
      if (zero_lanes != 0) return static_cast<uint16_t>(c + static_cast<size_t>(std::countr_zero(zero_lanes)) / 16);
    }
  }
  for (; c < in_table; ++c) {
    if (fat[c] == 0) return static_cast<uint16_t>(c);
  }
  c = std::max<size_t>(c, start);
  return c < volume_.ClusterLimit ? static_cast<uint16_t>(c) : 0;
}

uint16_t FatTables::FindFreeCluster(uint32_t start) {
  const uint16_t found = FindFreeClusterFrom(std::max<size_t>(start, lowest_unknown_));
  // A search that began at or below the mark has seen every cluster up to what it found in use.
  if (start <= lowest_unknown_) lowest_unknown_ = found != 0 ? found : std::max(lowest_unknown_, ClustersInTable());
  return found;
}

// A chain member lies inside the volume and links on or ends; entries 0 and 1 and clusters
// outside the volume never are members.
bool FatTables::IsChainMember(uint32_t c, uint16_t value, std::string& message) const {
  FatEntryClass cls = ClassifyFatEntry(value);
  if (c >= 2 && c < volume_.ClusterLimit && (cls == FAT_ENTRY_LINK || cls == FAT_ENTRY_END)) return true;
  message = StrFormat("ERROR: Invalid FAT Linkage Detected: %d (%04X)", value, value);
  return false;
}

Failure FatTables::FreeChain(uint16_t first, std::vector<uint32_t>* sectors) {
  Failure failure;
  for (uint32_t c = first; c != 0;) {
    uint16_t value = FatLink(c);
    if (!IsChainMember(c, value, failure.message)) {
      failure.code = FAT_LINKAGE_ERROR;
      return failure;
    }
    // A member lies inside the volume and so inside the table.
    [[maybe_unused]] const bool set = SetFatEntry(static_cast<uint16_t>(c), 0);
    assert(set);
    const uint32_t sector = c / kEntriesPerSector;
    if (sectors->empty() || sectors->back() != sector) sectors->push_back(sector);
    if (ClassifyFatEntry(value) == FAT_ENTRY_END) break;
    c = value;
  }
  return failure;
}

Failure FatTables::FreeClusterChain(uint16_t first) {
  std::vector<uint32_t> sectors;
  if (Failure broken = FreeChain(first, &sectors)) return broken;
  return WriteFatTables();
}

Failure FatTables::CheckClusterChain(uint16_t first) const {
  Failure failure;
  // A chain longer than the volume has come back to a cluster it passed, which
  // FreeClusterChain would find freed: a free entry.
  const uint32_t most = volume_.ClusterLimit;
  uint32_t steps = 0;
  for (uint32_t c = first; c != 0; ++steps) {
    uint16_t value = steps < most ? FatLink(c) : 0;
    if (!IsChainMember(c, value, failure.message)) {
      failure.code = FAT_LINKAGE_ERROR;
      return failure;
    }
    if (ClassifyFatEntry(value) == FAT_ENTRY_END) break;
    c = value;
  }
  return Failure{};
}

bool FatTables::AnySectorUnknown() const {
  for (const std::vector<uint8_t>& unknown : unknown_) {
    if (std::memchr(unknown.data(), 1, unknown.size()) != nullptr) return true;
  }
  return false;
}

bool FatTables::SectorUnknown(uint32_t sector) const {
  for (const std::vector<uint8_t>& unknown : unknown_) {
    if (sector < unknown.size() && unknown[sector]) return true;
  }
  return false;
}

uint32_t FatTables::GetFreeSpace() const {
  const size_t in_table = ClustersInTable();
  size_t free_clusters = ClustersPastTable();
  if (in_table > 2) free_clusters += CountFreeEntries(fat1_.data(), 2, in_table);
  return static_cast<uint32_t>(free_clusters) * volume_.BytesPerCluster;
}

bool FatTables::FreeSpaceCovers(uint64_t bytes) {
  const uint64_t per_cluster = volume_.BytesPerCluster;
  // Where the free bytes could pass 32 bits only the whole count says what GetFreeSpace says.
  if (uint64_t{volume_.ClusterLimit} * per_cluster > 0xFFFFFFFFull) return GetFreeSpace() >= bytes;
  const size_t in_table = ClustersInTable();
  uint64_t free_clusters = ClustersPastTable();
  // Below the lowest free cluster there is nothing to count. Small files settle it within the
  // first stretch from there; each stretch is twice the one before.
  const size_t lowest_free = std::max<size_t>(FindFreeCluster(2), 2);
  for (size_t c = lowest_free, step = 64; c < in_table; c += step, step = std::min<size_t>(step * 2, 4096)) {
    if (free_clusters * per_cluster >= bytes) return true;
    free_clusters += CountFreeEntries(fat1_.data(), c, std::min(c + step, in_table));
  }
  return free_clusters * per_cluster >= bytes;
}

std::unique_ptr<SectorWalk> OpenSectorWalk(FatTables& fat, uint16_t cluster, uint32_t* first_sector) {
  auto walk = std::make_unique<SectorWalk>();
  walk->start_cluster = walk->current_cluster = cluster;
  if (cluster == ROOT_DIR_CLUSTER) {
    walk->base_sector = fat.volume().RootDirSector;
  } else {
    walk->base_sector = fat.GetSectorOfCluster(cluster);
    walk->sectors_per_cluster = fat.volume().sectors_per_cluster;
    walk->ended = walk->base_sector == 0;
  }
  walk->next_index = 1;
  if (first_sector) *first_sector = walk->base_sector;
  return walk;
}

uint32_t NextSector(FatTables& fat, SectorWalk& walk) {
  if (fat.drive().StopCode() != 0) return 0;
  const MountedVolume& volume = fat.volume();
  if (walk.start_cluster == ROOT_DIR_CLUSTER) {
    if (walk.next_index < volume.root_entries / 16u) return walk.base_sector + walk.next_index++;
    return 0;
  }
  if (walk.ended) return 0;
  if (walk.next_index < walk.sectors_per_cluster) return walk.base_sector + walk.next_index++;
  uint16_t next = fat.FatLink(walk.current_cluster);
  if (ClassifyFatEntry(next) == FAT_ENTRY_END) {
    walk.ended = true;
    return 0;
  }
  // A chain that comes back to a cluster it passed loops; stop it rather than run on.
  if (walk.visited.empty()) {
    walk.visited.assign(static_cast<size_t>(volume.ClusterLimit) + 1, false);
    if (walk.current_cluster < walk.visited.size()) walk.visited[walk.current_cluster] = true;
  }
  if (next < walk.visited.size() && walk.visited[next]) {
    walk.ended = walk.cut = true;
    std::string text = StrFormat("Cluster Chain From %u Loops, Walk Stopped At Cluster %u",
                                 static_cast<unsigned>(walk.start_cluster), static_cast<unsigned>(walk.current_cluster));
    fat.drive().console().WriteLogLine("NextSector", "%s", text.c_str());
    fat.drive().console().PrintToConsole("%s\n", text.c_str());
    return 0;
  }
  walk.current_cluster = next;
  walk.base_sector = fat.GetSectorOfCluster(next);
  if (walk.base_sector == 0) {
    walk.ended = true;
    return 0;
  }
  walk.visited[next] = true;
  walk.next_index = 1;
  return walk.base_sector;
}

uint32_t TakeSectorsOfThisCluster(const FatTables& fat, SectorWalk& walk, uint32_t most) {
  uint32_t end = walk.start_cluster == ROOT_DIR_CLUSTER ? fat.volume().root_entries / 16u : walk.sectors_per_cluster;
  if (walk.ended || walk.next_index >= end) return 0;
  uint32_t taken = std::min(end - walk.next_index, most);
  walk.next_index += taken;
  return taken;
}

bool NextSectorStopsTheRun(const FatTables& fat, const SectorWalk& walk) {
  if (walk.start_cluster == ROOT_DIR_CLUSTER || walk.ended || walk.next_index < walk.sectors_per_cluster) return false;
  uint16_t next = fat.FatLink(walk.current_cluster);
  if (ClassifyFatEntry(next) == FAT_ENTRY_END) return false;
  bool looped = walk.visited.empty() ? next == walk.current_cluster : next < walk.visited.size() && walk.visited[next];
  return !looped && (next < 2 || next > fat.volume().ClusterLimit);
}

void CloseSectorWalk(std::unique_ptr<SectorWalk>& walk) { walk.reset(); }

void ShowClusterChain(const FatTables& fat, uint16_t first_cluster) {
  Console& console = fat.drive().console();
  const uint32_t limit = fat.volume().ClusterLimit;
  uint32_t c = first_cluster;
  if (c == 0) {
    console.PrintToConsole("No Space Allocated");
    console.PrintToConsole("\n");
    return;
  }
  for (uint32_t links = 0; c != 0; ++links) {
    if (c >= limit || c < 2) {
      console.PrintToConsole(" {ERROR}[Cluster %04X Outside The Volume]\n", static_cast<unsigned>(c));
      return;
    }
    if (links >= limit) {
      console.PrintToConsole(" {ERROR}[Chain Loops, Display Cut]\n");
      return;
    }
    uint16_t value = fat.FatLink(c);
    FatEntryClass cls = ClassifyFatEntry(value);
    if (cls == FAT_ENTRY_LINK) {
      console.PrintToConsole("%04X  ", static_cast<unsigned>(c));
      c = value;
    } else if (cls == FAT_ENTRY_END) {
      console.PrintToConsole("%04X  {END[%04X]}", static_cast<unsigned>(c), static_cast<unsigned>(value));
      console.PrintToConsole("\n");
      return;
    } else {
      console.PrintToConsole(" {ERROR}[%d]", static_cast<int>(cls));
      console.PrintToConsole("\n");
      return;
    }
  }
}
