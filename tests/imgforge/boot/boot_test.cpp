// Media made by the real tools (mkfs.fat, sfdisk, mtools, dd, xorriso) with the boot
// program placed where the image writer puts it: each boots under qemu (SeaBIOS, TCG) to
// exactly one line on the screen, the second stage's also on COM1 (where the firmware
// does not show the screen there itself), stops with the value that line stands for, and
// fsck.fat still finds its volume clean.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/disk_image.h"
#include "support/seabios.h"
#include "support/tools.h"

extern char** environ;

namespace {

using fixture::TempDir;

constexpr uint32_t kPartitionStart = 2048;
constexpr uint32_t kFloppySectors = 2880;

// The values the boot program writes to port F4h at its stop.
constexpr int kVersionShown = 0;
constexpr int kVersionUnknown = 1;
constexpr int kBootFailed = 2;

const std::string kUnknown = "Diagnostics medium, version unknown (no \\DIAGS\\VORNDIAG.INI)";

std::string Banner(const std::string& version) { return "Diagnostics medium, version " + version; }

// The stages of one build of the boot program.
struct BootFiles {
  std::string dir;
  std::string Path(const std::string& stage) const { return dir + "/" + stage + ".bin"; }
  uint32_t Stage2Sectors() const {
    return static_cast<uint32_t>(std::filesystem::file_size(Path("stage2")) / fixture::kSectorSize);
  }
};
const BootFiles kPackage{BOOT_DIR};
const BootFiles kChsOnly{CHS_BOOT_DIR};  // never uses the extended reads

// Runs a tool and returns its output; a failure throws.
std::string Tool(const std::vector<std::string>& argv, const std::string& input = "") {
  fixture::ProcessOptions options;
  options.argv = argv;
  for (char** e = environ; *e; ++e) options.env.emplace_back(*e);
  options.env.emplace_back("MTOOLS_SKIP_CHECK=1");
  options.stdinText = input;
  options.mergeOutput = true;
  options.timeoutSeconds = 120;
  const fixture::ProcessResult run = fixture::RunProcess(options);
  if (run.exitCode != 0 || run.timedOut) throw std::runtime_error(argv[0] + " failed: " + run.out);
  return run.out;
}

void Patch(const std::string& image, uint64_t offset, const std::string& bytes) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot patch " + image);
}

std::string ReadAt(const std::string& image, uint64_t offset, size_t size) {
  std::ifstream file(image, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  if (!file) throw std::runtime_error("cannot read " + image);
  return bytes;
}

// A FAT volume in its image, and how qemu boots it.
struct Medium {
  std::string image;
  uint32_t firstSector = 0;
  uint32_t sectors = 0;
  std::vector<std::string> drive;

  std::string Mtools() const { return fixture::MtoolsImage(image, firstSector); }
  uint64_t Offset() const { return uint64_t{firstSector} * fixture::kSectorSize; }
  uint32_t BpbWord(size_t at) const {
    const std::string bytes = ReadAt(image, Offset() + at, 2);
    return static_cast<uint32_t>(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8);
  }
  uint32_t FatSector(uint32_t copy) const { return BpbWord(14) + copy * BpbWord(22); }
  uint32_t RootSector() const { return FatSector(2); }  // two FATs everywhere here
};

// The clusters of a file or folder, as mshowfat lists them ("<2> <43-44>").
std::vector<uint32_t> Chain(const Medium& m, const std::string& dosPath) {
  const std::string out = Tool({"mshowfat", "-i", m.Mtools(), "::" + dosPath});
  std::vector<uint32_t> clusters;
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    const std::string run = out.substr(at + 1, out.find('>', at) - at - 1);
    const size_t dash = run.find('-');
    const uint32_t first = std::stoul(run), last = dash == std::string::npos ? first : std::stoul(run.substr(dash + 1));
    for (uint32_t c = first; c <= last; ++c) clusters.push_back(c);
  }
  return clusters;
}

