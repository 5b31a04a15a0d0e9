#include "fat/fat_table.h"

#include <cstring>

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

void SetFatEntry(uint16_t cluster, uint16_t value) {
  if (cluster >= Volume.FAT1.size()) return;
  Volume.FAT1[cluster] = value;
  Volume.FAT2[cluster] = value;
}

namespace {

uint32_t FatSector(int copy, uint32_t i) {
  return Volume.PartitionStartSector + Volume.reserved_sectors + (copy == 0 ? 0u : Volume.sectors_per_fat) + i;
}

bool LoadCopy(int copy, std::vector<uint16_t>& table) {
  uint8_t* buffer = GetSectorBuffer(3);
  for (uint32_t i = 0; i < Volume.sectors_per_fat; ++i) {
    if (ReadHardDriveSector(HardDrive, FatSector(copy, i), buffer) != 0) return false;
    for (unsigned e = 0; e < 256; ++e) table[i * 256 + e] = static_cast<uint16_t>(buffer[2 * e] | (buffer[2 * e + 1] << 8));
  }
  return true;
}

bool WriteCopy(int copy, const std::vector<uint16_t>& table, std::string& message) {
  uint8_t* buffer = GetSectorBuffer(3);
  bool ok = true;
  for (uint32_t i = 0; i < Volume.sectors_per_fat; ++i) {
    for (unsigned e = 0; e < 256; ++e) {
      uint16_t v = table[i * 256 + e];
      buffer[2 * e] = static_cast<uint8_t>(v);
      buffer[2 * e + 1] = static_cast<uint8_t>(v >> 8);
    }
    int code = WriteHardDriveSector(HardDrive, FatSector(copy, i), buffer);
    if (code != 0) {
      message = StrFormat("ERROR: FAT%d Write Error: %ld", copy + 1, static_cast<long>(code));
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool LoadFatTables() {
  size_t entries = static_cast<size_t>(Volume.sectors_per_fat) * 256;
  Volume.FAT1.assign(entries, 0);
  Volume.FAT2.assign(entries, 0);
  return LoadCopy(0, Volume.FAT1) && LoadCopy(1, Volume.FAT2);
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
  int result = 0;
  if (!WriteCopy(0, Volume.FAT1, message)) result = UNABLE_TO_WRITE_FAT1;
  if (!WriteCopy(1, Volume.FAT2, message)) result = UNABLE_TO_WRITE_FAT2;
  return result;
}

uint16_t FindFreeCluster(uint32_t start) {
  for (uint32_t c = start; c < Volume.ClusterLimit; ++c) {
    if (FatLink(c) == 0) return static_cast<uint16_t>(c);
  }
  return 0;
}

int FreeClusterChain(uint16_t first, std::string& message) {
  uint32_t c = first;
  while (c != 0) {
    uint16_t value = FatLink(c);
    FatEntryClass cls = ClassifyFatEntry(value);
    // Entries 0 and 1 and clusters outside the volume are never chain members.
    bool in_volume = c >= 2 && c < Volume.ClusterLimit;
    if (!in_volume || (cls != FAT_ENTRY_LINK && cls != FAT_ENTRY_END)) {
      message = StrFormat("ERROR: Invalid FAT Linkage Detected: %d (%04X)", value, value);
      return FAT_LINKAGE_ERROR;
    }
    SetFatEntry(static_cast<uint16_t>(c), 0);
    if (cls == FAT_ENTRY_END) break;
    c = value;
  }
  return WriteFatTables(message);
}

uint32_t GetFreeSpace() {
  uint32_t free_clusters = 0;
  for (uint32_t c = 2; c < Volume.ClusterLimit; ++c) {
    if (FatLink(c) == 0) ++free_clusters;
  }
  return free_clusters * Volume.BytesPerCluster;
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
