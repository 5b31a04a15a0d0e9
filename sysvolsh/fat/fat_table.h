// The two FAT copies in memory, cluster arithmetic, chain walks and the write-back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fat/names_paths.h"

enum FatEntryClass : int {
  FAT_ENTRY_FREE = 1,      // 0x0000
  FAT_ENTRY_RESERVED = 2,  // 0x0001
  FAT_ENTRY_LINK = 3,      // 0x0002..0xFFEF
  FAT_ENTRY_RESERVED_HIGH = 4,  // 0xFFF0..0xFFF6
  FAT_ENTRY_BAD = 5,       // 0xFFF7
  FAT_ENTRY_END = 6,       // 0xFFF8..0xFFFF
};
constexpr uint16_t kEndOfChain = 0xFFFF;

// FirstDataSector + (cluster - 2) x sectors per cluster, for 2..ClusterLimit (ClusterLimit
// itself gives the sector after the data area). Any other cluster ends the process with
// INVALID_CLUSTER_IN_REQUEST.
uint32_t GetSectorOfCluster(uint32_t cluster);
FatEntryClass ClassifyFatEntry(uint16_t value);

// Reads both copies (exactly two, whatever the boot sector says) through pool buffer 3.
// False when a sector cannot be read.
bool LoadFatTables();
// Throws away unsaved changes by reading the tables again; when that fails no further
// change may reach the partition, so every later write is refused.
bool ReloadFatTables();
// Compares the copies whole and writes the sectors of both that the drive does not hold yet:
// those whose bytes SetFatEntry changed, and those whose last write failed (they stay pending
// until a write-back stores them). 0, FAT_TABLE_COMPARE_FAILED (nothing written),
// UNABLE_TO_WRITE_FAT1 or UNABLE_TO_WRITE_FAT2 with the reason in message.
int WriteFatTables(std::string& message);

// Lowest free cluster c with start <= c < ClusterLimit, or 0. Never wraps.
uint16_t FindFreeCluster(uint32_t start);
// Frees the chain from `first` in both copies and writes them back. 0, FAT_LINKAGE_ERROR
// (nothing written) or a code of WriteFatTables.
int FreeClusterChain(uint16_t first, std::string& message);
// 0 when FreeClusterChain would free the chain from `first` whole; else its FAT_LINKAGE_ERROR
// and message. Changes nothing.
int CheckClusterChain(uint16_t first, std::string& message);
// Free clusters x BytesPerCluster.
uint32_t GetFreeSpace();
// GetFreeSpace() >= bytes, without counting the whole table once the answer is certain.
bool FreeSpaceCovers(uint64_t bytes);
// FAT1 entry of a cluster; 0 for a number outside the in-memory table.
uint16_t FatLink(uint32_t cluster);
// Sets the entry in both copies (in memory only). The one way the engine changes the tables:
// the next write-back looks for changes in the sectors this touched.
void SetFatEntry(uint16_t cluster, uint16_t value);

// Walks the sectors of a chain, or of the root area for ROOT_DIR_CLUSTER.
struct SectorWalk {
  uint16_t start_cluster = 0;
  uint16_t current_cluster = 0;
  uint32_t base_sector = 0;
  uint32_t next_index = 0;
  uint16_t sectors_per_cluster = 0;
  bool ended = false;
  // Clusters the walk has entered, filled once it leaves its first cluster.
  std::vector<bool> visited;
  // Set when the chain came back to a cluster it had already passed: it loops.
  bool cut = false;
};
// New walk of `cluster`; *first_sector receives its first sector.
std::unique_ptr<SectorWalk> OpenSectorWalk(uint16_t cluster, uint32_t* first_sector);
// Next sector of the walk, or 0 when it is exhausted (or cut).
uint32_t NextSector(SectorWalk& walk);
// Takes up to `most` of the sectors that follow the one the walk returned last inside its
// current cluster (or root area), as that many NextSector calls would return them, and
// returns how many it took; stepping on to the next cluster is left to NextSector.
uint32_t TakeSectorsOfThisCluster(SectorWalk& walk, uint32_t most);
// True when the next NextSector would end the process at an invalid link, so that a caller
// holding work that the one-sector order would already have done can finish it first.
bool NextSectorStopsTheProgram(const SectorWalk& walk);
void CloseSectorWalk(std::unique_ptr<SectorWalk>& walk);

// Verbose display of the chain that starts at a directory entry's first cluster.
void ShowClusterChain(uint16_t first_cluster);
