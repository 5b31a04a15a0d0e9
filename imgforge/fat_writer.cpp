#include "fat_writer.h"

#include <cstring>
#include <ctime>
#include <unordered_map>

#include "fat_format/fat_format.h"

namespace imgforge {

namespace {

using fatfmt::Store16;
using fatfmt::Store32;

// DOS stores local time.
fatfmt::DosStamp ToDos(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return fatfmt::StampOf(tm);
}

void PutEntry(uint8_t* e, const ShortName& name, uint8_t attr, uint32_t cluster, uint32_t size, int64_t mtime) {
  std::memcpy(e + fatfmt::DIR_NAME, name.data(), fatfmt::kNameBytes);
  e[fatfmt::DIR_ATTRIBUTES] = attr;
  fatfmt::DosStamp stamp = ToDos(mtime);
  Store16(e + fatfmt::DIR_CREATION_TIME, stamp.time);
  Store16(e + fatfmt::DIR_CREATION_DATE, stamp.date);
  Store16(e + fatfmt::DIR_ACCESS_DATE, stamp.date);
  Store16(e + fatfmt::DIR_TIME, stamp.time);
  Store16(e + fatfmt::DIR_DATE, stamp.date);
  Store16(e + fatfmt::DIR_FIRST_CLUSTER, static_cast<uint16_t>(cluster));
  Store32(e + fatfmt::DIR_SIZE, size);
}

// A short name is 11 bytes padded with spaces and has no terminator. An empty argument gives the
// all-blank name that IsBlank compares with.
ShortName DotName(const char* dots) {
  ShortName name;
  name.fill(' ');
  std::memcpy(name.data(), dots, std::strlen(dots));
  return name;
}

bool IsBlank(const ShortName& label) { return label == DotName(""); }

// One folder or file in its run of clusters (none for an empty file).
struct Extent {
  const SourceItem* item;
  const SourceNode* node;
  std::vector<const SourceNode*> chain;  // from the item down to node
  uint32_t first;
  uint32_t count;
  uint32_t parentCluster;  // folders: 0 for the root
};

class VolumeWriter {
 public:
  VolumeWriter(const VolumeSpec& spec, const SourceTree& tree, VolumeOutput& out)
      : spec_(spec), g_(spec.geometry), tree_(tree), out_(out) {}

  Failure Write() {
    for (const SourceItem& item : tree_.items) Place(item, item.node, {&item.node}, 0);
    Sector boot = MakeBootSector(spec_);
    if (Failure f = Put(0, boot)) return f;
    if (!spec_.boot->stage2.empty()) {
      if (Failure f = Put(512, spec_.boot->stage2)) return f;
    }
    std::vector<uint8_t> fat = FatBytes();
    if (Failure f = Put(uint64_t{g_.reservedSectors} * 512, fat)) return f;
    if (Failure f = Put((uint64_t{g_.reservedSectors} + g_.sectorsPerFat) * 512, fat)) return f;
    if (Failure f = Put(uint64_t{g_.RootDirSector()} * 512, RootBytes())) return f;
    for (const Extent& e : extents_) {
      if (Failure f = e.node->isDirectory ? WriteFolder(e) : WriteFile(e)) return f;
    }
    if (int error = out_.Finish()) return WriteFailure(error);
    return {};
  }

 private:
  // Must round as NodeClusters in fat_geometry.cpp does, or a tree that passed the fit check could
  // run past the data area. A folder always gets at least one cluster, for "." and "..".
  uint32_t OwnClusters(const SourceNode& node) const {
    uint64_t bytes = node.isDirectory ? (2 + node.children.size()) * 32 : node.size;
    return static_cast<uint32_t>((bytes + g_.BytesPerCluster() - 1) / g_.BytesPerCluster());
  }

  void Place(const SourceItem& item, const SourceNode& node, std::vector<const SourceNode*> chain, uint32_t parent) {
    uint32_t count = OwnClusters(node);
    uint32_t first = count == 0 ? 0 : next_;
    next_ += count;
    firstCluster_[&node] = first;
    extents_.push_back({&item, &node, chain, first, count, parent});
    for (const SourceNode& child : node.children) {
      chain.push_back(&child);
      Place(item, child, chain, first);
      chain.pop_back();
    }
  }

