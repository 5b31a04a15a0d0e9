// Every read and every write of COPYHD2SYS, MD, RD, DEL, REN and APPENDFILE failed in
// turn: the command reports one of its codes, and the partition is either sound for
// fsck.fat (lost clusters at most, where the operation may leave them), or, after a FAT
// sector that could not be written while the others were, its FAT copies differ and the
// next mount refuses it with 705. Files the command was not about stay intact throughout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "commands/copy_commands.h"
#include "commands/maintenance_commands.h"
#include "support/disk_image.h"
#include "support/fault_device.h"
#include "support/tools.h"
#include "sysvolsh/mount_fixture.h"

namespace fixture {
namespace {

// Runs a command once without faults to learn which sectors it reads and writes, then repeats it
// once per distinct sector and direction with that sector failing. Each run starts from the same
// pristine image, saved and mounted anew, with a SweepDevice put in front of the global HardDrive.
// After a trial the sector layer is reset first, and then mtools and fsck.fat judge the image file
// from outside.
constexpr uint32_t kFirstSector = 63;

// A fault device that also notes every sector a read covers.
class SweepDevice : public FaultDevice {
 public:
  using FaultDevice::FaultDevice;
  std::vector<uint32_t> reads;

 protected:
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    // Notes the sectors before the read is tried, so failed reads count too. Offset 1024 with
    // length 1024 gives sectors 2 and 3.
    for (uint64_t s = offset / 512; s * 512 < offset + length; ++s) reads.push_back(static_cast<uint32_t>(s));
    return FaultDevice::ReadAt(offset, buffer, length, error);
  }
};

std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  // i * 7 alone repeats after 256 bytes and would make all sectors alike; i / 509 shifts the
  // pattern, so that swapped or repeated clusters show. The seed keeps the files apart.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 53 + i / 509) % 256);
  return data;
}

// The smallest volume fsck.fat takes for FAT16: 4,300 clusters of one sector.
Fat16Geometry SmallGeometry() {
  Fat16Geometry g;
  g.totalSectors = 4400;
  g.sectorsPerCluster = 1;
  g.rootEntries = 64;
  return g;
}

// What the partition holds before each trial.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"\\DIAGS\\A.TXT", "alpha\r\n"}, {"\\DIAGS\\B.BIN", Bytes(3 * 512 + 100, 1)}, {"\\OLD.BIN", Bytes(2 * 512 + 5, 2)},
    {"\\README.TXT", "first line\r\n"}, {"\\KEEP.DAT", Bytes(5 * 512, 3)}, {"\\DEL.ME", Bytes(2 * 512, 4)},
    {"\\REN.ME", Bytes(700, 5)}};

// One row of the sweep. A nonzero code must be in codes; after code 0, done must hold. Files of
// kFiles outside targets are compared after each trial, so targets must be spelled as in kFiles.
struct Operation {
  const char* name;
  std::vector<std::string> words;
  CommandHandler handler;
  std::set<int> codes;              // the failures it may report
  std::set<std::string> targets;    // files it may change or remove
  bool (*done)(const std::string& image);  // its whole effect is on the partition
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// bytes.
void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// True when fsck.fat's only complaint is clusters allocated without an entry.
bool OnlyLostClusters(const std::string& fsck_output) {
  std::istringstream lines(fsck_output);
  bool lost = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Reclaimed ", 0) == 0 && line.find("unused cluster") != std::string::npos) {
      lost = true;
    } else if (!line.empty() && line.rfind("fsck.fat ", 0) != 0 && line != "Leaving filesystem unchanged." &&
               line.find(" files, ") == std::string::npos) {
      return false;
    }
  }
  // Output without a "Reclaimed" line is not excused, even if nothing else in it was a complaint.
  return lost;
}

bool Exists(const std::string& image, const std::string& path) { return Mdir(image, kFirstSector, path).exitCode == 0; }

std::string Content(const std::string& image, const std::string& path) {
  try {
    return McopyOut(image, kFirstSector, path);
  } catch (const std::exception&) {
    // The marker equals no expected content, so an unreadable file fails a comparison instead of
    // ending the test with an exception.
    return "<unreadable>";
  }
}

