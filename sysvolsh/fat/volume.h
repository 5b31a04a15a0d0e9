// The mounted partition's geometry, from its MBR slot and boot sector.
#pragma once

#include <cstdint>

#include "disk/sector_io.h"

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
