// The CD image as other tools and readers see it: the hybrid partition layout in front
// (sfdisk, xorriso), the same tree with the same dates in the plain ISO 9660 tree, Joliet
// and Rock Ridge (isoinfo), deep folders in place in all three, and a mounted CD that an
// ordinary user can read (archivemount, a FUSE mount that checks the Rock Ridge modes as
// the kernel's does: this machine's kernel has no iso9660).
#include "imgforge_fixture.h"
#include "support/requirements.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace imgforge_test {
namespace {

namespace fs = std::filesystem;

const std::string kDeep = "DIAGS/L2/L3/L4/L5/L6/L7/L8/L9";  // nine levels of folders

// isoinfo's listing of one tree: each entry's path in upper case ("/DIAGS/LOWER.TXT",
// without ";1", "." and "..") to its permissions and date columns.
struct Entry {
  std::string mode, date;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Listing(const std::string& iso, const std::string& tree) {
  std::vector<std::string> argv = {"isoinfo", "-l", "-i", iso};
  if (!tree.empty()) argv.insert(argv.begin() + 1, tree);
  fixture::ToolResult run = fixture::RunTool(argv);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::map<std::string, Entry> entries;
  std::string folder;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory listing of ", 0) == 0) {
      folder = line.substr(21);
      continue;
    }
    size_t bracket = line.find(']');
    if (line.size() < 60 || bracket == std::string::npos) continue;
    std::string name = line.substr(bracket + 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ";1") == 0) name.resize(name.size() - 2);
    if (name.empty() || name == "." || name == "..") continue;
    // "-r--r--r--   1    0    0       51 Feb  3 2001 [ ..."
    std::istringstream words(line);
    std::string mode, links, uid, gid, size, month, day, year;
    words >> mode >> links >> uid >> gid >> size >> month >> day >> year;
    std::string path = folder + name;
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::toupper(c); });
    entries[path] = {mode, month + " " + day + " " + year};
  }
  return entries;
}

class CdImageTest : public ::testing::Test {
 protected:
  CdImageTest() {
    package_.SampleTree();
    package_.Write(kDeep + "/DEEP.TXT", "nine folders down\n");
    package_.FakeBoot();
    package_.Write("media.cfg", "[CD]\nSource = DIAGS\nBoot = BOOT\n");
    package_.Write("bios.cfg", "[CD]\nSource = DIAGS\nBoot = BOOT\nUefi = No\n");
    package_.Write("plain.cfg", "[CD]\nSource = DIAGS\n");
    SetDate(package_.File("DIAGS/DIAGS.TXT"), 981158400);  // 3 Feb 2001, 0:00 UTC
    SetDate(package_.File(kDeep), 1262304000);              // 1 Jan 2010
  }

  // The CD of the configuration file config.
  std::string Build(const std::string& config) {
    std::string iso = package_.File(config + ".iso");
    fixture::ProcessResult run = package_.Run({config, "CD", "-vA05", "-i" + iso});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return iso;
  }

  Package package_;
};

// The 512-byte sector of the El Torito boot image of that platform ("BIOS", "UEFI").
uint32_t BootImageSector(const std::string& iso, const std::string& platform) {
  fixture::ToolResult report = fixture::RunTool({"xorriso", "-indev", iso, "-report_el_torito", "plain"});
  std::istringstream lines(report.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("El Torito boot img :", 0) != 0 || line.find(" " + platform + " ") == std::string::npos) continue;
    return static_cast<uint32_t>(std::stoul(line.substr(line.find_last_of(' ') + 1))) * 4;
  }
  ADD_FAILURE() << "no " << platform << " boot image: " << report.output;
  return 0;
}

