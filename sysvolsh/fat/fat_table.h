// The two FAT copies in memory, cluster arithmetic, chain walks and the write-back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "disk/sector_io.h"
#include "fat/failure.h"

struct MountedVolume;

// The fixed root directory area, which lies outside the cluster area.
constexpr uint16_t ROOT_DIR_CLUSTER = 0xFFFF;

enum FatEntryClass : int {
  FAT_ENTRY_FREE = 1,           // 0x0000
  FAT_ENTRY_RESERVED = 2,       // 0x0001
  FAT_ENTRY_LINK = 3,           // 0x0002..0xFFEF
  FAT_ENTRY_RESERVED_HIGH = 4,  // 0xFFF0..0xFFF6
  FAT_ENTRY_BAD = 5,            // 0xFFF7
  FAT_ENTRY_END = 6,            // 0xFFF8..0xFFFF
};
constexpr uint16_t kEndOfChain = 0xFFFF;

FatEntryClass ClassifyFatEntry(uint16_t value);

// Both copies of the mounted partition's table and what the run knows the drive holds of
// them. The copies change only together (SetFatEntry) or by a load, so whether they are equal
// is known at every moment without comparing them.
class FatTables {
 public:
  FatTables(Drive& drive, const MountedVolume& volume) : drive_(drive), volume_(volume) {}

  Drive& drive() const { return drive_; }
  const MountedVolume& volume() const { return volume_; }

  // FirstDataSector + (cluster - 2) x sectors per cluster, for 2..ClusterLimit (ClusterLimit
  // itself gives the sector after the data area). Any other cluster stops the run with
  // INVALID_CLUSTER_IN_REQUEST (its text written) and gives 0.
  uint32_t GetSectorOfCluster(uint32_t cluster);

  // Reads both copies (exactly two, whatever the boot sector says). False when a sector
  // cannot be read.
  bool LoadFatTables();
  // Throws away unsaved changes by reading the tables again; when that fails no further
  // change may reach the partition, so every later write is refused.
  bool ReloadFatTables();
  // Writes the sectors of both copies that the drive does not hold yet: those whose bytes
  // SetFatEntry changed, and those whose last write failed (they stay pending until a
  // write-back stores them). FAT_TABLE_COMPARE_FAILED when the copies differ (nothing
  // written), UNABLE_TO_WRITE_FAT1 or UNABLE_TO_WRITE_FAT2 with the reason.
  Failure WriteFatTables();

  // Lowest free cluster c with start <= c < ClusterLimit, or 0. Never wraps.
  uint16_t FindFreeCluster(uint32_t start);
  // Frees the chain from `first` in both copies and writes them back. FAT_LINKAGE_ERROR
  // (nothing written) or a failure of WriteFatTables.
  Failure FreeClusterChain(uint16_t first);
  // Success when FreeClusterChain would free the chain from `first` whole; else its
  // FAT_LINKAGE_ERROR. Changes nothing.
  Failure CheckClusterChain(uint16_t first) const;
  // FreeClusterChain without its write-back: frees in memory up to where a bad link stops
  // it (FAT_LINKAGE_ERROR), appending the FAT sectors it changed to *sectors.
  Failure FreeChain(uint16_t first, std::vector<uint32_t>* sectors);
  // True when the drive may not hold a sector of either copy: a write of it failed since it
  // was last stored.
  bool AnySectorUnknown() const;
  bool SectorUnknown(uint32_t sector) const;
  // Free clusters x BytesPerCluster.
  uint32_t GetFreeSpace() const;
  // GetFreeSpace() >= bytes, without counting the whole table once the answer is certain.
  bool FreeSpaceCovers(uint64_t bytes);
  // FAT1 entry of a cluster; 0 for a number outside the in-memory table.
  uint16_t FatLink(uint32_t cluster) const { return cluster < fat1_.size() ? fat1_[cluster] : 0; }
  // Sets the entry in both copies (in memory only): the one way the engine changes the
  // tables, so the next write-back looks for changes only in the sectors this touched.
  // False, changing nothing, for a cluster outside the table.
  bool SetFatEntry(uint16_t cluster, uint16_t value);

  bool CopiesEqual() const { return differing_ == 0; }
  const std::vector<uint16_t>& FAT1() const { return fat1_; }
  const std::vector<uint16_t>& FAT2() const { return fat2_; }

 private:
  // Data clusters inside the in-memory table; clusters past it read as free, as FatLink
  // reads them.
  size_t ClustersInTable() const;
  size_t ClustersPastTable() const;
  uint16_t FindFreeClusterFrom(size_t start) const;
  uint32_t FatSector(int copy, uint32_t i) const;
  bool LoadCopy(int copy, std::vector<uint16_t>& table);
  void KnowLoadedTables();
  bool WriteCopy(int copy, const std::vector<uint32_t>& pending, std::string& message);
  bool IsChainMember(uint32_t c, uint16_t value, std::string& message) const;

  Drive& drive_;
  const MountedVolume& volume_;
  std::vector<uint16_t> fat1_, fat2_;  // sectors per FAT x 256 entries each
  size_t differing_ = 0;               // entries where the copies differ
  // FAT sectors as they lie on the partition, so that a run of them moves in one transfer.
  SectorArea staging_;
  // What the drive's two copies hold, as far as this run knows: the tables as loaded or last
  // written back (a run that changes nothing never pays for a copy or a compare). Per copy,
  // the sectors whose content is unknown (a write that failed, or FAT2 read unlike FAT1) are
  // written again at the next write-back, whatever the tables say. After a failed load
  // nothing is known.
  bool copies_known_ = false;
  std::vector<uint8_t> unknown_[2];  // per sector
  // Sectors SetFatEntry changed since the last write-back, and each one's entries before its
  // first change (256 per sector, in the list's order): only they may differ from what the
  // drive holds, besides the unknown ones.
  std::vector<uint8_t> touched_;
  std::vector<uint32_t> touched_list_;
  std::vector<uint16_t> before_;
  // Every cluster from 2 up to this one is in use, as far as SetFatEntry and the last load
  // tell: the search for the lowest free cluster starts here instead of at 2 for every file.
  size_t lowest_unknown_ = 2;
};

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
// New walk of `cluster`; *first_sector receives its first sector (0 when the cluster stopped
// the run).
std::unique_ptr<SectorWalk> OpenSectorWalk(FatTables& fat, uint16_t cluster, uint32_t* first_sector);
// Next sector of the walk, or 0 when it is exhausted (or cut, or the run stopped).
uint32_t NextSector(FatTables& fat, SectorWalk& walk);
// Takes up to `most` of the sectors that follow the one the walk returned last inside its
// current cluster (or root area), as that many NextSector calls would return them, and
// returns how many it took; stepping on to the next cluster is left to NextSector.
uint32_t TakeSectorsOfThisCluster(const FatTables& fat, SectorWalk& walk, uint32_t most);
// True when the next NextSector would stop the run at an invalid link, so that a caller
// holding work that the one-sector order would already have done can finish it first.
bool NextSectorStopsTheRun(const FatTables& fat, const SectorWalk& walk);
void CloseSectorWalk(std::unique_ptr<SectorWalk>& walk);

// Verbose display of the chain that starts at a directory entry's first cluster.
void ShowClusterChain(const FatTables& fat, uint16_t first_cluster);
