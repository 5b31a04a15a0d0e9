// Lookups answered from what the scans already read must be what a scan from the directory's
// first sector finds on the drive as it stands: a seeded run of entries added, deleted and
// renamed, sectors rewritten by other commands, writes that fail and directories that grow,
// each followed by lookups checked against a plain scan of the drive's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fat/partition.h"
#include "disk/sector_io.h"
#include "engine_fixture.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/file_transfer.h"
#include "base/console.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "support/fault_device.h"

namespace fixture {
namespace {

// The name form of a lookup: upper case, blank-padded 8.3 (the pool's names are plain).
std::string Form(const std::string& name) {
  std::string upper = UpperAscii(name);
  size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot), ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return base + ext;
}

struct Slot {
  bool found = false;
  uint32_t sector = 0;
  unsigned slot = 0;
  bool operator==(const Slot& o) const { return found == o.found && (!found || (sector == o.sector && slot == o.slot)); }
};

void PrintTo(const Slot& s, std::ostream* out) {
  *out << (s.found ? "sector " + std::to_string(s.sector) + " slot " + std::to_string(s.slot) : std::string("none"));
}

// A drive whose failed writes leave garbage behind, as a write cut short may.
class TearingDevice : public FaultDevice {
 public:
  using FaultDevice::FaultDevice;

 protected:
  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    long n = FaultDevice::WriteAt(offset, buffer, length, error);
    const size_t done = n > 0 ? static_cast<size_t>(n) : 0;
    if (done < length) std::fill_n(bytes().begin() + static_cast<std::ptrdiff_t>(offset + done), 512, 0x3C);
    return n;
  }
};

class DirectoryIndexModel : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // One sector per cluster, so that \D is a chain of clusters; a root of three sectors and a
    // \D of four clusters, both full, so that scans go to their ends.
    Fat16Geometry g;
    g.sectorsPerCluster = 1;
    g.rootEntries = 48;
    Fat16Volume v(g);
    sub_ = v.AddDirectory("\\D");
    for (int i = 0; i < 62; ++i) v.AddFile("\\D\\F" + std::to_string(i) + ".TXT", "x");
    for (int i = 0; i < 46; ++i) v.AddFile("\\R" + std::to_string(i) + ".TXT", "r");
    Mount(v);
    auto tearing = std::make_unique<TearingDevice>(ReadBytes(image()));
    device_ = tearing.get();
    ASSERT_EQ(session_.MountOn(std::move(tearing), image()), 0);
  }

  // The directory's sectors in walk order, from the drive's bytes and FAT1 in memory.
  std::vector<uint32_t> Walk(uint16_t cluster) {
    std::vector<uint32_t> sectors;
    if (cluster == ROOT_DIR_CLUSTER) {
      for (uint32_t i = 0; i < volume().root_entries / 16u; ++i) sectors.push_back(volume().RootDirSector + i);
      return sectors;
    }
    for (uint32_t c = cluster, steps = 0; c >= 2 && c < volume().ClusterLimit && steps < volume().ClusterLimit; ++steps) {
      for (uint32_t i = 0; i < volume().sectors_per_cluster; ++i) sectors.push_back(part().fat.GetSectorOfCluster(c) + i);
      uint16_t next = part().fat.FAT1()[c];
      if (next >= 0xFFF8) break;
      c = next;
    }
    return sectors;
  }
  const uint8_t* Entry(uint32_t sector, unsigned slot) const { return device_->bytes().data() + sector * 512 + slot * 32; }

  // A plain scan: the first slot that matches, or for lookups the end marker before it.
  template <typename Match>
  Slot Scan(uint16_t cluster, bool stop_at_end, Match match) {
    for (uint32_t s : Walk(cluster)) {
      for (unsigned slot = 0; slot < 16; ++slot) {
        const uint8_t* e = Entry(s, slot);
        if (stop_at_end && e[0] == 0) return {};
        if (match(e)) return {true, s, slot};
      }
    }
    return {};
  }

  void ExpectLookupsAsScans(uint16_t cluster, const std::string& name, const std::string& when) {
    SCOPED_TRACE(when + ", " + name + " in " + std::to_string(cluster));
    const std::string form = Form(name), short_form = SplitShortName(name).Joined();
    auto named = [&](const uint8_t* e) { return std::equal(form.begin(), form.end(), e); };
    Slot file = Scan(cluster, true, [&](const uint8_t* e) {
      return e[0] != 0xE5 && named(e) && (e[11] & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) == 0;
    });
    Slot dir = Scan(cluster, true, [&](const uint8_t* e) {
      return e[0] != 0xE5 && std::equal(short_form.begin(), short_form.end(), e) && (e[11] & ATTR_DIRECTORY);
    });
    Slot any = Scan(cluster, true, named);

    auto slot_of = [](const std::optional<FoundEntry>& found) {
      return found ? Slot{true, found->where.sector, found->where.slot} : Slot{};
    };
    std::optional<FoundEntry> found = FindFile(part(), cluster, name);
    EXPECT_EQ(slot_of(found), file);
    if (file.found && found) {
      const uint8_t* e = Entry(file.sector, file.slot);
      EXPECT_EQ(found->entry.first_cluster(), e[26] | e[27] << 8);
    }
    EXPECT_EQ(slot_of(FindSubdirectory(part(), cluster, name)), dir);
    EntryLocation where;
    const bool located = !LocateEntryByShortName(part(), cluster, form, &where);
    EXPECT_EQ((located ? Slot{true, where.sector, where.slot} : Slot{}), any);
  }

  Slot FreeSlot(uint16_t cluster) {
    return Scan(cluster, false, [](const uint8_t* e) { return e[0] == 0 || e[0] == 0xE5; });
  }

  FaultDevice* device_ = nullptr;
  uint16_t sub_ = 0;
};

