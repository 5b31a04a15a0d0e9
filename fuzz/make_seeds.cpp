// Writes the seed corpus of the image fuzzer: small whole-disk images (MBR, the utility
// partition in slot 2 at sector 3) that reach every command the target runs, sound ones
// and ones already broken in the ways other FAT implementations meet. Run it once after
// changing a seed: make_seeds <folder>.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fat_format/fat_format.h"
#include "support/disk_image.h"

namespace {

using fixture::DiskImage;
using fixture::Fat16Geometry;
using fixture::Fat16Volume;

std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('A' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return data;
}

Fat16Geometry Small(uint8_t sectors_per_cluster = 1, uint32_t total = 100) {
  Fat16Geometry g;
  g.totalSectors = total;
  g.rootEntries = 32;
  g.sectorsPerCluster = sectors_per_cluster;
  g.label = "SEED";
  return g;
}

std::array<uint8_t, 32> Raw(const std::string& name11, uint8_t attr, uint16_t cluster, uint32_t size) {
  std::array<uint8_t, 32> e{};
  for (size_t i = 0; i < fatfmt::kNameBytes; ++i) e[i] = i < name11.size() ? static_cast<uint8_t>(name11[i]) : ' ';
  e[fatfmt::DIR_ATTRIBUTES] = attr;
  fatfmt::Store16(e.data() + fatfmt::DIR_DATE, 0x3544);  // 2006-10-04
  fatfmt::Store16(e.data() + fatfmt::DIR_FIRST_CLUSTER, cluster);
  fatfmt::Store32(e.data() + fatfmt::DIR_SIZE, size);
  return e;
}

// A long-name piece: sequence byte, five name characters, the long-name attribute.
std::array<uint8_t, 32> LongNamePiece(uint8_t sequence, const std::string& part) {
  std::array<uint8_t, 32> e{};
  e[0] = sequence;
  for (size_t i = 0; i < 5 && i < part.size(); ++i) e[1 + 2 * i] = static_cast<uint8_t>(part[i]);
  e[fatfmt::DIR_ATTRIBUTES] = fatfmt::ATTR_LONG_NAME;
  return e;
}

Fat16Volume Files() {
  Fat16Volume v(Small());
  v.AddFile("\\EMPTY.TXT", "");
  v.AddFile("\\ONE.TXT", "1");
  v.AddFile("\\S511.BIN", Bytes(511, 1));
  v.AddFile("\\S512.BIN", Bytes(512, 2));
  v.AddFile("\\S513.BIN", Bytes(513, 3));
  v.AddFile("\\GONE.TXT", "deleted");
  v.AddDirectory("\\DIAGS");
  v.AddFile("\\DIAGS\\VORNDIAG.INI", "[Version]\r\n");
  v.AddFile("\\DIAGS\\TOOL.EXE", Bytes(1500, 4), 0x21);
  v.AddDirectory("\\DIAGS\\SUB");
  v.AddFile("\\DIAGS\\SUB\\DEEP.DAT", Bytes(40, 5));
  v.AddDirectory("\\EMPTYDIR");
  size_t gone = v.DirEntryOffset("\\", *v.FindEntry("\\", "GONE.TXT"));
  v.bytes()[gone] = fatfmt::kDeletedEntry;
  v.SetFatEntry(fatfmt::Load16(v.bytes().data() + gone + fatfmt::DIR_FIRST_CLUSTER), 0);
  return v;
}

Fat16Volume LongNames() {
  Fat16Volume v(Small());
  v.AddFile("\\VERYLO~1.TXT", Bytes(100, 6));
  // Slot 1 holds the short entry; move it behind the two long-name pieces that name it.
  std::array<uint8_t, 32> short_entry;
  size_t at = v.DirEntryOffset("\\", 1);
  std::copy_n(v.bytes().begin() + static_cast<std::ptrdiff_t>(at), 32, short_entry.begin());
  v.SetRawEntry("\\", 1, LongNamePiece(0x42, "e.txt"));
  v.SetRawEntry("\\", 2, LongNamePiece(0x01, "veryl"));
  v.SetRawEntry("\\", 3, short_entry);
  v.AddDirectory("\\RECYCLED");
  v.SetRawEntry("\\", 5, LongNamePiece(0x41, "Recyc"));
  return v;
}

Fat16Volume BigDirectory() {
  Fat16Volume v(Small(1, 120));
  v.AddDirectory("\\MANY");
  for (int i = 0; i < 40; ++i) v.AddFile("\\MANY\\F" + std::to_string(i) + ".TXT", Bytes(static_cast<size_t>(i), i));
  return v;
}

Fat16Volume FourSectorClusters() {
  Fat16Volume v(Small(4, 200));
  v.AddFile("\\EXACT.BIN", Bytes(2048, 7));
  v.AddFile("\\OVER.BIN", Bytes(2049, 8));
  v.AddDirectory("\\D");
  v.AddFile("\\D\\X.TXT", "x");
  return v;
}

Fat16Volume RootFull() {
  Fat16Volume v(Small());
  for (int i = 0; i < 31; ++i) v.AddFile("\\R" + std::to_string(i), Bytes(3, i));
  return v;
}

// Chains as damaged volumes have them: a loop, a link into a free cluster, two files sharing
// a cluster, a link past the volume, a size far beyond the chain, a looping directory.
Fat16Volume BrokenChains() {
  Fat16Volume v(Small());
  uint16_t loop = v.AddFile("\\LOOP.BIN", Bytes(1536, 9));
  uint16_t to_free = v.AddFile("\\TOFREE.BIN", Bytes(1024, 10));
  uint16_t shared = v.AddFile("\\A.BIN", Bytes(1024, 11));
  uint16_t past = v.AddFile("\\PAST.BIN", Bytes(1024, 12));
  v.AddFile("\\SIZE.BIN", Bytes(10, 13));
  uint16_t dir = v.AddDirectory("\\LOOPDIR");
  v.SetFatEntry(loop + 2u, loop);
  v.SetFatEntry(to_free + 1u, 0x0000);
  v.SetRawEntry("\\", 7, Raw("B       BIN", 0x20, static_cast<uint16_t>(shared + 1u), 512));
  v.SetFatEntry(past, 0x7FF0);
  size_t at = v.DirEntryOffset("\\", *v.FindEntry("\\", "SIZE.BIN"));
  fatfmt::Store32(v.bytes().data() + at + fatfmt::DIR_SIZE, 1u << 30);
  v.SetFatEntry(dir, dir);
  return v;
}

// A directory entry pointing at cluster 0 or 1, and at a cluster past the volume.
Fat16Volume BadFirstClusters() {
  Fat16Volume v(Small());
  v.AddFile("\\OK.TXT", "ok");
  v.SetRawEntry("\\", 2, Raw("ZERO    TXT", 0x20, 0, 100));
  v.SetRawEntry("\\", 3, Raw("ONE     TXT", 0x20, 1, 100));
  v.SetRawEntry("\\", 4, Raw("FAR     TXT", 0x20, 0xFFF0, 100));
  v.SetRawEntry("\\", 5, Raw("DIR0       ", 0x10, 0, 0));
  v.SetRawEntry("\\", 6, Raw("DIRFAR     ", 0x10, 5000, 0));
  return v;
}

void Save(const std::string& folder, const std::string& name, const Fat16Volume& v) {
  DiskImage::WithVolume(v, 2, 0xDE, 3).Save(folder + "/" + name + ".img");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<std::pair<std::string, std::function<Fat16Volume()>>> seeds = {
      {"empty", [] { return Fat16Volume(Small()); }},
      {"files", Files},
      {"long_names", LongNames},
      {"big_directory", BigDirectory},
      {"four_sector_clusters", FourSectorClusters},
      {"root_full", RootFull},
      {"broken_chains", BrokenChains},
      {"bad_first_clusters", BadFirstClusters},
  };
  for (const auto& [name, make] : seeds) Save(folder, name, make());
  return 0;
}