// 1,543 bytes take four one-sector clusters, while the OLD.BIN it replaces (1,029 bytes) takes
// three, so the chain has to grow.
const std::string kNewFile = Bytes(3 * 512 + 7, 9);
// Ends in a bare LF; the AppendFile row expects it on the partition as CR LF, after a blank line.
const std::string kNote = "appended\n";

// MD and RD name no targets, so each file of kFiles must survive them unchanged.
const Operation kOperations[] = {
    {"CopyReplacingAFile",
     {"COPYHD2SYS", "C:\\NEW.BIN", "\\OLD.BIN"},
     CopyHd2SysCommand,
     {UNABLE_TO_WRITE_DIRECTORY, DISK_ERROR_WRITING_FILE, UNABLE_TO_WRITE_FAT1, UNABLE_TO_WRITE_FAT2,
      DISK_ERROR_READING_SECTOR},
     {"\\OLD.BIN"},
     [](const std::string& image) { return Content(image, "\\OLD.BIN") == kNewFile; }},
    {"MakeDirectory",
     {"MD", "\\DIAGS\\NEWDIR"},
     MdCommand,
     {UNABLE_TO_WRITE_DIRECTORY, DISK_ERROR_WRITING_SECTOR, UNABLE_TO_WRITE_FAT1, UNABLE_TO_WRITE_FAT2,
      DISK_ERROR_READING_SECTOR, DISK_ERROR_LOCATING_PARENT_DIR},
     {},
     [](const std::string& image) { return Exists(image, "\\DIAGS\\NEWDIR"); }},
    {"RemoveDirectory",
     {"RD", "\\EMPTYDIR"},
     RdCommand,
     {UNABLE_TO_REMOVE_DIR_NAME_ENTRY, UNABLE_TO_WRITE_FAT1, UNABLE_TO_WRITE_FAT2, DISK_ERROR_READING_SECTOR,
      DISK_ERROR_LOCATING_DIR},
     {},
     [](const std::string& image) { return !Exists(image, "\\EMPTYDIR"); }},
    {"DeleteOneFile",
     {"DEL", "\\DEL.ME"},
     DelCommand,
     {UNABLE_TO_WRITE_DIRECTORY, UNABLE_TO_WRITE_FAT1, UNABLE_TO_WRITE_FAT2, FILE_NOT_FOUND},
     {"\\DEL.ME"},
     [](const std::string& image) { return !Exists(image, "\\DEL.ME"); }},
    {"DeleteAllFilesOfADirectory",
     {"DEL", "\\DIAGS\\*.*", "-Y"},
     DelCommand,
     {UNABLE_TO_WRITE_DIRECTORY, UNABLE_TO_WRITE_FAT1, UNABLE_TO_WRITE_FAT2, FILE_NOT_FOUND},
     {"\\DIAGS\\A.TXT", "\\DIAGS\\B.BIN"},
     [](const std::string& image) { return !Exists(image, "\\DIAGS\\A.TXT") && !Exists(image, "\\DIAGS\\B.BIN"); }},
    {"Rename",
     {"REN", "\\REN.ME", "RENAMED.TXT"},
     RenCommand,
     {UNABLE_TO_RENAME_FILE},
     {"\\REN.ME"},
     [](const std::string& image) { return Content(image, "\\RENAMED.TXT") == Bytes(700, 5) && !Exists(image, "\\REN.ME"); }},
    {"AppendFile",
     {"APPENDFILE", "\\README.TXT", "C:\\NOTE.TXT"},
     AppendFileCommand,
     {UNABLE_TO_WRITE_DIRECTORY, DISK_ERROR_WRITING_FILE, UNABLE_TO_WRITE_FAT1, UNABLE_TO_WRITE_FAT2,
      DISK_ERROR_READING_SECTOR, DISK_ERROR_LOCATING_FILE},
     {"\\README.TXT"},
     [](const std::string& image) { return Content(image, "\\README.TXT") == "first line\r\n\r\nappended\r\n"; }},
};

enum class Injected { kRead, kWrite };

class FaultSweepTest : public ::testing::TestWithParam<Operation> {
 protected:
  void SetUp() override {
    Fat16Volume v(SmallGeometry());
    v.AddDirectory("\\DIAGS");
    v.AddDirectory("\\EMPTYDIR");
    for (const auto& [path, data] : kFiles) v.AddFile(path, data);
    pristine_ = DiskImage::WithVolume(v, 2, 0xDE, kFirstSector);
    sectors_ = v.TotalSectors();
    WriteFile(dir_.File("NEW.BIN"), kNewFile);
    WriteFile(dir_.File("NOTE.TXT"), kNote);
    setenv("DRIVE_ROOT", dir_.path().c_str(), 1);
    // APPENDFILE keeps its work file in the current directory.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    run_.reset();
    std::filesystem::current_path(saved_cwd_);
  }

