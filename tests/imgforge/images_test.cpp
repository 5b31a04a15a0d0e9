// Every kind of image, built by the tool from one sample tree and read back by the real
// tools: fsck.fat, mdir and mcopy for the FAT volumes, sfdisk for the MBR, the partition
// shell's mount, xorriso for the CD and its boot image.
#include "imgforge_fixture.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace imgforge_test {
namespace {

// 2048 sectors of 512 bytes put the partition 1 MiB into the disk.
constexpr uint32_t kPartitionStart = 2048;

// Little-endian, as FAT stores its numbers. There is no bounds check, so the caller must have read
// enough bytes.
uint32_t Load16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// Load16 returns an unsigned 32-bit value, so shifting the high half by 16 cannot run into a sign
// bit.
uint32_t Load32(const std::vector<uint8_t>& b, size_t at) { return Load16(b, at) | (Load16(b, at + 2) << 16); }

class ImagesTest : public ::testing::Test {
 protected:
  ImagesTest() {
    package_.SampleTree();
    // ExpectBootProgram counts on these three sectors: it reads four, the boot sector and the
    // second stage, and wants 4 reserved sectors.
    package_.FakeBoot(3);
    package_.Config(
        "[HDD]\nSource = DIAGS\nLabel = DIAGS %v\nBoot = BOOT\nSectors = 65536\n"
        "[FLASH]\nSource = DIAGS\nBoot = BOOT\n"
        "[DISKETTE]\nSource = DIAGS\nLabel = Diags %v\nBoot = BOOT\n"
        "[Disk2]\nSource = DIAGS\\TESTS\n"
        "[CD]\nSource = DIAGS\nLabel = DIAGS %v\nBoot = BOOT\n");
    // Upper case, because the names come back that way from the FAT volumes: lower.txt is found as
    // LOWER.TXT.
    source_ = HostTree(package_.Path() + "/DIAGS", true);
    Tree prefixed;
    // HostTree gives paths below DIAGS, but the image has DIAGS itself as a folder at its root, so
    // the prefix and an entry for the folder are added.
    for (const auto& [path, data] : source_) prefixed["DIAGS/" + path] = data;
    prefixed["DIAGS/"] = "";
    source_ = prefixed;
  }

