// DEL of a pattern writes the entries of a run of directory sectors together and frees their
// clusters in one write-back; for a drive that fails it must still say and leave exactly what
// deleting the listed files one by one says and leaves (DeleteFAT16File per file, each with
// its own lookup, entry write and write-back). Every sector either way reads or writes fails
// in turn, for good: the console text, the log, the code and the partition's bytes must be
// the same, on a directory of several sectors and clusters whose files include an empty
// one, a long name across a sector boundary, a name a lookup reads another way, two entries
// of one name and chain, and a chain cut short.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error_codes.h"
#include "commands/maintenance_commands.h"
#include "fat/directory.h"
#include "fat/file_transfer.h"
#include "fat/names_paths.h"
#include "support/disk_image.h"
#include "support/fault_device.h"
#include "support/tools.h"
#include "sysvolsh/mount_fixture.h"

namespace fixture {
namespace {

constexpr uint32_t kFirstSector = 63;

uint8_t Checksum(const std::string& name11) {
  uint8_t sum = 0;
  for (char c : name11) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
  return sum;
}

std::array<uint8_t, 32> Piece(uint8_t sequence, uint8_t checksum) {
  std::array<uint8_t, 32> e{};
  e[0] = sequence;
  for (int i = 0; i < 5; ++i) e[1 + 2 * i] = 'n';
  e[11] = 0x0F;
  e[13] = checksum;
  return e;
}

std::string Data(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 11 + static_cast<size_t>(seed) * 37) % 251);
  return data;
}

// A device that notes every sector a transfer covers.
class NotingDevice : public FaultDevice {
 public:
  using FaultDevice::FaultDevice;
  std::set<uint32_t> touched;
  unsigned writes = 0;  // transfers

 protected:
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    for (uint64_t s = offset / 512; s * 512 < offset + length; ++s) touched.insert(static_cast<uint32_t>(s));
    return FaultDevice::ReadAt(offset, buffer, length, error);
  }
  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    ++writes;
    for (uint64_t s = offset / 512; s * 512 < offset + length; ++s) touched.insert(static_cast<uint32_t>(s));
    return FaultDevice::WriteAt(offset, buffer, length, error);
  }
};

struct Outcome {
  int code = 0;
  std::string message, said, log;
  std::vector<uint8_t> image;
  std::set<uint32_t> touched;
  unsigned writes = 0;
};

class DelOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fat16Geometry g;
    g.sectorsPerCluster = 2;
    Fat16Volume v(g);
    // \D's clusters and its files' chains lie past FAT sector 0, and the chains cross into
    // FAT sector 2. \D has clusters of 32 slots, not one after the other.
    v.AddFile("\\FILL.BIN", Data(250 * 1024, 1));
    v.AddDirectory("\\D");
    auto files = [&](int from, int to) {
      for (int i = from; i < to; ++i) v.AddFile("\\D\\F" + std::to_string(i) + ".BIN", Data(1024 * (1 + i % 3), i));
    };
    files(0, 13);                                                    // slots 2..14
    v.SetRawEntry("\\D", 15, Piece(0x42, Checksum("LONG    TXT")));  // the first sector's last slot
    v.SetRawEntry("\\D", 16, Piece(0x01, Checksum("LONG    TXT")));  // the next sector's first
    v.AddFile("\\D\\LONG.TXT", "long");                              // slot 17
    files(13, 26);                                                   // slots 18..30
    v.SetRawEntry("\\D", 31, Piece(0x42, Checksum("OTHER   TXT")));  // the cluster's last slot
    v.AddFile("\\D\\GONE.BIN", "");                                  // slot 32, in a new cluster
    v.SetRawEntry("\\D", 32, Piece(0x01, Checksum("OTHER   TXT")));  // ...now a piece
    v.AddFile("\\D\\OTHER.TXT", "other");                            // slot 33
    files(26, 30);
    v.AddFile("\\D\\EMPTY.TXT", "");
    const uint16_t dup = v.AddFile("\\D\\DUP.TXT", Data(3000, 5));
    std::array<uint8_t, 32> twin{};
    std::copy_n("DUP     TXT", 11, twin.begin());
    twin[11] = 0x20;
    twin[26] = static_cast<uint8_t>(dup);
    twin[27] = static_cast<uint8_t>(dup >> 8);
    twin[28] = 0xB8;  // 3000 bytes
    twin[29] = 0x0B;
    const size_t at = *v.FindEntry("\\D", "DUP.TXT");
    v.SetRawEntry("\\D", at + 1, twin);
    std::array<uint8_t, 32> lower{};
    std::copy_n("low     txt", 11, lower.begin());
    lower[11] = 0x20;
    v.SetRawEntry("\\D", at + 2, lower);
    const uint16_t cut = v.AddFile("\\D\\CUT.BIN", Data(5000, 6));
    v.SetFatEntry(v.FatEntry(cut), 0);  // its second cluster reads free
    files(30, 70);
    pristine_ = DiskImage::WithVolume(v, 2, 0xDE, kFirstSector);
  }

  // One run on the pristine image with `faults` failing for good: the pattern deleted by
  // the DEL command, or (today) file by file.
  Outcome Run(bool today, const std::set<uint32_t>& fail_reads, const std::set<uint32_t>& fail_writes) {
    const std::string image = dir_.File(today ? "today.img" : "del.img");
    const std::string log = dir_.File(today ? "today.log" : "del.log");
    pristine_.Save(image);
    std::remove(log.c_str());
    Outcome out;
    {
      NotingDevice* noting = nullptr;
      Session run;
      EXPECT_EQ(run.MountThrough(image, &noting), 0);
      run.console.SetLogPath(log);
      run.console.SetLogMode(true);  // the console's text in the log too, in order with its lines
      noting->touched.clear();
      noting->fail_reads = fail_reads;
      noting->fail_writes = fail_writes;
      ::testing::internal::CaptureStdout();
      out.code = today ? FileByFile(*run.part, run.console, &out.message)
                       : run.Run(DelCommand, {"DEL", "\\D\\*.*", "-Y"}, &out.message);
      out.said = ::testing::internal::GetCapturedStdout();
      out.touched = noting->touched;
      out.writes = noting->writes;
    }
    out.log = FileExists(log) ? ReadFile(log) : "";
    out.image = ReadBytes(image);
    return out;
  }

  // DEL as it went before: each listed file deleted by its path.
  static int FileByFile(Partition& part, Console& console, std::string* message) {
    const std::string pattern = "\\D\\*.*";
    DirEntry entry;
    std::unique_ptr<DirSearch> search;
    Failure listed = FindFirstEntry(part, pattern, &search, &entry);
    if (listed) {
      *message = "Unable To Locate File[Error: " + std::to_string(listed.code) + "]: " + pattern;
      return FILE_NOT_FOUND;
    }
    unsigned handled = 0;
    int failure = 0;
    for (bool more = true; more; more = !(listed = FindNextEntry(*search, &entry))) {
      if (entry.IsDirectory() || entry.IsVolumeLabel() || IsRecycledEntry(console, entry)) continue;
      ++handled;
      if (Failure deleted = DeleteFAT16File(part, JoinPath(search->path, DirEntryFileName(entry)))) {
        console.PrintToConsole("%s\n", deleted.message.c_str());
        failure = deleted.code;
      }
    }
    FindCloseEntry(search);
    if (part.drive.FlushHardDrive() != 0 && failure == 0) failure = -1;
    if (handled > 0 || failure != 0) return failure;
    *message = "Unable To Locate File[Error: " + std::to_string(listed.code) + "]: " + pattern;
    return FILE_NOT_FOUND;
  }

  void ExpectSame(const Outcome& del, const Outcome& today, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(del.code, today.code);
    EXPECT_EQ(del.message, today.message);
    EXPECT_EQ(del.said, today.said);
    EXPECT_EQ(del.log, today.log);
    EXPECT_TRUE(del.image == today.image) << "the partitions differ";
  }

  DiskImage pristine_{1};
  TempDir dir_;
};

TEST_F(DelOrderTest, EveryFailingSectorGivesWhatFileByFileGives) {
  Outcome today = Run(true, {}, {});
  Outcome del = Run(false, {}, {});
  ExpectSame(del, today, "no fault");
  // The chain cut short, the second entry of one chain and the lower-case name fail alike;
  // the other files went in runs.
  EXPECT_NE(today.said, "");
  EXPECT_LT(del.writes * 4, today.writes);
  std::set<uint32_t> sectors = today.touched;
  sectors.insert(del.touched.begin(), del.touched.end());
  for (uint32_t s : sectors) {
    ExpectSame(Run(false, {s}, {}), Run(true, {s}, {}), "read of sector " + std::to_string(s));
    ExpectSame(Run(false, {}, {s}), Run(true, {}, {s}), "write of sector " + std::to_string(s));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace fixture
