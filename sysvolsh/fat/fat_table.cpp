#include "fat/fat_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "disk/le_bytes.h"
#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/error_codes.h"

uint32_t GetSectorOfCluster(uint32_t cluster) {
  if (cluster < 2 || cluster > Volume.ClusterLimit) {
    std::string text = StrFormat("ERROR - Cluster %ld, Invalid Cluster Requested.", static_cast<long>(cluster));
    WriteLogLine("GetSectorOfCluster", "%s", text.c_str());
    PrintToConsole("%s\n", text.c_str());
    platform::ExitProcess(INVALID_CLUSTER_IN_REQUEST);
  }
  return Volume.FirstDataSector + (cluster - 2) * Volume.sectors_per_cluster;
}

FatEntryClass ClassifyFatEntry(uint16_t value) {
  if (value == 0x0000) return FAT_ENTRY_FREE;
  if (value == 0x0001) return FAT_ENTRY_RESERVED;
  if (value <= 0xFFEF) return FAT_ENTRY_LINK;
  if (value <= 0xFFF6) return FAT_ENTRY_RESERVED_HIGH;
  if (value == 0xFFF7) return FAT_ENTRY_BAD;
  return FAT_ENTRY_END;
}

uint16_t FatLink(uint32_t cluster) { return cluster < Volume.FAT1.size() ? Volume.FAT1[cluster] : 0; }

namespace {

uint32_t FatSector(int copy, uint32_t i) {
  return Volume.PartitionStartSector + Volume.reserved_sectors + (copy == 0 ? 0u : Volume.sectors_per_fat) + i;
}

// FAT sectors as they lie on the partition, so that a run of them moves in one transfer.
SectorArea staging;

// The table's entries are little-endian 16-bit words, so on a little-endian host the bytes
// are the array's own.
void DecodeEntries(const uint8_t* bytes, uint16_t* entries, size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(entries, bytes, count * 2);
  } else {
    for (size_t e = 0; e < count; ++e) entries[e] = Load16(bytes + 2 * e);
  }
}

void EncodeEntries(const uint16_t* entries, uint8_t* bytes, size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, entries, count * 2);
  } else {
    for (size_t e = 0; e < count; ++e) Store16(bytes + 2 * e, entries[e]);
  }
}

// Loads go through a smaller piece of the staging area: a run that only passes through costs
// fewer fresh pages than a whole copy (a run of a shell that writes nothing never needs more).
constexpr uint32_t kLoadSectors = 64;

bool LoadCopy(int copy, std::vector<uint16_t>& table) {
  uint8_t* bytes = staging.Reserve(kLoadSectors);
  for (uint32_t i = 0; i < Volume.sectors_per_fat; i += kLoadSectors) {
    const uint32_t n = std::min<uint32_t>(kLoadSectors, Volume.sectors_per_fat - i);
    uint32_t done = 0;
    if (ReadHardDriveSectors(HardDrive, FatSector(copy, i), n, bytes, &done) != 0) return false;
    DecodeEntries(bytes, table.data() + static_cast<size_t>(i) * 256, static_cast<size_t>(n) * 256);
  }
  return true;
}

// What the drive's two copies hold, as far as this run knows: the tables as loaded, until
// the first change (a run that changes nothing never pays for a copy or a compare); then one
// shadow of both, updated only by a write that succeeded. Per copy, the sectors whose content
// is unknown (a write that failed, or FAT2 read unlike FAT1) are written again at the next
// write-back, whatever the tables say. Neither (a load failed): nothing is known.
struct DriveTables {
  bool as_loaded = false;
  std::vector<uint16_t> entries;  // the shadow
  std::vector<uint8_t> unknown[2];  // per sector
  // Sectors SetFatEntry changed since the last write-back: the only ones that may differ
  // from the shadow, besides the unknown ones.
  std::vector<uint8_t> touched;
  std::vector<uint32_t> touched_list;
};
DriveTables drive;

// Every cluster from 2 up to this one is in use, as far as SetFatEntry and the last load tell:
// the search for the lowest free cluster starts here instead of at 2 for every file.
size_t lowest_unknown = 2;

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

// The tables as just loaded are what the drive holds.
void KnowLoadedTables() {
  drive.as_loaded = true;
  for (auto& unknown : drive.unknown) unknown.assign(Volume.sectors_per_fat, 0);
  drive.touched.assign(Volume.sectors_per_fat, 0);
  drive.touched_list.clear();
}