// Sets a FAT12 entry in both FATs.
void SetFat12Entry(const Medium& m, uint32_t cluster, uint16_t value) {
  for (uint32_t copy = 0; copy < 2; ++copy) {
    const uint64_t at = m.Offset() + uint64_t{m.FatSector(copy)} * fixture::kSectorSize + cluster * 3 / 2;
    const std::string old = ReadAt(m.image, at, 2);
    const unsigned pair = uint8_t(old[0]) | uint8_t(old[1]) << 8;
    const unsigned next = cluster % 2 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
    Patch(m.image, at, std::string{static_cast<char>(next & 0xFF), static_cast<char>(next >> 8)});
  }
}

// Writes local copies of the files into a fresh folder under `dir`, then copies them with
// one mcopy into the volume's folder `target` ("" = root), in the order given.
void Put(const TempDir& dir, const Medium& m, const std::string& target,
         const std::vector<std::pair<std::string, std::string>>& files) {
  static int batch = 0;
  const std::string local = dir.File("files" + std::to_string(++batch));
  std::filesystem::create_directory(local);
  std::vector<std::string> argv = {"mcopy", "-i", m.Mtools()};
  for (const auto& [name, data] : files) {
    fixture::WriteFile(local + "/" + name, data);
    argv.push_back(local + "/" + name);
  }
  argv.push_back("::" + target + "/");
  Tool(argv);
}

// One file under a name of the caller's spelling.
void PutAs(const TempDir& dir, const Medium& m, const std::string& dosPath, const std::string& data) {
  const std::string local = dir.File("single");
  fixture::WriteFile(local, data);
  Tool({"mcopy", "-o", "-i", m.Mtools(), local, "::" + dosPath});
}

void Mkdir(const Medium& m, const std::string& dosPath) { Tool({"mmd", "-i", m.Mtools(), "::" + dosPath}); }
void Del(const Medium& m, const std::string& dosPath) { Tool({"mdel", "-i", m.Mtools(), "::" + dosPath}); }

// The boot sector's code around the BPB that mkfs.fat wrote, and the second stage in the
// reserved sectors after it.
void PlaceBootProgram(const Medium& m, const BootFiles& boot, bool withStage2 = true) {
  const std::string at = std::to_string(m.Offset());
  const std::string codeAt = std::to_string(m.Offset() + 62);
  const std::string bootsect = "if=" + boot.Path("bootsect"), of = "of=" + m.image;
  Tool({"dd", bootsect, of, "bs=3", "count=1", "seek=" + at, "oflag=seek_bytes", "conv=notrunc", "status=none"});
  Tool({"dd", bootsect, of, "bs=450", "count=1", "skip=62", "iflag=skip_bytes", "seek=" + codeAt, "oflag=seek_bytes",
        "conv=notrunc", "status=none"});
  if (withStage2)
    Tool({"dd", "if=" + boot.Path("stage2"), of, "bs=512", "seek=" + std::to_string(m.firstSector + 1),
          "conv=notrunc", "status=none"});
}

std::string Reserved(const BootFiles& boot) { return std::to_string(1 + boot.Stage2Sectors()); }

struct FloppyOptions {
  const BootFiles* boot = &kPackage;
  bool stage2 = true;
};

// A 1.44 MB FAT12 diskette.
Medium Floppy(const TempDir& dir, const FloppyOptions& options = {}) {
  Medium m{dir.File("floppy.img"), 0, kFloppySectors, {}};
  m.drive = {"-drive", "file=" + m.image + ",format=raw,if=floppy", "-boot", "a"};
  Tool({"mkfs.fat", "-C", "-F", "12", "-a", "-f", "2", "-S", "512", "-R", Reserved(*options.boot), m.image, "1440"});
  PlaceBootProgram(m, *options.boot, options.stage2);
  return m;
}

// The diskette as the floppy-emulation boot image of a CD.
Medium Cd(const TempDir& dir, const Medium& floppy) {
  const std::string root = dir.File("cdroot"), iso = dir.File("cd.iso");
  std::filesystem::create_directory(root);
  std::filesystem::copy_file(floppy.image, root + "/floppy.img");
  fixture::WriteFile(root + "/README.TXT", "The diagnostics tree lies beside the boot image.\r\n");
  Tool({"xorriso", "-as", "mkisofs", "-quiet", "-b", "floppy.img", "-c", "boot.cat", "-o", iso, root});
  Medium m = floppy;
  m.drive = {"-cdrom", iso, "-boot", "d"};
  return m;
}

