// The mounted partition: its geometry, both FAT copies, the directory indexes and the
// current directory, on the drive it was mounted from. One object per mount, passed by
// reference to every operation of the FAT engine, as a volume object is.
#pragma once

#include <cstdint>

#include "disk/sector_io.h"
#include "fat/directory_index.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"

// The result of a mount, read by the engine and the commands.
struct MountedVolume {
  int mounted_slot = -1;  // 0..4, -1 when nothing is mounted
  uint8_t mounted_type = 0;
  SectorBuffer mbr;   // sector 0, kept for the run
  SectorBuffer boot;  // the partition's boot sector, kept for the run
  uint32_t PartitionStartSector = 0;
  uint32_t ClusterLimit = 0;  // data clusters + 2
  uint32_t RootDirSector = 0;
  uint32_t FirstDataSector = 0;
  uint32_t BytesPerCluster = 0;
  // Boot sector fields the engine uses, decoded once.
  uint16_t reserved_sectors = 0;
  uint16_t sectors_per_fat = 0;
  uint16_t root_entries = 0;
  uint8_t sectors_per_cluster = 0;
  uint8_t num_fats = 0;
};

class Partition {
 public:
  explicit Partition(Drive& drive) : drive(drive), fat(drive, volume), indexes(drive) {}
  Partition(const Partition&) = delete;
  Partition& operator=(const Partition&) = delete;

  Console& console() { return drive.console(); }

  Drive& drive;
  MountedVolume volume;
  FatTables fat;
  DirectoryIndexes indexes;
  CurrentDirectoryState current;
  // The piece of a copy in either direction, kept between copies; one copy runs at a time.
  SectorArea piece;
};

// Every write the engine makes to the partition goes through these, so that what the
// directory indexes hold follows it: the drive's codes and *done as WriteHardDriveSector(s).
int WritePartitionSector(Partition& part, uint32_t sector, const uint8_t* bytes);
int WritePartitionSectors(Partition& part, uint32_t first, uint32_t count, const uint8_t* bytes, uint32_t* done);