// Before the first change: the shadow is FAT1 as loaded, and FAT2's sectors that were read
// unlike it are unknown.
void TakeShadow() {
  PrepareTable(drive.entries, Volume.FAT1.size());
  std::memcpy(drive.entries.data(), Volume.FAT1.data(), Volume.FAT1.size() * sizeof(uint16_t));
  drive.as_loaded = false;
  if (Volume.FAT1 == Volume.FAT2) return;
  for (uint32_t i = 0; i < Volume.sectors_per_fat; ++i)
    drive.unknown[1][i] = SectorsDiffer(Volume.FAT1.data(), Volume.FAT2.data(), i);
}

// Writes the sectors of one copy listed in `pending` (ascending), a run of consecutive ones
// per transfer. A sector that cannot be written is reported and stays unknown; the others
// are still written.
bool WriteCopy(int copy, const std::vector<uint32_t>& pending, std::string& message) {
  std::vector<uint8_t>& unknown = drive.unknown[copy];
  bool ok = true;
  for (size_t k = 0; k < pending.size();) {
    const uint32_t start = pending[k];
    size_t run = 1;
    while (k + run < pending.size() && pending[k + run] == start + run) ++run;
    const uint32_t end = start + static_cast<uint32_t>(run);
    k += run;
    uint8_t* bytes = staging.Reserve(end - start);
    EncodeEntries(Volume.FAT1.data() + start * kEntriesPerSector, bytes, (end - start) * kEntriesPerSector);
    for (uint32_t at = start; at < end;) {
      uint32_t done = 0;
      int code = WriteHardDriveSectors(HardDrive, FatSector(copy, at), end - at,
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

}  // namespace

void SetFatEntry(uint16_t cluster, uint16_t value) {
  if (cluster >= Volume.FAT1.size()) return;
  if (drive.as_loaded) TakeShadow();
  Volume.FAT1[cluster] = value;
  Volume.FAT2[cluster] = value;
  if (value == 0 && cluster < lowest_unknown) lowest_unknown = std::max<size_t>(cluster, 2);
  const uint32_t sector = cluster / kEntriesPerSector;
  if (sector < drive.touched.size() && !drive.touched[sector]) {
    drive.touched[sector] = 1;
    drive.touched_list.push_back(sector);
  }
}

bool LoadFatTables() {
  size_t entries = static_cast<size_t>(Volume.sectors_per_fat) * 256;
  PrepareTable(Volume.FAT1, entries);
  PrepareTable(Volume.FAT2, entries);
  drive.as_loaded = false;
  drive.entries.clear();
  drive.touched.clear();
  drive.touched_list.clear();
  lowest_unknown = 2;
  if (!LoadCopy(0, Volume.FAT1) || !LoadCopy(1, Volume.FAT2)) return false;
  KnowLoadedTables();
  return true;
}

bool ReloadFatTables() {
  if (LoadFatTables()) return true;
  RefuseFurtherWrites("FAT Tables Could Not Be Reloaded After A Failed Copy");
  return false;
}

int WriteFatTables(std::string& message) {
  message.clear();
  if (Volume.FAT1 != Volume.FAT2) {
    message = "Corrupted FAT: FAT Table 1 & 2 Compare Failed";
    return FAT_TABLE_COMPARE_FAILED;
  }
  // Only the sectors whose bytes the drive does not hold yet are written: those SetFatEntry
  // changed and the shadow does not hold, and those whose content is unknown. The copies are
  // equal, so FAT1 serves both.
  const uint32_t sectors = Volume.sectors_per_fat;
  std::vector<uint32_t> changed, pending[2];
  if (!drive.as_loaded && drive.entries.size() != Volume.FAT1.size()) {
    // Nothing is known of the drive's copies (a load failed): every sector is written.
    drive.entries.assign(Volume.FAT1.size(), 0);
    for (auto& unknown : drive.unknown) unknown.assign(sectors, 0);
    drive.touched.assign(sectors, 0);
    drive.touched_list.clear();
    for (uint32_t i = 0; i < sectors; ++i) changed.push_back(i);
  }
  for (uint32_t i : drive.touched_list) {
    drive.touched[i] = 0;
    if (SectorsDiffer(Volume.FAT1.data(), drive.entries.data(), i)) changed.push_back(i);
  }
  drive.touched_list.clear();
  std::sort(changed.begin(), changed.end());
  for (int copy = 0; copy < 2; ++copy) {
    pending[copy] = changed;
    const std::vector<uint8_t>& unknown = drive.unknown[copy];
    if (std::memchr(unknown.data(), 1, sectors) == nullptr) continue;
    for (uint32_t i = 0; i < sectors; ++i) {
      if (unknown[i] && !std::binary_search(changed.begin(), changed.end(), i)) pending[copy].push_back(i);
    }
    std::sort(pending[copy].begin(), pending[copy].end());
  }
  int result = 0;
  if (!WriteCopy(0, pending[0], message)) result = UNABLE_TO_WRITE_FAT1;
  if (!WriteCopy(1, pending[1], message)) result = UNABLE_TO_WRITE_FAT2;
  // Both copies of a changed sector now hold it, except where a write failed (unknown).
  for (uint32_t i : changed)
    std::memcpy(drive.entries.data() + i * kEntriesPerSector, Volume.FAT1.data() + i * kEntriesPerSector, kSectorSize);
  return result;
}

namespace {

// Data clusters inside the in-memory table; clusters past it read as free, as FatLink reads them.
size_t ClustersInTable() { return std::min<size_t>(Volume.ClusterLimit, Volume.FAT1.size()); }
size_t ClustersPastTable() { return Volume.ClusterLimit - ClustersInTable(); }

constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
constexpr uint64_t kLaneHighs = 0x8000800080008000ull;

// The lowest free cluster from `start` on, or 0.
uint16_t FindFreeClusterFrom(size_t start) {
  const size_t in_table = ClustersInTable();
  const uint16_t* fat = Volume.FAT1.data();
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
  return c < Volume.ClusterLimit ? static_cast<uint16_t>(c) : 0;
}

}  // namespace

uint16_t FindFreeCluster(uint32_t start) {
  const uint16_t found = FindFreeClusterFrom(std::max<size_t>(start, lowest_unknown));
  // A search that began at or below the mark has seen every cluster up to what it found in use.
  if (start <= lowest_unknown) lowest_unknown = found != 0 ? found : std::max(lowest_unknown, ClustersInTable());
  return found;
}

namespace {

// A chain member lies inside the volume and links on or ends; entries 0 and 1 and clusters
// outside the volume never are members.
bool IsChainMember(uint32_t c, uint16_t value, std::string& message) {
  FatEntryClass cls = ClassifyFatEntry(value);
  if (c >= 2 && c < Volume.ClusterLimit && (cls == FAT_ENTRY_LINK || cls == FAT_ENTRY_END)) return true;
  message = StrFormat("ERROR: Invalid FAT Linkage Detected: %d (%04X)", value, value);
  return false;
}

}  // namespace

int FreeClusterChain(uint16_t first, std::string& message) {
  for (uint32_t c = first; c != 0;) {
    uint16_t value = FatLink(c);
    if (!IsChainMember(c, value, message)) return FAT_LINKAGE_ERROR;
    SetFatEntry(static_cast<uint16_t>(c), 0);
    if (ClassifyFatEntry(value) == FAT_ENTRY_END) break;
    c = value;
  }
  return WriteFatTables(message);
}

int CheckClusterChain(uint16_t first, std::string& message) {
  std::vector<bool> passed(Volume.ClusterLimit);
  for (uint32_t c = first; c != 0;) {
    // A cluster met again was freed on the first pass: FreeClusterChain would find it free.
    uint16_t value = c < passed.size() && passed[c] ? 0 : FatLink(c);
    if (!IsChainMember(c, value, message)) return FAT_LINKAGE_ERROR;
    if (ClassifyFatEntry(value) == FAT_ENTRY_END) break;
    passed[c] = true;
    c = value;
  }
  return 0;
}

namespace {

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

uint32_t GetFreeSpace() {
  const size_t in_table = ClustersInTable();
  size_t free_clusters = ClustersPastTable();
  if (in_table > 2) free_clusters += CountFreeEntries(Volume.FAT1.data(), 2, in_table);
  return static_cast<uint32_t>(free_clusters) * Volume.BytesPerCluster;
}

bool FreeSpaceCovers(uint64_t bytes) {
  const uint64_t per_cluster = Volume.BytesPerCluster;
  // Where the free bytes could pass 32 bits only the whole count says what GetFreeSpace says.
  if (uint64_t{Volume.ClusterLimit} * per_cluster > 0xFFFFFFFFull) return GetFreeSpace() >= bytes;
  const size_t in_table = ClustersInTable();
  uint64_t free_clusters = ClustersPastTable();
  // Below the lowest free cluster there is nothing to count. Small files settle it within the
  // first stretch from there; each stretch is twice the one before.
  const size_t lowest_free = std::max<size_t>(FindFreeCluster(2), 2);
  for (size_t c = lowest_free, step = 64; c < in_table; c += step, step = std::min<size_t>(step * 2, 4096)) {
    if (free_clusters * per_cluster >= bytes) return true;
    free_clusters += CountFreeEntries(Volume.FAT1.data(), c, std::min(c + step, in_table));
  }
  return free_clusters * per_cluster >= bytes;
}

std::unique_ptr<SectorWalk> OpenSectorWalk(uint16_t cluster, uint32_t* first_sector) {
  auto walk = std::make_unique<SectorWalk>();
  walk->start_cluster = walk->current_cluster = cluster;
  if (cluster == ROOT_DIR_CLUSTER) {
    walk->base_sector = Volume.RootDirSector;
  } else {
    walk->base_sector = GetSectorOfCluster(cluster);
    walk->sectors_per_cluster = Volume.sectors_per_cluster;
  }
  walk->next_index = 1;
  if (first_sector) *first_sector = walk->base_sector;
  return walk;
}

uint32_t NextSector(SectorWalk& walk) {
  if (walk.start_cluster == ROOT_DIR_CLUSTER) {
    if (walk.next_index < Volume.root_entries / 16u) return walk.base_sector + walk.next_index++;
    return 0;
  }
  if (walk.ended) return 0;
  if (walk.next_index < walk.sectors_per_cluster) return walk.base_sector + walk.next_index++;
  uint16_t next = FatLink(walk.current_cluster);
  if (ClassifyFatEntry(next) == FAT_ENTRY_END) {
    walk.ended = true;
    return 0;
  }
  // A chain that comes back to a cluster it passed loops; stop it rather than run on.
  if (walk.visited.empty()) {
    walk.visited.assign(static_cast<size_t>(Volume.ClusterLimit) + 1, false);
    if (walk.current_cluster < walk.visited.size()) walk.visited[walk.current_cluster] = true;
  }
  if (next < walk.visited.size() && walk.visited[next]) {
    walk.ended = walk.cut = true;
    std::string text = StrFormat("Cluster Chain From %u Loops, Walk Stopped At Cluster %u",
                                 static_cast<unsigned>(walk.start_cluster), static_cast<unsigned>(walk.current_cluster));
    WriteLogLine("NextSector", "%s", text.c_str());
    PrintToConsole("%s\n", text.c_str());
    return 0;
  }
  walk.current_cluster = next;
  walk.base_sector = GetSectorOfCluster(next);
  walk.visited[next] = true;
  walk.next_index = 1;
  return walk.base_sector;
}

uint32_t TakeSectorsOfThisCluster(SectorWalk& walk, uint32_t most) {
  uint32_t end = walk.start_cluster == ROOT_DIR_CLUSTER ? Volume.root_entries / 16u : walk.sectors_per_cluster;
  if (walk.ended || walk.next_index >= end) return 0;
  uint32_t taken = std::min(end - walk.next_index, most);
  walk.next_index += taken;
  return taken;
}

bool NextSectorStopsTheProgram(const SectorWalk& walk) {
  if (walk.start_cluster == ROOT_DIR_CLUSTER || walk.ended || walk.next_index < walk.sectors_per_cluster) return false;
  uint16_t next = FatLink(walk.current_cluster);
  if (ClassifyFatEntry(next) == FAT_ENTRY_END) return false;
  bool looped = walk.visited.empty() ? next == walk.current_cluster : next < walk.visited.size() && walk.visited[next];
  return !looped && (next < 2 || next > Volume.ClusterLimit);
}

void CloseSectorWalk(std::unique_ptr<SectorWalk>& walk) { walk.reset(); }

void ShowClusterChain(uint16_t first_cluster) {
  uint32_t c = first_cluster;
  if (c == 0) {
    PrintToConsole("No Space Allocated");
    PrintToConsole("\n");
    return;
  }
  for (uint32_t links = 0; c != 0; ++links) {
    if (c >= Volume.ClusterLimit || c < 2) {
      PrintToConsole(" {ERROR}[Cluster %04X Outside The Volume]\n", static_cast<unsigned>(c));
      return;
    }
    if (links >= Volume.ClusterLimit) {
      PrintToConsole(" {ERROR}[Chain Loops, Display Cut]\n");
      return;
    }
    uint16_t value = FatLink(c);
    FatEntryClass cls = ClassifyFatEntry(value);
    if (cls == FAT_ENTRY_LINK) {
      PrintToConsole("%04X  ", static_cast<unsigned>(c));
      c = value;
    } else if (cls == FAT_ENTRY_END) {
      PrintToConsole("%04X  {END[%04X]}", static_cast<unsigned>(c), static_cast<unsigned>(value));
      PrintToConsole("\n");
      return;
    } else {
      PrintToConsole(" {ERROR}[%d]", static_cast<int>(cls));
      PrintToConsole("\n");
      return;
    }
  }
}