struct DiskOptions {
  const BootFiles* boot = &kPackage;
  bool active = true;
  uint32_t badClusters = 0;  // marked bad from cluster 3 or so on, so that new files lie beyond
};

// A sparse MBR disk with one FAT16 partition at sector 2048.
Medium HardDisk(const TempDir& dir, uint32_t sectors, int sectorsPerCluster, const DiskOptions& options = {}) {
  Medium m{dir.File("disk.img"), kPartitionStart, sectors, {}};
  m.drive = {"-drive", "file=" + m.image + ",format=raw,if=ide"};
  Tool({"truncate", "-s", std::to_string(uint64_t{kPartitionStart + sectors} * fixture::kSectorSize), m.image});
  const std::string table = "label: dos\nstart=" + std::to_string(kPartitionStart) + ", size=" +
                            std::to_string(sectors) + ", type=6" + (options.active ? ", bootable" : "") + "\n";
  Tool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", m.image}, table);
  Tool({"dd", "if=" + options.boot->Path("mbr"), "of=" + m.image, "bs=440", "count=1", "conv=notrunc", "status=none"});
  std::vector<std::string> mkfs = {"mkfs.fat", "-a", "-F", "16", "-S", "512", "-s", std::to_string(sectorsPerCluster),
                                   "-R", Reserved(*options.boot), "-f", "2", "-h", std::to_string(kPartitionStart),
                                   "--offset=" + std::to_string(kPartitionStart)};
  if (options.badClusters > 0) {
    // One bad 1 KiB block a cluster, from past any FAT16 system area on.
    const uint32_t blocksPerCluster = static_cast<uint32_t>(sectorsPerCluster) / 2;
    std::string list;
    for (uint32_t i = 0; i < options.badClusters; ++i) list += std::to_string(320 + i * blocksPerCluster) + "\n";
    fixture::WriteFile(dir.File("bad.txt"), list);
    mkfs.insert(mkfs.end(), {"-l", dir.File("bad.txt")});
  }
  mkfs.insert(mkfs.end(), {m.image, std::to_string(sectors / 2)});
  Tool(mkfs);
  PlaceBootProgram(m, *options.boot);
  return m;
}

// The diskette's volume, which counts no hidden sectors, in the active slot of an MBR disk
// from sector `start` on: a hybrid CD's boot image written to a disk with the CD.
Medium InMbrSlot(const TempDir& dir, const Medium& floppy, uint32_t start) {
  Medium m{dir.File("hybrid.img"), start, floppy.sectors, {}};
  m.drive = {"-drive", "file=" + m.image + ",format=raw,if=ide"};
  Tool({"truncate", "-s", std::to_string(uint64_t{start + floppy.sectors + 1024} * fixture::kSectorSize), m.image});
  Tool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", m.image},
       "label: dos\nstart=" + std::to_string(start) + ", size=" + std::to_string(floppy.sectors) + ", type=1, bootable\n");
  Tool({"dd", "if=" + kPackage.Path("mbr"), "of=" + m.image, "bs=440", "count=1", "conv=notrunc", "status=none"});
  Tool({"dd", "if=" + floppy.image, "of=" + m.image, "bs=512", "seek=" + std::to_string(start), "conv=notrunc",
        "status=none"});
  return m;
}

// The diskette's volume as a whole hard disk without an MBR, as a BIOS boots a USB drive
// formatted that way: no MBR hands over a slot, and the volume starts at sector 0.
Medium AsWholeDisk(Medium floppy) {
  floppy.drive = {"-drive", "file=" + floppy.image + ",format=raw,if=ide"};
  return floppy;
}

std::string VersionFile(const std::string& version) {
  return "; Version of the diagnostics on this medium\r\n[DiagVersion]\r\n" + version + "\r\n";
}

// A version file of about `size` bytes: comment lines first, the header at its end.
std::string LongVersionFile(size_t size, const std::string& version) {
  std::string text;
  for (int i = 0; text.size() + 64 < size; ++i)
    text += "; comment " + std::to_string(i) + " keeps the header for the end\r\n";
  return text + "[DiagVersion]\r\n" + version + "\r\n";
}