  std::string image() const { return dir_.File("disk.img"); }

  // A new run on the pristine image, its drive behind a sweep device that records the
  // transfers from the end of the mount on, as the command makes them.
  SweepDevice* MountFresh() {
    run_.reset();
    pristine_.Save(image());
    SweepDevice* sweep = nullptr;
    run_ = std::make_unique<Session>();
    run_->console.SetVerboseMode(false);
    EXPECT_EQ(run_->MountThrough(image(), &sweep), 0);
    sweep->reads.clear();
    sweep->written.clear();
    return sweep;
  }

  // Runs the operation, then ends the run; its code, and its message or what it printed.
  int RunOperation(const Operation& op, std::string* said) {
    std::string message;
    ::testing::internal::CaptureStdout();
    int code = run_->Run(op.handler, op.words, &message);
    *said = message + ::testing::internal::GetCapturedStdout();
    sectors_per_fat_ = run_->part->volume.sectors_per_fat;
    run_.reset();
    return code;
  }

  bool IsFatSector(uint32_t sector) const {
    uint32_t first = kFirstSector + pristine_.bytes()[kFirstSector * 512 + 0x0E];
    return sector >= first && sector < first + 2u * sectors_per_fat_;
  }

  // One trial: the operation with every read (or write) of `sector` failing.
  void Trial(const Operation& op, Injected kind, uint32_t sector) {
    const std::string what = std::string(kind == Injected::kRead ? "read" : "write") + " of sector " +
                             std::to_string(sector);
    SCOPED_TRACE(what);
    SweepDevice* device = MountFresh();
    (kind == Injected::kRead ? device->fail_reads : device->fail_writes) = {sector};
    std::string said;
    int code = RunOperation(op, &said);
    bool fat_write = kind == Injected::kWrite && IsFatSector(sector);

    if (code != 0) {
      EXPECT_TRUE(op.codes.count(code)) << "code " << code << ": " << said;
      EXPECT_NE(said, "") << "code " << code << " without a word";
    } else {
      EXPECT_TRUE(op.done(image())) << "success reported, but the work is not all there";
    }
    for (const auto& [path, data] : kFiles)
      if (!op.targets.count(path)) {
        EXPECT_EQ(Content(image(), path), data) << path;
      }

    ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
    if (fsck.exitCode == 0 || OnlyLostClusters(fsck.output)) return;
    if (fat_write && fsck.output.find("FATs differ") != std::string::npos) {
      Session next;
      EXPECT_EQ(next.MountPath(image()), FAT_TABLE_COMPARE_FAILED);
      return;
    }
    ADD_FAILURE() << "code " << code << " (" << said << ") left:\n" << fsck.output;
  }

  DiskImage pristine_{1};
  uint32_t sectors_ = 0;
  uint16_t sectors_per_fat_ = 0;
  std::unique_ptr<Session> run_;
  TempDir dir_;
  std::filesystem::path saved_cwd_;
};

TEST_P(FaultSweepTest, EachFailedReadAndWriteEndsInASoundOrRefusedPartition) {
  const Operation& op = GetParam();
  SweepDevice* dry = MountFresh();
  std::string said;
  std::vector<uint32_t> reads, writes;
  {
    // The records outlive the run.
    int code = run_->Run(op.handler, op.words, &said);
    reads = dry->reads;
    writes = dry->written;
    sectors_per_fat_ = run_->part->volume.sectors_per_fat;
    run_.reset();
    ASSERT_EQ(code, 0) << said;
  }
  ASSERT_TRUE(op.done(image()));
  auto distinct = [](std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  reads = distinct(reads);
  writes = distinct(writes);
  ASSERT_FALSE(writes.empty());
  for (uint32_t s : reads) Trial(op, Injected::kRead, s);
  for (uint32_t s : writes) Trial(op, Injected::kWrite, s);
}

// GoogleTest builds test names from these, so an operation's name may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, FaultSweepTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fixture