  uint64_t ClusterOffset(uint32_t cluster) const {
    // Data clusters are numbered from 2. On a diskette with one reserved sector the data starts at
    // sector 33, so cluster 2 lies at byte 16896 and cluster 5 at 18432. Cluster 0 must not get
    // here; WriteFile returns early for empty files.
    return (uint64_t{g_.FirstDataSector()} + uint64_t{cluster - 2} * g_.sectorsPerCluster) * 512;
  }

  std::vector<uint8_t> FatBytes() const {
    std::vector<uint8_t> fat(size_t{g_.sectorsPerFat} * 512, 0);
    bool fat12 = g_.type == FatType::Fat12;
    uint32_t endOfChain = fat12 ? 0xFFF : 0xFFFF;
    auto set = [&](uint32_t n, uint32_t v) {
      uint8_t* p = fat12 ? &fat[n * 3 / 2] : &fat[n * 2];
      if (!fat12) {
        Store16(p, static_cast<uint16_t>(v));
      } else if (n % 2 == 0) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((v >> 8) & 0x0F));
      } else {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | ((v << 4) & 0xF0));
        p[1] = static_cast<uint8_t>(v >> 4);
      }
    };
    set(0, (endOfChain & ~0xFFu) | g_.media);
    set(1, endOfChain);
    for (const Extent& e : extents_) {
      for (uint32_t i = 0; i < e.count; ++i) set(e.first + i, i + 1 == e.count ? endOfChain : e.first + i + 1);
    }
    return fat;
  }

  void PutChildren(const SourceNode* const* nodes, size_t count, uint8_t* at) const {
    for (size_t i = 0; i < count; ++i, at += fatfmt::kEntryBytes) {
      const SourceNode& n = *nodes[i];
      PutEntry(at, n.shortName, n.isDirectory ? fatfmt::ATTR_DIRECTORY : fatfmt::ATTR_ARCHIVE, firstCluster_.at(&n),
               n.isDirectory ? 0 : static_cast<uint32_t>(n.size), n.mtime);
    }
  }

  std::vector<uint8_t> RootBytes() const {
    std::vector<uint8_t> root(size_t{g_.rootEntries} * 32, 0);
    uint8_t* at = root.data();
    if (!IsBlank(spec_.label)) {
      PutEntry(at, spec_.label, fatfmt::ATTR_VOLUME_LABEL, 0, 0, spec_.now);
      at += 32;
    }
    std::vector<const SourceNode*> items;
    for (const SourceItem& item : tree_.items) items.push_back(&item.node);
    PutChildren(items.data(), items.size(), at);
    return root;
  }

  Failure WriteFolder(const Extent& e) const {
    std::vector<uint8_t> bytes(size_t{e.count} * g_.BytesPerCluster(), 0);
    PutEntry(&bytes[0], DotName("."), fatfmt::ATTR_DIRECTORY, e.first, 0, e.node->mtime);
    PutEntry(&bytes[fatfmt::kEntryBytes], DotName(".."), fatfmt::ATTR_DIRECTORY, e.parentCluster, 0, e.node->mtime);
    std::vector<const SourceNode*> children;
    for (const SourceNode& child : e.node->children) children.push_back(&child);
    PutChildren(children.data(), children.size(), &bytes[2 * fatfmt::kEntryBytes]);
    return Put(ClusterOffset(e.first), bytes);
  }

  Failure WriteFile(const Extent& e) {
    if (e.node->contents) {
      if (e.count == 0) return {};
      return Put(ClusterOffset(e.first), *e.node->contents);
    }
    platform::SourceFile file;
    if (Failure f = opener_.Open(*e.item, e.chain, &file)) return f;
    if (e.count == 0) return {};
    int error = 0;
    VolumeOutput::CopyResult result = out_.Copy(file, ClusterOffset(e.first), e.node->size, &error);
    std::string shown = ShownPath(e.chain);
    switch (result) {
      case VolumeOutput::CopyResult::Copied:
        return {};
      case VolumeOutput::CopyResult::SourceShort:
        return Fail(INSERTED_FILE_SIZE_CHANGED, shown + " became shorter while the image was made");
      case VolumeOutput::CopyResult::ReadFailed:
        return Fail(ERROR_READING_INSERTED_FILE, "cannot read " + shown + ": " + platform::ErrorText(error));
      case VolumeOutput::CopyResult::WriteFailed:
        break;
    }
    return WriteFailure(error);
  }

  Failure Put(uint64_t offset, std::span<const uint8_t> bytes) const {
    int error = out_.Write(offset, bytes);
    if (error == 0) return {};
    return WriteFailure(error);
  }

  // The output writes in pieces of several areas: a write error is named by
  // where the first byte that did not reach the image lies.
  Failure WriteFailure(int error) const {
    uint64_t sector = out_.FailedAt() / 512;
    auto fail = [error](int code, const std::string& what) {
      return Fail(code, "cannot write " + what + " into the image: " + platform::ErrorText(error));
    };
    if (sector < g_.reservedSectors) {
      return fail(ERROR_WRITING_BOOT_SECTOR, sector == 0 ? "the boot sector" : "the second stage");
    }
    if (sector < g_.reservedSectors + g_.sectorsPerFat) return fail(ERROR_WRITING_FAT, "the FAT");
    if (sector < g_.RootDirSector()) return fail(ERROR_WRITING_FAT_MIRROR, "the FAT mirror");
    if (sector < g_.FirstDataSector()) return fail(ERROR_WRITING_DIRECTORY_ENTRY, "the root");
    uint64_t cluster = (sector - g_.FirstDataSector()) / g_.sectorsPerCluster + 2;
    for (const Extent& e : extents_) {
      if (e.count == 0 || cluster < e.first || cluster >= uint64_t{e.first} + e.count) continue;
      if (e.node->isDirectory) return fail(ERROR_WRITING_DIRECTORY_ENTRY, "the folder " + ShownPath(e.chain));
      return fail(ERROR_WRITING_FILE, ShownPath(e.chain));
    }
    return fail(ERROR_WRITING_FILE, "the file data");  // the zeros after the last file's data
  }

  const VolumeSpec& spec_;
  const FatGeometry& g_;
  const SourceTree& tree_;
  VolumeOutput& out_;
  std::vector<Extent> extents_;
  SourceOpener opener_;
  std::unordered_map<const SourceNode*, uint32_t> firstCluster_;
  uint32_t next_ = 2;
};

}  // namespace