// The usual tree: \DIAGS\VORNDIAG.INI and little else.
Medium WithVersion(const TempDir& dir, Medium m, const std::string& file) {
  Mkdir(m, "DIAGS");
  Put(dir, m, "DIAGS", {{"VORNDIAG.INI", file}, {"DIAGS.TXT", "what the tree holds\r\n"}});
  return m;
}

struct BootCase {
  const char* name;
  std::function<Medium(const TempDir&)> make;
  std::string line;  // the one line on the screen
  int status = kVersionShown;
  bool clean = true;  // fsck.fat -n finds the volume clean
  bool secondStage = true;  // the second stage's line, copied to COM1; the MBR and the boot sector write the screen only
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const ::testing::TestParamInfo<BootCase>& info) { return info.param.name; }

// The lines of the boot program among what the firmware printed.
std::vector<std::string> ProgramLines(const std::vector<std::string>& lines) {
  std::vector<std::string> ours;
  for (const std::string& line : lines)
    if (line.find("Diagnostics medium") != std::string::npos || line.find("Boot failed") != std::string::npos)
      ours.push_back(line);
  return ours;
}

// The lines of a serial terminal's output.
std::vector<std::string> TerminalLines(const std::string& serial) { return fixture::LinesWith(serial, ""); }

void ExpectOnTheScreen(const fixture::BiosRun& run, const BootCase& c) {
  EXPECT_TRUE(run.textMode) << "the screen is not the text buffer";
  EXPECT_EQ(ProgramLines(run.screen), std::vector<std::string>{c.line}) << run.log;
}

Medium Make(const TempDir& dir, const BootCase& c) {
  const Medium m = c.make(dir);
  if (c.clean) {
    const fixture::ToolResult fsck = fixture::FsckPartition(m.image, m.firstSector, m.sectors);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  }
  return m;
}

class BootTest : public ::testing::TestWithParam<BootCase> {};

// With a video card and COM1 of its own (no redirection by the firmware).
TEST_P(BootTest, ShowsTheLineOnTheScreenAndTheSecondStageOnCom1) {
  TempDir dir;
  const Medium m = Make(dir, GetParam());
  const fixture::BiosRun run = fixture::BootBios({.media = m.drive});
  EXPECT_FALSE(run.timedOut) << run.log;
  ExpectOnTheScreen(run, GetParam());
  EXPECT_EQ(run.serial, GetParam().secondStage ? GetParam().line + "\r\n" : "") << run.log;
  EXPECT_EQ(run.status, GetParam().status) << run.log;
}

const BootCase kMedia[] = {
    // SeaBIOS reads diskettes (and the CD's emulated one) through CHS, hard disks through
    // the extended reads; the CHS-only build takes the other path on a hard disk.
    {"Diskette", [](const TempDir& d) { return WithVersion(d, Floppy(d), VersionFile("A05")); }, Banner("A05")},
    {"CdWithTheDisketteAsBootImage",
     [](const TempDir& d) { return Cd(d, WithVersion(d, Floppy(d), VersionFile("CD-7"))); }, Banner("CD-7")},
    {"HardDisk512ByteClusters",
     [](const TempDir& d) { return WithVersion(d, HardDisk(d, 20480, 1), VersionFile("H512")); }, Banner("H512")},
    {"HardDisk2KiBClusters",
     [](const TempDir& d) { return WithVersion(d, HardDisk(d, 40960, 4), VersionFile("H2K")); }, Banner("H2K")},
    {"HardDisk32KiBClustersVersionFileOfThreeClusters",
     [](const TempDir& d) { return WithVersion(d, HardDisk(d, 270336, 64), LongVersionFile(70000, "H32K")); },
     Banner("H32K")},
    {"LargestPartitionVersionFileBeyondCluster60000",
     [](const TempDir& d) {
       return WithVersion(d, HardDisk(d, 4128768, 64, {.badClusters = 60000}), VersionFile("BIG-1"));
     },
     Banner("BIG-1")},
    {"DisketteVolumeInAnMbrSlotAtAnOddSector",
     [](const TempDir& d) { return InMbrSlot(d, WithVersion(d, Floppy(d), VersionFile("HYB-1")), 3017); },
     Banner("HYB-1")},
    {"DisketteVolumeAsAWholeHardDisk",
     [](const TempDir& d) { return AsWholeDisk(WithVersion(d, Floppy(d), VersionFile("WHOLE"))); }, Banner("WHOLE")},
    {"HardDiskThroughChsOnly",
     [](const TempDir& d) { return WithVersion(d, HardDisk(d, 20480, 1, {.boot = &kChsOnly}), VersionFile("CHS")); },
     Banner("CHS")},
};
INSTANTIATE_TEST_SUITE_P(Media, BootTest, ::testing::ValuesIn(kMedia), CaseName);

