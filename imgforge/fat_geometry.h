// The layout of the FAT volumes imgforge writes: the 1.44 MB diskette (FAT12)
// and the hard-disk partition (FAT16), with the cluster size chosen for the
// tree. Every volume has 512-byte sectors, two FAT copies and a fixed root.
#pragma once

#include "exit_codes.h"
#include "source_tree.h"

#include <cstdint>

namespace imgforge {

enum class FatType { Fat12, Fat16 };

// Standard tools take a volume with fewer clusters for FAT12.
constexpr uint32_t kMinFat16Clusters = 4085;
// Cluster numbers above 0xFFEF read as reserved values in a chain, so the
// partition shell mounts no FAT16 volume with more clusters than this.
constexpr uint32_t kMaxFat16Clusters = 0xFFEE;
constexpr uint32_t kDisketteSectors = 2880;
// A hard disk's data area starts on a multiple of this many sectors of the
// disk (4 KiB) and of the cluster size.
constexpr uint32_t kDataAlignSectors = 8;

struct FatGeometry {
  FatType type = FatType::Fat16;
  uint32_t totalSectors = 0;
  uint32_t hiddenSectors = 0;  // sectors of the disk before the volume
  uint16_t reservedSectors = 1;
  uint8_t sectorsPerCluster = 1;
  uint16_t sectorsPerFat = 0;
  uint16_t rootEntries = 512;
  uint8_t media = 0xF8;
  uint16_t sectorsPerTrack = 63;
  uint16_t heads = 255;
  uint8_t driveNumber = 0x80;

  uint32_t RootDirSector() const { return reservedSectors + 2u * sectorsPerFat; }
  uint32_t RootDirSectors() const { return rootEntries * 32u / 512u; }
  uint32_t FirstDataSector() const { return RootDirSector() + RootDirSectors(); }
  uint32_t ClusterCount() const { return (totalSectors - FirstDataSector()) / sectorsPerCluster; }
  uint32_t BytesPerCluster() const { return sectorsPerCluster * 512u; }
};

// The 1.44 MB diskette: 80 cylinders, 2 heads, 18 sectors a track, 224 root
// entries, one sector a cluster, reservedSectors at its start.
FatGeometry DisketteGeometry(uint16_t reservedSectors);

// A FAT16 volume of volumeSectors that starts at hiddenSectors of its disk:
// the smallest cluster (512 B to 32 KiB) whose count lies between
// kMinFat16Clusters and kMaxFat16Clusters and that holds the tree. At least
// reservedSectors are reserved; more, so that the data area starts on a disk
// sector that is a multiple of the cluster size and of kDataAlignSectors.
// IMAGE_TOO_LARGE when even 32 KiB clusters are too many, IMAGE_TOO_SMALL when
// no cluster size leaves room for a FAT16 volume or for the tree.
Failure ChooseFat16Geometry(uint32_t volumeSectors, uint32_t hiddenSectors, uint16_t reservedSectors,
                            const SourceTree& tree, FatGeometry* geometry);

// The clusters the tree takes with clusters of bytesPerCluster (every folder
// but the root at least one, with its "." and ".." entries).
uint64_t ClustersNeeded(const SourceTree& tree, uint32_t bytesPerCluster);

// ROOT_DIRECTORY_TOO_SMALL when the root cannot hold the label and the items,
// IMAGE_TOO_SMALL when the data area cannot hold the tree.
Failure CheckTreeFits(const FatGeometry& geometry, const SourceTree& tree, bool withLabel);

}  // namespace imgforge