  void Build(const std::vector<std::string>& args) {
    fixture::ProcessResult run = package_.Run(args);
    // A fatal failure leaves only this method; the calling test goes on to its own checks.
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The tree with the UEFI boot path beside it: the package's EFI application.
  Tree WithEfi(Tree tree) const {
    // A path ending in a slash with empty data stands for a folder, as in HostTree.
    tree["EFI/"] = tree["EFI/BOOT/"] = "";
    tree["EFI/BOOT/BOOTX64.EFI"] = fixture::ReadFile(package_.File("BOOT/bootx64.efi"));
    return tree;
  }

  // The volume of a FAT image is whole and holds exactly the sample tree.
  void ExpectVolume(const std::string& image, uint32_t first, uint32_t sectors, const Tree& expected) {
    fixture::ToolResult fsck = fixture::FsckPartition(image, first, sectors);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    // The maps have to be equal, so a file too many fails just as a missing one or a changed byte
    // does.
    EXPECT_EQ(FatTree(image, first), expected);
  }

  // Boot sector and reserved sectors hold the boot program, the BPB what the volume is:
  // ReservedSectors is 1 + the second stage's 3, more on a hard disk, whose data area it
  // aligns (FlashLayoutTest).
  void ExpectBootProgram(const std::string& image, uint32_t first, uint32_t hidden) {
    std::vector<uint8_t> boot = ReadRange(image, uint64_t{first} * 512, 4 * 512);
    std::vector<uint8_t> fake = fixture::ReadBytes(package_.File("BOOT/bootsect.bin"));
    std::vector<uint8_t> stage2 = fixture::ReadBytes(package_.File("BOOT/stage2.bin"));
    EXPECT_TRUE(std::equal(fake.begin(), fake.begin() + 3, boot.begin()));
    EXPECT_TRUE(std::equal(fake.begin() + 62, fake.end(), boot.begin() + 62));
    EXPECT_TRUE(std::equal(stage2.begin(), stage2.end(), boot.begin() + 512));
    if (hidden == 0) {
      EXPECT_EQ(Load16(boot, 14), 4u);
    } else {
      EXPECT_GE(Load16(boot, 14), 4u);
    }
    EXPECT_EQ(Load32(boot, 28), hidden);
    EXPECT_EQ(boot[38], 0x29);
  }

  Package package_;
  Tree source_;
};

// sfdisk's one partition line: start, size, type and the active flag.
void ExpectOnePartition(const std::string& image, uint32_t diskSectors) {
  fixture::ToolResult dump = fixture::RunTool({"sfdisk", "-d", image});
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  std::vector<std::string> partitions;
  std::istringstream lines(dump.output);
  for (std::string line; std::getline(lines, line);) {
    // The dump begins with header lines about the disk; only lines with a start value are
    // partitions.
    if (line.find(" : start=") != std::string::npos) partitions.push_back(line);
  }
  ASSERT_EQ(partitions.size(), 1u) << dump.output;
  unsigned long start = 0, size = 0;
  char type[8] = {};
  // The device name is skipped and does not count, so 3 means that start, size and type were all
  // read. Seven characters of type leave room for the closing zero.
  ASSERT_EQ(std::sscanf(partitions[0].c_str(), "%*s : start= %lu, size= %lu, type=%7[0-9a-fA-F]", &start, &size, type), 3)
      << partitions[0];
  EXPECT_EQ(start, kPartitionStart);
  EXPECT_EQ(size, diskSectors - kPartitionStart);
  // Type 4 is FAT16 with fewer than 65536 sectors, type 6 the larger form. The disk of 65536
  // sectors has a partition of 63488 and so gets 4; the one of 2000000 gets 6.
  EXPECT_STREQ(type, diskSectors - kPartitionStart < 65536 ? "4" : "6");
  EXPECT_NE(partitions[0].find(", bootable"), std::string::npos) << "not active";
}

TEST_F(ImagesTest, HardDiskImagesOfEverySizeHoldTheTreeAndMountInTheShell) {
  struct Case {
    std::vector<std::string> args;
    uint32_t sectors;
    unsigned bytesPerCluster;
  } cases[] = {
      {{"media.cfg", "HDD", "-vA05", "-ihdd.img"}, 65536, 512},                    // Sectors of [HDD]
      {{"media.cfg", "FLASH", "-vA05", "-t8192", "-ihdd.img"}, 8192, 512},         // near the FAT16 minimum
      {{"media.cfg", "FLASH", "-vA05", "-t2000000", "-ihdd.img"}, 2000000, 16384},
      {{"media.cfg", "FLASH", "-vA05", "-t4128768", "-ihdd.img"}, 4128768, 32768},  // the largest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    Build(c.args);
    std::string image = package_.File("hdd.img");
    EXPECT_EQ(std::filesystem::file_size(image), uint64_t{c.sectors} * 512);
    ExpectOnePartition(image, c.sectors);
    std::vector<uint8_t> mbr = ReadRange(image, 0, 512);
    std::vector<uint8_t> fake = fixture::ReadBytes(package_.File("BOOT/mbr.bin"));
    EXPECT_TRUE(std::equal(fake.begin(), fake.begin() + 440, mbr.begin()));
    ExpectBootProgram(image, kPartitionStart, kPartitionStart);
    std::vector<uint8_t> boot = ReadRange(image, uint64_t{kPartitionStart} * 512, 512);
    EXPECT_EQ(boot[13] * 512u, c.bytesPerCluster);
    EXPECT_EQ(std::string(boot.begin() + 54, boot.begin() + 62), "FAT16   ");
    ExpectVolume(image, kPartitionStart, c.sectors - kPartitionStart, WithEfi(source_));
    fixture::ProcessResult dir = ShellListsTests(image);
    EXPECT_EQ(dir.exitCode, 0) << dir.out;
    EXPECT_NE(dir.out.find("cpu.tst"), std::string::npos) << dir.out;
  }
}

// A file's year outside the field's 1980 to 2107 takes the field's nearest end, never a
// wrapped year (1975 would show 2103).
TEST_F(ImagesTest, FileYearsOutsideTheFieldTakeItsNearestEnd) {
  package_.Write("DIAGS/OLD.TXT", "1975\n");
  package_.Write("DIAGS/LATE.TXT", "2110\n");
  SetDate(package_.File("DIAGS/OLD.TXT"), 172065600);    // 15 Jun 1975
  SetDate(package_.File("DIAGS/LATE.TXT"), 4418107200);  // 2 Jan 2110
  Build({"media.cfg", "HDD", "-vA05", "-ihdd.img"});
  fixture::ToolResult dir = fixture::Mdir(package_.File("hdd.img"), kPartitionStart, "\\DIAGS");
  ASSERT_EQ(dir.exitCode, 0) << dir.output;
  auto line = [&](const std::string& name) {
    size_t at = dir.output.find(name);
    return at == std::string::npos ? std::string() : dir.output.substr(at, dir.output.find('\n', at) - at);
  };
  EXPECT_NE(line("OLD      TXT").find("1980-01-01"), std::string::npos) << dir.output;
  EXPECT_NE(line("LATE     TXT").find("2107-12-31"), std::string::npos) << dir.output;
}

TEST_F(ImagesTest, DisketteImagesAreStandardFat12) {
  std::filesystem::remove(package_.File("BOOT/bootx64.efi"));  // BIOS-only: they need none
  Build({"media.cfg", "DISKETTE", "-vA05", "-ifd.img"});
  std::string image = package_.File("fd.img");
  EXPECT_EQ(std::filesystem::file_size(image), 1474560u);
  ExpectBootProgram(image, 0, 0);
  std::vector<uint8_t> boot = ReadRange(image, 0, 512);
  EXPECT_EQ(Load16(boot, 19), 2880u);
  EXPECT_EQ(Load16(boot, 24), 18u);  // sectors per track
  EXPECT_EQ(Load16(boot, 26), 2u);   // heads
  // The media byte of a 1.44 MB diskette; hard disks use 0xF8.
  EXPECT_EQ(boot[21], 0xF0);
  // Two fields side by side, the label of 11 characters and the file system name of 8, both padded
  // with blanks. The label is written as "Diags %v" and arrives in upper case.
  EXPECT_EQ(std::string(boot.begin() + 43, boot.begin() + 62), "DIAGS A05  FAT12   ");
  ExpectVolume(image, 0, 2880, source_);
  fixture::ToolResult label = fixture::RunTool({"mlabel", "-s", "-i", image, "::"});
  EXPECT_NE(label.output.find("DIAGS A05"), std::string::npos) << label.output;

  // A diskette of a set without Boot: its folder at the root, and no boot program.
  Build({"media.cfg", "Disk2", "-vA05", "-id2.img"});
  Tree tests;
  for (const auto& [path, data] : source_) {
    // Dropping the six characters of "DIAGS/" turns DIAGS/TESTS/CPU.TST into TESTS/CPU.TST; the
    // folder's own entry passes the test too and becomes TESTS/.
    if (path.rfind("DIAGS/TESTS/", 0) == 0) tests[path.substr(6)] = data;
  }
  ExpectVolume(package_.File("d2.img"), 0, 2880, tests);
  std::vector<uint8_t> plain = ReadRange(package_.File("d2.img"), 0, 512);
  EXPECT_EQ(Load16(plain, 14), 1u);
  EXPECT_EQ(std::string(plain.begin() + 43, plain.begin() + 54), "A05        ");  // Label defaults to %v
}

// Run from another folder, as from an installed package's shortcut, with the full path
// of media.cfg: the tree comes from media.cfg's folder, not from the current one, even
// where the current one holds a DIAGS of its own.
TEST_F(ImagesTest, TheSourceLiesInTheFolderOfMediaCfgWhereverTheRunStarts) {
  std::filesystem::remove(package_.File("BOOT/bootx64.efi"));
  fixture::TempDir elsewhere;
  std::filesystem::create_directories(elsewhere.File("DIAGS"));
  fixture::WriteFile(elsewhere.File("DIAGS/OTHER.TXT"), "not the package's");
  fixture::ProcessOptions options;
  options.cwd = elsewhere.path();
  options.timeoutSeconds = 120;
  fixture::ProcessResult run =
      fixture::Imgforge().Run({package_.File("media.cfg"), "DISKETTE", "-vA05", "-ifd.img"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectVolume(elsewhere.File("fd.img"), 0, 2880, source_);
}

TEST_F(ImagesTest, UefiNoLeavesTheEfiTreeOut) {
  // The two spellings show that the case of the value does not matter.
  package_.Config("[FLASH]\nSource = DIAGS\nBoot = BOOT\nUefi = no\n[CD]\nSource = DIAGS\nBoot = BOOT\nUefi = NO\n");
  std::filesystem::remove(package_.File("BOOT/bootx64.efi"));  // not needed then
  Build({"media.cfg", "FLASH", "-vA05", "-t8192", "-ihdd.img"});
  ExpectVolume(package_.File("hdd.img"), kPartitionStart, 8192 - kPartitionStart, source_);
  Build({"media.cfg", "CD", "-vA05", "-NX", "-icd.iso"});
  fixture::ToolResult report =
      fixture::RunTool({"xorriso", "-indev", package_.File("cd.iso"), "-report_el_torito", "plain"});
  EXPECT_NE(report.output.find("El Torito boot img :   1  BIOS"), std::string::npos) << report.output;
  // Without the EFI tree the BIOS entry has to be the only one in the boot catalogue.
  EXPECT_EQ(report.output.find("El Torito boot img :   2"), std::string::npos) << report.output;
}

TEST_F(ImagesTest, CdHoldsTheTreeAndBootsFromADisketteImage) {
  Build({"media.cfg", "CD", "-vA05", "-NDIAGS_A05", "-icd.iso"});
  std::string iso = package_.File("cd.iso");
  EXPECT_EQ(std::filesystem::file_size(iso) % 2048, 0u);
  fixture::ToolResult report = fixture::RunTool({"xorriso", "-indev", iso, "-report_el_torito", "plain"});
  EXPECT_EQ(report.exitCode, 0) << report.output;
  EXPECT_NE(report.output.find("El Torito boot img :   1  BIOS  y  fd1.4"), std::string::npos) << report.output;
  EXPECT_NE(report.output.find("El Torito boot img :   2  UEFI  y   none  0x0000  0x00   2880"), std::string::npos)
      << report.output;
  fixture::ToolResult info = fixture::RunTool({"isoinfo", "-d", "-i", iso});
  EXPECT_NE(info.output.find("Volume id: DIAGS_A05"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("El Torito"), std::string::npos) << info.output;

  // Exactly the source tree and the UEFI boot path: no boot image, no catalogue among the
  // files.
  Tree host = HostTree(package_.Path() + "/DIAGS", false);
  Tree expected = {{"DIAGS/", ""}};
  for (const auto& [path, data] : host) expected["DIAGS/" + path] = data;
  EXPECT_EQ(IsoTree(iso), WithEfi(expected));

  // The boot image: a diskette with the boot program and the version file.
  fixture::TempDir dir;
  fixture::ToolResult extract = fixture::RunTool(
      {"xorriso", "-osirrox", "on", "-indev", iso, "-extract_boot_images", dir.path() + "/"});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  std::string floppy = dir.File("eltorito_img1_bios.img");
  ASSERT_EQ(std::filesystem::file_size(floppy), 1474560u) << extract.output;
  ExpectBootProgram(floppy, 0, 0);
  Tree boot = {{"DIAGS/", ""}, {"DIAGS/VORNDIAG.INI", source_.at("DIAGS/VORNDIAG.INI")}};
  ExpectVolume(floppy, 0, 2880, boot);
  // The EFI system partition: the application and the version file, no boot code.
  std::string partition = dir.File("eltorito_img2_uefi.img");
  ASSERT_EQ(std::filesystem::file_size(partition), 1474560u) << extract.output;
  ExpectVolume(partition, 0, 2880, WithEfi(boot));
  std::vector<uint8_t> sector = ReadRange(partition, 0, 512);
  EXPECT_EQ(Load16(sector, 14), 1u);  // no second stage in the reserved sectors
}

// The names other tools give the boot catalogue and boot images are the source's own to
// use: the CD's hidden files have names no 8.3 source can have.
TEST_F(ImagesTest, CdSourceMayUseTheNamesOfBootFiles) {
  Tree expected = {{"DIAGS/", ""}};
  std::string sources = "DIAGS";
  for (const char* name : {"BOOT.CAT", "BOOTDISK.IMG", "EFIBOOT.IMG"}) {
    package_.Write(std::string("ROOT/") + name, std::string("the source's ") + name);
    sources += std::string(";ROOT\\") + name;
  }
  package_.Config("[CD]\nSource = " + sources + "\nBoot = BOOT\n");
  Build({"media.cfg", "CD", "-vA05", "-icd.iso"});
  Tree host = HostTree(package_.Path() + "/DIAGS", false);
  for (const auto& [path, data] : host) expected["DIAGS/" + path] = data;
  for (const char* name : {"BOOT.CAT", "BOOTDISK.IMG", "EFIBOOT.IMG"}) expected[name] = std::string("the source's ") + name;
  EXPECT_EQ(IsoTree(package_.File("cd.iso")), WithEfi(expected));
  fixture::ToolResult report =
      fixture::RunTool({"xorriso", "-indev", package_.File("cd.iso"), "-report_el_torito", "plain"});
  EXPECT_NE(report.output.find("El Torito boot img :   1  BIOS  y  fd1.4"), std::string::npos) << report.output;
  EXPECT_NE(report.output.find("El Torito boot img :   2  UEFI"), std::string::npos) << report.output;
}

// Two media made at once share no id: FAT volume serials, MBR disk signatures and the
// CD's GPT disk GUID are random. SOURCE_DATE_EPOCH fixes them and the dates imgforge
// gives: two builds of one tree are then the same bytes.
TEST_F(ImagesTest, IdsAreRandomAndSourceDateEpochMakesBuildsMatch) {
  struct Kind {
    std::vector<std::string> args;
    std::vector<uint64_t> ids;  // byte offsets of 4-byte ids: serial, signature, GUID
  } kinds[] = {
      {{"media.cfg", "HDD", "-vA05"}, {440, kPartitionStart * 512 + 39}},
      {{"media.cfg", "FLASH", "-vA05", "-t8192"}, {440, kPartitionStart * 512 + 39}},
      {{"media.cfg", "DISKETTE", "-vA05"}, {39}},
      {{"media.cfg", "CD", "-vA05"}, {440, 512 + 56}},  // the MBR's signature, the GPT header's disk GUID
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.args[1]);
    std::vector<std::string> images;
    for (const char* name : {"a.img", "b.img", "c.img", "d.img"}) {
      std::vector<std::string> args = kind.args;
      args.push_back(std::string("-i") + name);
      std::vector<std::string> env;
      if (images.size() >= 2) env = {"SOURCE_DATE_EPOCH=1700000000"};
      fixture::ProcessResult run = package_.Run(args, env);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      images.push_back(fixture::ReadFile(package_.File(name)));
    }
    for (uint64_t at : kind.ids) EXPECT_NE(images[0].substr(at, 4), images[1].substr(at, 4)) << "id at " << at;
    EXPECT_TRUE(images[2] == images[3]) << "two builds with SOURCE_DATE_EPOCH differ";
    for (uint64_t at : kind.ids) EXPECT_NE(images[2].substr(at, 4), std::string(4, '\0')) << "id at " << at;
  }
  // The dates of what imgforge makes itself are the epoch's: 14 Nov 2023 22:13:20 UTC.
  fixture::ProcessResult epochFloppy =
      package_.Run({"media.cfg", "DISKETTE", "-vA05", "-ie.img"}, {"SOURCE_DATE_EPOCH=1700000000"});
  ASSERT_EQ(epochFloppy.exitCode, 0);
  std::vector<uint8_t> root = ReadRange(package_.File("e.img"), (4 + 18) * 512, 32);  // the label entry
  EXPECT_EQ(Load16(root, 24), ((2023 - 1980) << 9) | (11 << 5) | 14u);
  EXPECT_EQ(Load16(root, 22), (22u << 11) | (13 << 5) | 10);
  fixture::ToolResult info = fixture::RunTool({"xorriso", "-indev", package_.File("d.img"), "-pvd_info"});
  EXPECT_NE(info.output.find("Creation Time: 2023111422132000"), std::string::npos) << info.output;
  // A value that is no number of seconds is refused.
  EXPECT_EQ(package_.Run({"media.cfg", "HDD", "-vA05", "-ix.img"}, {"SOURCE_DATE_EPOCH=soon"}).exitCode, 42);
}

// The application that lands on the media is the build's, signed with the test key;
// sbverify holds it against the certificate. The package's own file stays unsigned, and
// diskettes, which have no UEFI path, need no key.
TEST_F(ImagesTest, SigningKeySignsTheEfiApplicationOfEveryMedium) {
  TestSigningKey signing;
  package_.Write("BOOT/bootx64.efi", fixture::ReadFile(PackageDir() + "/BOOT/bootx64.efi"));
  const std::string unsignedApplication = fixture::ReadFile(package_.File("BOOT/bootx64.efi"));
  const std::string keys = "SigningKey = " + signing.key + "\nSigningCertificate = " + signing.certificate + "\n";
  // Relative paths lie in the folder of media.cfg.
  const std::string relative = "SigningKey = " + std::filesystem::relative(signing.key, package_.Path()).string() +
                               "\nSigningCertificate = " +
                               std::filesystem::relative(signing.certificate, package_.Path()).string() + "\n";
  package_.Config("[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\n" + keys +
                  "[FLASH]\nSource = DIAGS\nBoot = BOOT\n" + relative + "[CD]\nSource = DIAGS\nBoot = BOOT\n" + keys +
                  "[DISKETTE]\nSource = DIAGS\nBoot = BOOT\nSigningKey = none.key\nSigningCertificate = none.pem\n");
  Build({"media.cfg", "HDD", "-vA05", "-ihdd.img"});
  Build({"media.cfg", "FLASH", "-vA05", "-t8192", "-iflash.img"});
  Build({"media.cfg", "CD", "-vA05", "-NX", "-icd.iso"});
  Build({"media.cfg", "DISKETTE", "-vA05", "-ifloppy.img"});
  fixture::TempDir dir;
  fixture::ToolResult extract = fixture::RunTool(
      {"xorriso", "-osirrox", "on", "-indev", package_.File("cd.iso"), "-extract_boot_images", dir.path() + "/"});
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  struct Volume {
    std::string image;
    uint32_t firstSector;
  } volumes[] = {{package_.File("hdd.img"), kPartitionStart},
                 {package_.File("flash.img"), kPartitionStart},
                 {dir.File("eltorito_img2_uefi.img"), 0}};
  auto verify = [&signing, &dir](const std::string& application) {
    fixture::WriteFile(dir.File("app.efi"), application);
    return fixture::RunTool({"sbverify", "--cert", signing.certificate, dir.File("app.efi")});
  };
  for (const Volume& volume : volumes) {
    SCOPED_TRACE(volume.image);
    const std::string application = fixture::McopyOut(volume.image, volume.firstSector, "\\EFI\\BOOT\\BOOTX64.EFI");
    EXPECT_NE(application, unsignedApplication);
    fixture::ToolResult verified = verify(application);
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
  }
  // The CD's own tree holds the signed application too.
  fixture::ToolResult tree = fixture::RunTool({"xorriso", "-osirrox", "on", "-indev", package_.File("cd.iso"),
                                               "-extract", "/EFI/BOOT/BOOTX64.EFI", dir.File("tree.efi")});
  ASSERT_EQ(tree.exitCode, 0) << tree.output;
  EXPECT_EQ(verify(fixture::ReadFile(dir.File("tree.efi"))).exitCode, 0);
  EXPECT_EQ(fixture::ReadFile(package_.File("BOOT/bootx64.efi")), unsignedApplication);
  EXPECT_NE(verify(unsignedApplication).exitCode, 0);
}

TEST_F(ImagesTest, SourceListPutsEachItemAtTheRoot) {
  package_.Write("README.TXT", "read me\n");
  // The list also tries blanks around the semicolon, an empty last item, and a name in another
  // case than the file README.TXT has.
  package_.Config("[Disk1]\nSource = DIAGS\\TESTS ; readme.txt;\n");
  Build({"media.cfg", "Disk1", "-vA05", "-id1.img"});
  Tree expected = {{"README.TXT", "read me\n"}};
  for (const auto& [path, data] : source_) {
    if (path.rfind("DIAGS/TESTS/", 0) == 0) expected[path.substr(6)] = data;
  }
  ExpectVolume(package_.File("d1.img"), 0, 2880, expected);
}

TEST_F(ImagesTest, ImageReplacesAnExistingFile) {
  // Longer than a diskette image, so a file that was overwritten but not cut would show in its
  // size.
  package_.Write("old.img", std::string(3000000, 'x'));
  Build({"media.cfg", "DISKETTE", "-vA05", "-iold.img"});
  EXPECT_EQ(std::filesystem::file_size(package_.File("old.img")), 1474560u);
  ExpectVolume(package_.File("old.img"), 0, 2880, source_);
}

}  // namespace
}  // namespace imgforge_test