// Walking the volume: FAT12 entries across a FAT sector, chains of several clusters,
// directories of several clusters, names in any case, entries to pass over.
const BootCase kVolumes[] = {
    {"FatTwelveChainAcrossFatSectors",
     [](const TempDir& d) {
       Medium m = Floppy(d);
       Mkdir(m, "DIAGS");                                           // cluster 2
       Put(d, m, "", {{"PAD.BIN", std::string(337 * 512, 'p')}});   // 3..339
       Put(d, m, "DIAGS", {{"VORNDIAG.INI", LongVersionFile(3500, "F12-CHAIN")}});  // 340..346
       return m;
     },
     Banner("F12-CHAIN")},
    {"DirectoryOfSeveralClustersInPieces",
     [](const TempDir& d) {
       Medium m = HardDisk(d, 40960, 4);
       Mkdir(m, "DIAGS");
       std::vector<std::pair<std::string, std::string>> files;
       for (int i = 0; i < 150; ++i) files.push_back({"T" + std::to_string(i) + ".DAT", std::string(100, 't')});
       Put(d, m, "DIAGS", files);  // the directory grows between the files' clusters
       Put(d, m, "DIAGS", {{"VORNDIAG.INI", VersionFile("DIR-3")}});
       return m;
     },
     Banner("DIR-3")},
    {"NamesInLowerCaseByMtools",
     [](const TempDir& d) {
       Medium m = Floppy(d);
       Mkdir(m, "diags");
       PutAs(d, m, "diags/vorndiag.ini", VersionFile("lower-1"));
       return m;
     },
     Banner("lower-1")},
    {"PassesLabelLongNamesDeletedEntriesAndLookAlikes",
     [](const TempDir& d) {
       Medium m = HardDisk(d, 20480, 1);
       Tool({"mlabel", "-i", m.Mtools(), "::DIAGS"});
       Mkdir(m, "DIAGS.OLD");
       Put(d, m, "DIAGS.OLD", {{"VORNDIAG.INI", VersionFile("OLD")}});
       Put(d, m, "", {{"VORNDIAG.INI", VersionFile("ROOT")}});
       Mkdir(m, "Diags folder with a long name");
       Mkdir(m, "DIAGS");
       Put(d, m, "DIAGS", {{"A long file name.txt", VersionFile("LONG")}, {"GONE.TXT", "deleted below"}});
       Put(d, m, "DIAGS", {{"VORNDIAG.INI", VersionFile("LIVE-9")}});
       Del(m, "DIAGS/GONE.TXT");
       return m;
     },
     Banner("LIVE-9")},
};
INSTANTIATE_TEST_SUITE_P(Volumes, BootTest, ::testing::ValuesIn(kVolumes), CaseName);

// The version file read as the media builder reads it.
Medium DisketteWith(const TempDir& d, const std::string& file) { return WithVersion(d, Floppy(d), file); }