std::vector<std::string> PartitionLines(const std::string& iso) {
  fixture::ToolResult dump = fixture::RunTool({"sfdisk", "-d", iso});
  EXPECT_EQ(dump.exitCode, 0) << dump.output;
  std::vector<std::string> lines;
  std::istringstream in(dump.output);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(" : ");
    if (at != std::string::npos && line.find("start=") != std::string::npos) {
      std::string fields = line.substr(at + 3);
      fields.erase(std::remove(fields.begin(), fields.end(), ' '), fields.end());
      lines.push_back(fields);
    }
  }
  return lines;
}

// The report's lines that begin with prefix (blanks between words as one), without it.
std::vector<std::string> SystemAreaLines(const std::string& iso, const std::string& prefix) {
  fixture::ToolResult report = fixture::RunTool({"xorriso", "-indev", iso, "-report_system_area", "plain"});
  std::vector<std::string> lines;
  std::istringstream in(report.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    if (joined.rfind(prefix + " ", 0) == 0) lines.push_back(joined.substr(prefix.size() + 1));
  }
  return lines;
}

TEST_F(CdImageTest, HybridLayoutAsXorrisoLaysItOutWithTheDisketteActive) {
  std::string iso = Build("media.cfg");
  uint64_t sectors = fs::file_size(iso) / 512;
  EXPECT_EQ(sectors % 2048, 0u) << "padded to whole cylinders of 1 MiB";
  uint32_t bios = BootImageSector(iso, "BIOS"), efi = BootImageSector(iso, "UEFI");
  std::string all = std::to_string(sectors);
  // Slot 1 over the whole image (type 00h, which firmware passes over), the boot diskette
  // active as FAT12, the EFI system partition.
  EXPECT_EQ(PartitionLines(iso),
            (std::vector<std::string>{"start=0,size=" + all + ",type=0",
                                      "start=" + std::to_string(bios) + ",size=2880,type=1,bootable",
                                      "start=" + std::to_string(efi) + ",size=2880,type=ef"}));
  EXPECT_EQ(SystemAreaLines(iso, "System area summary:"), std::vector<std::string>{"MBR cyl-align-on GPT"});
  EXPECT_EQ(SystemAreaLines(iso, "MBR partition :"),
            (std::vector<std::string>{"1 0x00 0x00 0 " + all, "2 0x80 0x01 " + std::to_string(bios) + " 2880",
                                      "3 0x00 0xef " + std::to_string(efi) + " 2880"}));
  // The GPT of -isohybrid-gpt-basdat: the image and both boot images as Basic Data.
  EXPECT_EQ(SystemAreaLines(iso, "GPT start and size :"),
            (std::vector<std::string>{"1 0 " + std::to_string(sectors - 64), "2 " + std::to_string(bios) + " 2880",
                                      "3 " + std::to_string(efi) + " 2880"}));
  EXPECT_EQ(SystemAreaLines(iso, "GPT type GUID :"),
            (std::vector<std::string>{"1 a2a0d0ebe5b9334487c068b6b72699c7", "2 a2a0d0ebe5b9334487c068b6b72699c7",
                                      "3 a2a0d0ebe5b9334487c068b6b72699c7"}));
  // The MBR's code is the boot program's, whole.
  std::vector<uint8_t> mbr = ReadRange(iso, 0, 440), code = fixture::ReadBytes(package_.File("BOOT/mbr.bin"));
  EXPECT_TRUE(std::equal(mbr.begin(), mbr.end(), code.begin()));

  // BIOS only: the diskette's slot and no EFI system partition.
  std::string biosOnly = Build("bios.cfg");
  bios = BootImageSector(biosOnly, "BIOS");
  EXPECT_EQ(PartitionLines(biosOnly),
            (std::vector<std::string>{"start=0,size=" + std::to_string(fs::file_size(biosOnly) / 512) + ",type=0",
                                      "start=" + std::to_string(bios) + ",size=2880,type=1,bootable"}));
  // Not bootable: no MBR at all.
  std::string plain = Build("plain.cfg");
  std::vector<uint8_t> zeros(32768, 0);
  EXPECT_EQ(ReadRange(plain, 0, 32768), zeros);
}