TEST_F(DirectoryIndexModel, LookupsFindWhatAScanOfTheDriveFinds) {
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<std::string> pool;
  for (int i = 0; i < 75; ++i) pool.push_back("F" + std::to_string(i) + ".TXT");
  for (int i = 0; i < 55; ++i) pool.push_back("R" + std::to_string(i) + ".TXT");
  pool.push_back("f3.txt");
  pool.push_back("..");
  const uint16_t dirs[] = {ROOT_DIR_CLUSTER, sub_};
  std::string message;
  for (int step = 0; step < 600; ++step) {
    const uint16_t cluster = dirs[pick(2)];
    const std::string& name = pool[pick(pool.size())];
    const std::string where = "step " + std::to_string(step);
    switch (pick(8)) {
      case 0: {  // a new entry, a directory now and then; it lands in the first free slot
        Slot expected = FreeSlot(cluster);
        DirEntry entry;
        entry.SetShortName(SplitShortName(name));
        entry.set_attributes(pick(5) == 0 ? ATTR_DIRECTORY : ATTR_ARCHIVE);
        int code = Code(AddDirEntry(part(), entry, cluster), &message);
        if (expected.found) {
          ASSERT_EQ(code, 0) << where << ": " << message;
          EXPECT_TRUE(std::equal(entry.bytes.begin(), entry.bytes.end(), Entry(expected.sector, expected.slot))) << where;
        }
        break;
      }
      case 1:  // deleted as DEL deletes (its long name and its chain too)
        Code(DeleteFAT16File(part(), (cluster == ROOT_DIR_CLUSTER ? "\\" : "\\D\\") + name), &message);
        break;
      case 2:
        Code(RenameDirEntry(part(), cluster, name, pool[pick(pool.size())]), &message);
        break;
      case 3: {  // another command rewrites a sector: end markers, deleted slots, duplicates
        std::vector<uint32_t> sectors = Walk(cluster);
        const uint32_t s = sectors[pick(sectors.size())];
        SectorBuffer bytes;
        std::copy_n(device_->bytes().begin() + s * 512, 512, bytes.data());
        uint8_t* e = bytes.data() + pick(16) * 32;
        switch (pick(4)) {
          case 0: e[0] = 0; break;
          case 1: e[0] = 0xE5; break;
          default: std::copy_n(Form(pool[pick(pool.size())]).begin(), 11, e); break;
        }
        ASSERT_EQ(WritePartitionSector(part(), s, bytes.data()), 0);
        break;
      }
      case 4: {  // a write that fails leaves the sector unknown
        std::vector<uint32_t> sectors = Walk(cluster);
        const uint32_t s = sectors[pick(sectors.size())];
        SectorBuffer bytes;
        device_->fail_writes = {s};
        EXPECT_NE(WritePartitionSector(part(), s, bytes.data()), 0);
        device_->fail_writes.clear();
        break;
      }
      case 5:  // the subdirectory grows by a cluster
        if (cluster == sub_) Code(ExtendDirectory(part(), sub_), &message);
        break;
      case 6: {  // its chain loses a cluster in the middle, or the last one
        std::vector<uint16_t> chain = {sub_};
        while (part().fat.FAT1()[chain.back()] < 0xFFF8) chain.push_back(part().fat.FAT1()[chain.back()]);
        if (cluster == sub_ && chain.size() > 3) {
          const size_t gone = chain.size() - 1 - pick(2);
          part().fat.SetFatEntry(chain[gone - 1], gone + 1 < chain.size() ? chain[gone + 1] : 0xFFFF);
          part().fat.SetFatEntry(chain[gone], 0);
        }
        break;
      }
      default:
        break;
    }
    for (int k = 0; k < 4; ++k) ExpectLookupsAsScans(dirs[pick(2)], pool[pick(pool.size())], where);
    if (HasFailure()) return;
  }
}