const BootCase kVersionFiles[] = {
    {"HeaderInLowerCaseIndentedWithATail",
     [](const TempDir& d) { return DisketteWith(d, "; first\n   [diagversion] of this tree\nv2.1-low\t \n"); },
     Banner("v2.1-low")},
    {"CommentedHeadersSkipped",
     [](const TempDir& d) {
       return DisketteWith(d, "#[DiagVersion]\r\nNO\r\n;[DiagVersion]\r\nNO\r\n[DiagVersion]\r\nYES\r\n");
     },
     Banner("YES")},
    {"VersionCutTo31Characters",
     [](const TempDir& d) { return DisketteWith(d, "[DiagVersion]\n" + std::string(40, 'v') + "\n"); },
     Banner(std::string(31, 'v'))},
    {"HighBytesAtTheEndRemoved",
     [](const TempDir& d) { return DisketteWith(d, "[DiagVersion]\nA1\xE9\xFF\r\n"); }, Banner("A1")},
    {"LongLineSplitAt255Characters",
     [](const TempDir& d) { return DisketteWith(d, ";" + std::string(254, '-') + "[DiagVersion]\nSPLIT\n"); },
     Banner("SPLIT")},
    {"CrLfReadAsOneCharacter",  // the header line fills the reader's 255 characters with its line end
     [](const TempDir& d) { return DisketteWith(d, "[DiagVersion]" + std::string(241, ' ') + "\r\nCRLF-1\r\n"); },
     Banner("CRLF-1")},
    {"NoFileGivesUnknown",
     [](const TempDir& d) {
       Medium m = Floppy(d);
       Mkdir(m, "DIAGS");
       return m;
     },
     kUnknown, kVersionUnknown},
    {"NoFolderGivesUnknown", [](const TempDir& d) { return Floppy(d); }, kUnknown, kVersionUnknown},
    {"NoHeaderGivesUnknown", [](const TempDir& d) { return DisketteWith(d, "; only\r\nA05\r\n"); }, kUnknown,
     kVersionUnknown},
    {"HeaderOnLastLineGivesUnknown", [](const TempDir& d) { return DisketteWith(d, "[DiagVersion]\r\n"); }, kUnknown,
     kVersionUnknown},
    {"EmptyFileGivesUnknown", [](const TempDir& d) { return DisketteWith(d, ""); }, kUnknown, kVersionUnknown},
};
INSTANTIATE_TEST_SUITE_P(VersionFiles, BootTest, ::testing::ValuesIn(kVersionFiles), CaseName);

// Every failure says what went wrong and ends the boot.
const BootCase kFailures[] = {
    {"NoActivePartition",
     [](const TempDir& d) { return WithVersion(d, HardDisk(d, 20480, 1, {.active = false}), VersionFile("X")); },
     "Boot failed: no active partition", kBootFailed, true, false},
    {"PartitionBeyondTheDiskEnd",
     [](const TempDir& d) {
       Medium m = HardDisk(d, 20480, 1);
       std::filesystem::resize_file(m.image, uint64_t{kPartitionStart} * fixture::kSectorSize);
       return m;
     },
     "Boot failed: disk read error", kBootFailed, false, false},
    {"PartitionWithoutBootSignature",
     [](const TempDir& d) {
       Medium m = HardDisk(d, 20480, 1);
       Patch(m.image, m.Offset() + 510, std::string(2, '\0'));
       return m;
     },
     "Boot failed: active partition not bootable", kBootFailed, false, false},
    {"ActivePartitionAtSectorZero",
     [](const TempDir& d) {
       Medium m = WithVersion(d, HardDisk(d, 20480, 1), VersionFile("X"));
       Patch(m.image, 446 + 8, std::string(4, '\0'));  // the slot's first sector
       return m;
     },
     "Boot failed: active partition not bootable", kBootFailed, true, false},
    {"NoSecondStage", [](const TempDir& d) { return WithVersion(d, Floppy(d, {.stage2 = false}), VersionFile("X")); },
     "Boot failed: no second stage in the reserved sectors", kBootFailed, true, false},
    {"VersionFileBeyondTheDiskEnd",
     [](const TempDir& d) {
       Medium m = HardDisk(d, 20480, 1);
       Mkdir(m, "DIAGS");
       Put(d, m, "", {{"PAD.BIN", std::string(200 * 512, 'p')}});
       Put(d, m, "DIAGS", {{"VORNDIAG.INI", VersionFile("X")}});
       const uint64_t dataStart = m.firstSector + m.RootSector() + 32;  // 512 root entries
       std::filesystem::resize_file(m.image, (dataStart + 100) * fixture::kSectorSize);
       return m;
     },
     "Boot failed: disk read error", kBootFailed, false},
    {"Fat32Volume",
     [](const TempDir& d) {
       Medium m{d.File("fat32.img"), 0, 80000, {}};
       m.drive = {"-drive", "file=" + m.image + ",format=raw,if=ide"};
       Tool({"mkfs.fat", "-C", "-F", "32", "-s", "1", m.image, "40000"});
       PlaceBootProgram(m, kPackage);
       return m;
     },
     "Boot failed: not a FAT12 or FAT16 volume of 512-byte sectors", kBootFailed, false},
    {"FolderEntryWithClusterOutsideTheVolume",
     [](const TempDir& d) {
       Medium m = WithVersion(d, Floppy(d), VersionFile("X"));
       // The cluster of DIAGS, the root's first entry.
       Patch(m.image, m.Offset() + uint64_t{m.RootSector()} * fixture::kSectorSize + 26, "\xF0\x0F");
       return m;
     },
     "Boot failed: damaged FAT or directory", kBootFailed, false},
    {"FolderChainInALoop",
     [](const TempDir& d) {
       Medium m = Floppy(d);
       Mkdir(m, "DIAGS");
       std::vector<std::pair<std::string, std::string>> files;
       for (int i = 0; i < 46; ++i) files.push_back({"F" + std::to_string(i) + ".TXT", "x"});
       Put(d, m, "DIAGS", files);
       const std::vector<uint32_t> chain = Chain(m, "DIAGS");  // three full clusters
       if (chain.size() != 3) throw std::runtime_error("DIAGS is not three clusters long");
       SetFat12Entry(m, chain[2], static_cast<uint16_t>(chain[1]));
       return m;
     },
     "Boot failed: damaged FAT or directory", kBootFailed, false},
};
INSTANTIATE_TEST_SUITE_P(Failures, BootTest, ::testing::ValuesIn(kFailures), CaseName);

