// The mounted partition: its geometry, both FAT copies, the directory indexes and the
// current directory, on the drive it was mounted from. One object per mount, passed by
// reference to every operation of the FAT engine, as a volume object is.
#pragma once

#include <cstdint>

#include "disk/sector_io.h"
#include "fat/directory_index.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "fat/volume.h"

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