TEST_F(CdImageTest, EveryTreeHoldsTheSameFilesWithTheSameDatesAndModes) {
  std::string iso = Build("media.cfg");
  std::map<std::string, Entry> plain = Listing(iso, ""), joliet = Listing(iso, "-J"), rock = Listing(iso, "-R");
  ASSERT_FALSE(plain.empty());
  std::map<std::string, std::string> plainDates, jolietDates, rockDates;
  for (const auto& [name, entry] : plain) plainDates[name] = entry.date;
  for (const auto& [name, entry] : joliet) jolietDates[name] = entry.date;
  for (const auto& [name, entry] : rock) rockDates[name] = entry.date;
  EXPECT_EQ(jolietDates, plainDates);
  EXPECT_EQ(rockDates, plainDates);
  EXPECT_EQ(plainDates.at("/DIAGS/DIAGS.TXT"), "Feb 3 2001");
  EXPECT_EQ(plainDates.at("/" + kDeep.substr(0, kDeep.rfind('/')) + "/L9"), "Jan 1 2010");
  // Deep folders where they are in all three trees: nothing moved to the root.
  for (const std::string& name : {"/" + kDeep + "/DEEP.TXT", std::string("/EFI/BOOT/BOOTX64.EFI")}) {
    EXPECT_TRUE(plain.count(name)) << name;
    EXPECT_TRUE(joliet.count(name)) << name;
    EXPECT_TRUE(rock.count(name)) << name;
  }
  for (const auto& [name, entry] : plain) {
    if (std::count(name.begin(), name.end(), '/') == 1) {
      EXPECT_TRUE(name == "/DIAGS" || name == "/EFI") << name;
    }
  }
  // Rock Ridge: files readable by everyone, folders readable and searchable.
  for (const auto& [name, entry] : rock) {
    EXPECT_EQ(entry.mode, entry.mode[0] == 'd' ? "dr-xr-xr-x" : "-r--r--r--") << name;
  }
  EXPECT_EQ(rock.at("/DIAGS/DIAGS.TXT").mode, "-r--r--r--");
  EXPECT_EQ(rock.at("/" + kDeep).mode, "dr-xr-xr-x");
  // The plain tree reads back the file nine folders down.
  fixture::ToolResult deep = fixture::RunTool({"isoinfo", "-i", iso, "-x", "/" + kDeep + "/DEEP.TXT;1"});
  EXPECT_EQ(deep.output, "nine folders down\n");
}

// The CD mounted for everyone (as root); an ordinary user (nobody) lists and reads it.
TEST_F(CdImageTest, MountedCdIsReadableByAnOrdinaryUser) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "mounting the CD for another user needs root");
  std::string iso = Build("media.cfg");
  fixture::TempDir mountPoint;
  chmod(mountPoint.path().c_str(), 0755);
  fixture::ToolResult mount =
      fixture::RunTool({"archivemount", "-o", "ro,allow_other,default_permissions", iso, mountPoint.path()});
  ASSERT_EQ(mount.exitCode, 0) << mount.output;
  auto asNobody = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return fixture::RunTool(argv);
  };
  fixture::ToolResult list = asNobody({"ls", mountPoint.File("DIAGS/MANY")});
  fixture::ToolResult read = asNobody({"cat", mountPoint.File("DIAGS/DIAGS.TXT")});
  fixture::ToolResult deep = asNobody({"cat", mountPoint.File(kDeep + "/DEEP.TXT")});
  struct stat st {};
  stat(mountPoint.File("DIAGS/BIG.BIN").c_str(), &st);
  fixture::RunTool({"fusermount", "-u", mountPoint.path()});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("F099.TXT"), std::string::npos) << list.output;
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_EQ(read.output, fixture::ReadFile(package_.File("DIAGS/DIAGS.TXT")));
  EXPECT_EQ(deep.output, "nine folders down\n");
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
}  // namespace imgforge_test