// Under qemu -nographic SeaBIOS shows the screen on COM1 itself: every line comes once on
// that terminal, from the MBR, the boot sector or the second stage, with a video card or
// without one.
struct TerminalCase {
  BootCase boot;
  bool videoCard;
};

const BootCase& Named(const std::string& name) {
  for (const auto& table : {std::span<const BootCase>(kMedia), std::span<const BootCase>(kVersionFiles),
                            std::span<const BootCase>(kFailures)})
    for (const BootCase& c : table)
      if (c.name == name) return c;
  throw std::logic_error("no boot case " + name);
}

std::vector<TerminalCase> TerminalCases() {
  std::vector<TerminalCase> cases;
  for (const char* name : {"Diskette", "CdWithTheDisketteAsBootImage", "HardDisk2KiBClusters", "NoFileGivesUnknown",
                           "NoActivePartition", "NoSecondStage", "Fat32Volume"})
    for (bool card : {true, false}) cases.push_back({Named(name), card});
  return cases;
}

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.boot.name << (c.videoCard ? "" : "WithoutVideoCard"); }

class SerialTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(SerialTerminalTest, ShowsTheLineOnce) {
  TempDir dir;
  const BootCase& c = GetParam().boot;
  const Medium m = Make(dir, c);
  const fixture::BiosRun run = fixture::BootBios(
      {.media = m.drive, .console = fixture::BiosConsole::kSerialTerminal, .videoCard = GetParam().videoCard});
  EXPECT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(ProgramLines(TerminalLines(run.serial)), std::vector<std::string>{c.line}) << run.log;
  if (GetParam().videoCard) ExpectOnTheScreen(run, c);
  EXPECT_EQ(run.status, c.status) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Media, SerialTerminalTest, ::testing::ValuesIn(TerminalCases()),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                           return std::string(info.param.boot.name) + (info.param.videoCard ? "" : "WithoutVideoCard");
                         });

// A machine without a video card and without redirection: COM1 is where the second stage's
// line can be seen.
TEST(BootWithoutVideoCard, ShowsTheBannerOnCom1) {
  TempDir dir;
  const BootCase& c = Named("HardDisk512ByteClusters");
  const Medium m = Make(dir, c);
  const fixture::BiosRun run = fixture::BootBios({.media = m.drive, .videoCard = false});
  EXPECT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.serial, c.line + "\r\n") << run.log;
  EXPECT_EQ(run.status, c.status) << run.log;
}

}  // namespace
