#include "fat_geometry.h"

#include <algorithm>

namespace imgforge {

namespace {

uint32_t FatSectorsFor(FatType type, uint64_t clusters) {
  // Entries 0 and 1 of a FAT belong to no cluster, hence the 2. A diskette with 2847 clusters has
  // 2849 entries, which at 12 bits take 4274 bytes, or 9 sectors.
  uint64_t entries = clusters + 2;
  uint64_t bytes = type == FatType::Fat12 ? (entries * 3 + 1) / 2 : entries * 2;
  return static_cast<uint32_t>((bytes + 511) / 512);
}

uint64_t NodeClusters(const SourceNode& node, uint32_t bytesPerCluster) {
  if (!node.isDirectory) return (node.size + bytesPerCluster - 1) / bytesPerCluster;
  // The 2 stands for "." and "..", at 32 bytes an entry. With 512-byte clusters 14 children fill
  // one cluster exactly and a 15th needs a second. An empty file takes none.
  uint64_t bytes = (2 + node.children.size()) * 32;
  uint64_t clusters = (bytes + bytesPerCluster - 1) / bytesPerCluster;
  for (const SourceNode& child : node.children) clusters += NodeClusters(child, bytesPerCluster);
  return clusters;
}

// The FAT16 layout of volumeSectors with sectorsPerCluster, the FATs as small
// as they can be; false when the fixed areas leave no data area. The data
// area starts on a cluster (and a 4 KiB page) of the disk, as the pages of
// flash memory lie: the reserved area grows to get there.
bool LayFat16(uint32_t volumeSectors, uint8_t sectorsPerCluster, uint16_t reservedSectors, FatGeometry* g) {
  g->sectorsPerCluster = sectorsPerCluster;
  uint32_t align = std::max<uint32_t>(sectorsPerCluster, kDataAlignSectors);
  auto padding = [&](uint32_t spf) {
    uint32_t start = g->hiddenSectors + reservedSectors + 2 * spf + g->RootDirSectors();
    return (align - start % align) % align;
  };
  auto clustersWith = [&](uint32_t spf, uint32_t reserved) -> uint64_t {
    uint64_t used = reserved + g->RootDirSectors() + 2ull * spf;
    return used >= volumeSectors ? 0 : (volumeSectors - used) / sectorsPerCluster;
  };
  // Fewer FAT sectors leave more clusters, which need more FAT: the smallest
  // count that still covers its own clusters.
  uint32_t spf = FatSectorsFor(FatType::Fat16, clustersWith(0, reservedSectors));
  while (spf > 1 && FatSectorsFor(FatType::Fat16, clustersWith(spf - 1, reservedSectors)) <= spf - 1) --spf;
  // The padding takes at most 63 clusters away, so one FAT sector less may
  // still cover the rest.
  if (spf > 1 && FatSectorsFor(FatType::Fat16, clustersWith(spf - 1, reservedSectors + padding(spf - 1))) <= spf - 1) {
    --spf;
  }
  uint32_t reserved = reservedSectors + padding(spf);
  if (spf > 0xFFFF || reserved > 0xFFFF || clustersWith(spf, reserved) == 0) return false;
  g->reservedSectors = static_cast<uint16_t>(reserved);
  g->sectorsPerFat = static_cast<uint16_t>(spf);
  return true;
}

}  // namespace

FatGeometry DisketteGeometry(uint16_t reservedSectors) {
  FatGeometry g;
  g.type = FatType::Fat12;
  g.totalSectors = kDisketteSectors;
  g.reservedSectors = reservedSectors;
  g.sectorsPerCluster = 1;
  g.sectorsPerFat = 9;
  g.rootEntries = 224;
  g.media = 0xF0;
  g.sectorsPerTrack = 18;
  g.heads = 2;
  g.driveNumber = 0x00;
  return g;
}

uint64_t ClustersNeeded(const SourceTree& tree, uint32_t bytesPerCluster) {
  uint64_t clusters = 0;
  for (const SourceItem& item : tree.items) clusters += NodeClusters(item.node, bytesPerCluster);
  return clusters;
}

Failure CheckTreeFits(const FatGeometry& geometry, const SourceTree& tree, bool withLabel) {
  // The volume label takes up a root entry of its own, just as RootBytes in fat_writer.cpp writes
  // it.
  size_t rootEntries = tree.items.size() + (withLabel ? 1 : 0);
  if (rootEntries > geometry.rootEntries) {
    return Fail(ROOT_DIRECTORY_TOO_SMALL, std::to_string(rootEntries) + " root entries, but the root holds " +
                                              std::to_string(geometry.rootEntries));
  }
  uint64_t needed = ClustersNeeded(tree, geometry.BytesPerCluster());
  if (needed > geometry.ClusterCount()) {
    return Fail(IMAGE_TOO_SMALL, "the files take " + std::to_string(needed) + " clusters of " +
                                     std::to_string(geometry.BytesPerCluster()) + " bytes, the volume has " +
                                     std::to_string(geometry.ClusterCount()));
  }
  return {};
}

Failure ChooseFat16Geometry(uint32_t volumeSectors, uint32_t hiddenSectors, uint16_t reservedSectors,
                            const SourceTree& tree, FatGeometry* geometry) {
  FatGeometry g;
  g.totalSectors = volumeSectors;
  g.hiddenSectors = hiddenSectors;
  g.reservedSectors = reservedSectors;
  bool tooMany = false, usable = false;
  for (unsigned spc = 1; spc <= 64; spc *= 2) {
    if (!LayFat16(volumeSectors, static_cast<uint8_t>(spc), reservedSectors, &g)) continue;
    uint32_t clusters = g.ClusterCount();
    if (clusters > kMaxFat16Clusters) {
      tooMany = true;
      continue;
    }
    if (clusters < kMinFat16Clusters) break;  // larger clusters only make fewer
    usable = true;
    if (ClustersNeeded(tree, g.BytesPerCluster()) <= clusters) {
      *geometry = g;
      return {};
    }
  }
  std::string size = std::to_string(volumeSectors) + " sectors";
  if (tooMany && !usable) return Fail(IMAGE_TOO_LARGE, "a FAT16 volume of " + size + " would need more clusters than FAT16 allows");
  if (!usable) return Fail(IMAGE_TOO_SMALL, "a volume of " + size + " is too small for FAT16");
  return Fail(IMAGE_TOO_SMALL, "the files do not fit into a FAT16 volume of " + size);
}

}  // namespace imgforge