// A sector after what the lookups read so far that cannot be read costs every later lookup
// that goes past it one log line, as it does without the index; sectors before it are known.
TEST_F(DirectoryIndexModel, AnUnreadableSectorPastWhatWasReadIsReadAgainByEachLookup) {
  std::vector<uint32_t> sectors = Walk(sub_);
  device_->fail_reads = {sectors[2]};
  console().SetLogPath(local("index.log"));
  ASSERT_TRUE(FindFile(part(), sub_, "F1.TXT"));  // in the first sector of \D
  EXPECT_FALSE(FindFile(part(), sub_, "NONE.TXT"));
  EXPECT_FALSE(FindFile(part(), sub_, "NONE.TXT"));
  EXPECT_FALSE(FindFile(part(), sub_, "F36.TXT"));  // its entry lies in the unreadable sector
  EXPECT_TRUE(FindFile(part(), sub_, "F5.TXT"));
  console().SetLogPath("NUL");
  const std::string line = "[ReadHardDriveSector] Unable To Read Sector: " + std::to_string(sectors[2]) + ". Error: 5/739\n";
  EXPECT_EQ(ReadFile(local("index.log")), line + line + line);
}

// A covered sector the run has since let go (it keeps 8,192) is read from the drive again by
// the next lookup that passes it, as without the index, and so meets what the drive says now.
TEST_F(DirectoryIndexModel, ACoveredSectorLetGoIsReadAgainByTheNextLookup) {
  std::vector<uint32_t> sectors = Walk(sub_);
  ASSERT_TRUE(FindFile(part(), sub_, "F60.TXT"));  // in the last sector of \D
  SectorBuffer buffer;
  for (uint32_t s = sectors.back() + 1; s <= sectors.back() + 8192; ++s) {
    ASSERT_EQ(drive().ReadHardDriveSector(s, buffer.data()), 0);
  }
  device_->fail_reads = {sectors[0]};
  console().SetLogPath(local("index.log"));
  EXPECT_TRUE(FindFile(part(), sub_, "F60.TXT"));
  console().SetLogPath("NUL");
  EXPECT_EQ(ReadFile(local("index.log")),
            "[ReadHardDriveSector] Unable To Read Sector: " + std::to_string(sectors[0]) + ". Error: 5/739\n");
}

}  // namespace
}  // namespace fixture