Sector MakeBootSector(const VolumeSpec& spec) {
  const FatGeometry& g = spec.geometry;
  Sector s = spec.boot->bootSector;
  uint8_t* b = s.data();
  std::memset(b + 3, 0, 62 - 3);
  std::memcpy(b + fatfmt::BS_OEM_NAME, "MSWIN4.1", 8);
  Store16(b + fatfmt::BPB_BYTES_PER_SECTOR, 512);
  b[fatfmt::BPB_SECTORS_PER_CLUSTER] = g.sectorsPerCluster;
  Store16(b + fatfmt::BPB_RESERVED_SECTORS, g.reservedSectors);
  b[fatfmt::BPB_NUM_FATS] = 2;
  Store16(b + fatfmt::BPB_ROOT_ENTRIES, g.rootEntries);
  if (g.totalSectors < 0x10000) {
    Store16(b + fatfmt::BPB_TOTAL_SECTORS_16, g.totalSectors);
  } else {
    Store32(b + fatfmt::BPB_TOTAL_SECTORS_32, g.totalSectors);
  }
  b[fatfmt::BPB_MEDIA] = g.media;
  Store16(b + fatfmt::BPB_SECTORS_PER_FAT, g.sectorsPerFat);
  Store16(b + fatfmt::BPB_SECTORS_PER_TRACK, g.sectorsPerTrack);
  Store16(b + fatfmt::BPB_NUM_HEADS, g.heads);
  Store32(b + fatfmt::BPB_HIDDEN_SECTORS, g.hiddenSectors);
  b[fatfmt::BS_DRIVE_NUMBER] = g.driveNumber;
  b[fatfmt::BS_BOOT_SIGNATURE] = fatfmt::kExtendedBootSignature;
  Store32(b + fatfmt::BS_VOLUME_ID, spec.serial);
  std::memcpy(b + fatfmt::BS_VOLUME_LABEL, IsBlank(spec.label) ? "NO NAME    " : spec.label.data(), fatfmt::kNameBytes);
  std::memcpy(b + fatfmt::BS_FS_TYPE, g.type == FatType::Fat12 ? "FAT12   " : "FAT16   ", 8);
  return s;
}

Failure WriteFatVolume(const VolumeSpec& spec, const SourceTree& tree, VolumeOutput& out) {
  // The temporary writer keeps references to all three arguments, which is sound because it is
  // gone when this call returns.
  return VolumeWriter(spec, tree, out).Write();
}

}  // namespace imgforge
