// Every failure the tool can meet ends with the code of vxmp's message table that names
// it, a line on standard error, and the target as it was: a file that was there stays
// unchanged, none is made, and no temporary file is left beside it.
#include "imgforge_fixture.h"

#include "imgforge.h"
#include "support/ovmf.h"
#include "support/requirements.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imgforge_test {
namespace {

namespace fs = std::filesystem;

// The default media.cfg, with one section per kind of medium. HDD carries its size, 65536 sectors
// of 512 bytes or 32 MiB, while FLASH has none. A FLASH case therefore needs -t to get past the
// check for a size, and "FLASH without a size" relies on that gap.
const char* const kConfig =
    "[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\n"
    "[FLASH]\nSource = DIAGS\nBoot = BOOT\n"
    "[DISKETTE]\nSource = DIAGS\nBoot = BOOT\n"
    "[CD]\nSource = DIAGS\nBoot = BOOT\n";

// One run of the tool and the exit code it must end with. The rows are filled by position, so a
// new field belongs at the end with a default. An empty setup leaves the package as it is, and a
// row that wants its own config but no setup writes {} in between.
struct Case {
  const char* name;
  std::vector<std::string> args;
  int code;
  std::function<void(const Package&)> setup = {};
  const char* config = kConfig;
  std::vector<std::string> env = {};  // imgforge's environment
};

// The temporary files the tool left in folder.
std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    // The mark is searched for anywhere in the name because the name starts with a dot and the
    // target's own name, as in ".own.img.imgforge-0123456789abcde0".
    if (name.find(".imgforge-") != std::string::npos) left.push_back(name);
  }
  return left;
}

class ExitCodesTest : public ::testing::Test {
 protected:
  // package_ gets no media.cfg here. A test that runs the tool in it has to call Config first, as
  // ImageFile does; Expect builds a package of its own instead.
  ExitCodesTest() {
    package_.SampleTree();
    package_.FakeBoot();
  }
  // Runs one failing case in a fresh package, so no case sees what another one changed. An old
  // out.img is put there first, which lets the end of the run prove that the target was not
  // touched. A case that succeeds cannot go through here, since it would replace that file.
  void Expect(const Case& c) {
    if (fixture::ExcludedFromThisPass(c.name)) return;
    SCOPED_TRACE(c.name);
    Package package;
    package.SampleTree();
    package.FakeBoot();
    package.Config(c.config);
    package.Write("out.img", "the old image");
    // The setup comes after the configuration and the sample files, so it can delete or rewrite
    // any of them, media.cfg included.
    if (c.setup) c.setup(package);
    fixture::ProcessResult run = package.Run(c.args, c.env);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    // Code 59 is the help text, which goes to standard output and leaves standard error empty.
    // Each other code must give exactly one line, counted by its newline, that starts with the
    // tool's name.
    if (c.code != 59) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(run.err.rfind("imgforge: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(fixture::ReadFile(package.File("out.img")), "the old image");
    EXPECT_EQ(TemporariesIn(package.Path()), std::vector<std::string>{});
  }
  Package package_;
};

// The extra words go between the version and the image name: Args("FLASH", {"-t9000"}) gives
// media.cfg FLASH -vA05 -t9000 -iout.img. Passing {"-vA06"} thus makes a second -v.
std::vector<std::string> Args(const char* kind, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"media.cfg", kind, "-vA05"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("-iout.img");
  return args;
}

// Takes a file or a whole folder alike, and removes a link itself rather than what it points to. A
// path that does not exist is no error here.
void Remove(const Package& p, const std::string& relative) { fs::remove_all(p.File(relative)); }

TEST_F(ExitCodesTest, CommandLine) {
  // A faulty word or a missing option gives 42, an unknown kind 58, and a size that is a number
  // but too large 21. The size used for that is one sector above 2016 MiB: 2016 * 2048 = 4128768.
  // A request for help wins over the rest of the line, even when no image is named.
  Case cases[] = {
      {"help", {"-h"}, 59},
      {"help among other words", {"media.cfg", "HDD", "/?"}, 59},
      {"nothing", {}, 42},
      {"no -i", {"media.cfg", "HDD", "-vA05"}, 42},
      {"no -v", {"media.cfg", "HDD", "-iout.img"}, 42},
      {"unknown option", Args("HDD", {"-x1"}), 42},
      {"-v twice", Args("HDD", {"-vA06"}), 42},
      {"-t no number", Args("FLASH", {"-t12k"}), 42},
      {"-t of zero", Args("FLASH", {"-t0"}), 42},
      {"-t for a diskette", Args("DISKETTE", {"-t2880"}), 42},
      {"-N for a hard disk", Args("HDD", {"-NX"}), 42},
      {"FLASH without a size", Args("FLASH"), 42},
      {"-t above the FAT16 limit", Args("FLASH", {"-t4128769"}), 21},
      {"unknown kind", Args("FLOPPY"), 58},
      {"Disk without a number", Args("Disk"), 58},
  };
  for (const Case& c : cases) Expect(c);
}

// The texts asked for instead of an image come before anything is read: an empty
// folder (no media.cfg, no tree, no boot program) answers them all, and no image
// is made even when the rest of the line asks for one.
TEST(ImgforgeTexts, AnsweredBeforeAnyFileIsRead) {
  // This local type hides the outer Case: these rows compare the start of standard output, which
  // Expect does not look at.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string begins;
  } cases[] = {
      {{"-h"}, 59, "imgforge: builds the image of a diagnostics medium from media.cfg\n"},
      {{"--help"}, 0, "Usage: imgforge CONFIG KIND -vVERSION [-NVOLUME] [-tSECTORS] -iIMAGE\n"},
      {{"--version"}, 0, std::string("imgforge (diagmedia) ") + DIAGMEDIA_VERSION + "\n"},
      {{"media.cfg", "HDD", "-vA05", "--version", "-iout.img"}, 0, "imgforge (diagmedia) "},
      {{"media.cfg", "HDD", "-vA05", "--help", "-iout.img"}, 0, "Usage: imgforge "},
  };
  for (const Case& c : cases) {
    Package empty;
    fixture::ProcessResult run = empty.Run(c.args);
    EXPECT_EQ(run.exitCode, c.code) << c.args[0];
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(run.out.rfind(c.begins, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << c.args[0];
    EXPECT_FALSE(fs::exists(empty.File("out.img")));
  }
  // Only the exact spellings are texts; others stay options the tool refuses.
  Package empty;
  EXPECT_EQ(empty.Run({"--HELP"}).exitCode, 42);
  // The word starts with the valid -h, so 42 shows that letters after it are not ignored.
  EXPECT_EQ(empty.Run({"-help"}).exitCode, 42);
}

TEST_F(ExitCodesTest, ConfigurationAndSourceTree) {
  auto link = [](const Package& p) { fs::create_symlink("/etc/hostname", p.File("DIAGS/TESTS/HOST.TXT")); };
  // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here. The
  // tool has to recognise the file's type without such an open, or the test would hang.
  auto fifo = [](const Package& p) { mkfifo(p.File("DIAGS/PIPE.DAT").c_str(), 0600); };
  // Seven folders of eight letters below DIAGS: the folder's path alone is 5 + 7 * 9 = 68
  // characters, while each single name is a valid 8.3 name.
  auto deep = [](const Package& p) { p.Write("DIAGS/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/H.TXT", "x"); };
  // What is missing gives 15, a value that cannot be understood 42, and a name the medium cannot
  // hold 51. Sectors = 5000000 is a proper number, so it gets the 21 of a too large -t. The file
  // diags.txt differs from the sample's DIAGS.TXT only in case, which Linux keeps apart and 8.3
  // names do not.
  Case cases[] = {
      {"no media.cfg", Args("HDD"), 15, [](const Package& p) { Remove(p, "media.cfg"); }},
      {"no section", Args("Disk3"), 15},
      {"no Source key", Args("HDD"), 15, {}, "[HDD]\nSectors = 65536\n"},
      {"no Source folder", Args("HDD"), 15, [](const Package& p) { Remove(p, "DIAGS"); }},
      {"Source folder is a link", Args("HDD"), 28,
       [](const Package& p) {
         // The whole tree stays readable through the link, so the link itself is the only reason
         // left to refuse it.
         fs::rename(p.File("DIAGS"), p.File("REAL"));
         fs::create_directory_symlink("REAL", p.File("DIAGS"));
       }},
      {"no file in the tree", Args("HDD"), 15,
       [](const Package& p) {
         // A folder is left in the tree but no file, which shows that folders alone do not count
         // as content.
         Remove(p, "DIAGS");
         p.Folder("DIAGS/SUB");
       }},
      {"long name", Args("HDD"), 51, [](const Package& p) { p.Write("DIAGS/LONGFILENAME.TXT", "x"); }},
      {"blank in a name", Args("CD", {"-NX"}), 51, [](const Package& p) { p.Write("DIAGS/A B.TXT", "x"); }},
      {"two names, one 8.3 name", Args("DISKETTE"), 51, [](const Package& p) { p.Write("DIAGS/diags.txt", "x"); }},
      {"symbolic link in the tree", Args("HDD"), 28, link},
      {"FIFO in the tree", Args("CD", {"-NX"}), 28, fifo},
      {"deeper than DOS reaches", Args("HDD"), 54, deep},
      {"Sectors no number", Args("HDD"), 42, {}, "[HDD]\nSource = DIAGS\nSectors = many\n"},
      {"Sectors too large", Args("HDD"), 21, {}, "[HDD]\nSource = DIAGS\nSectors = 5000000\n"},
      {"Uefi neither Yes nor No", Args("HDD"), 42, {}, "[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\nUefi = off\n"},
      {"SerialCopy neither Auto, Yes nor No", Args("DISKETTE"), 42, {},
       "[DISKETTE]\nSource = DIAGS\nBoot = BOOT\nSerialCopy = COM2\n"},
      {"SigningKey without a certificate", Args("HDD"), 42, {},
       "[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\nSigningKey = db.key\n"},
      {"SigningCertificate without a key", Args("CD", {"-NX"}), 42, {},
       "[CD]\nSource = DIAGS\nBoot = BOOT\nSigningCertificate = db.pem\n"},
      {"Source names the EFI folder of the UEFI path", Args("HDD"), 51,
       [](const Package& p) { p.Write("EFI/BOOT/BOOTX64.EFI", "MZ"); },
       "[HDD]\nSource = DIAGS;EFI\nBoot = BOOT\nSectors = 65536\n"},
  };
  for (const Case& c : cases) Expect(c);
}

TEST_F(ExitCodesTest, SizesAndRoot) {
  // 1,500,000 bytes are more than a whole diskette of 2880 * 512 = 1,474,560 bytes, yet little for
  // a CD. The same setup therefore fails one kind and passes the other.
  auto bigFile = [](const Package& p) { p.Write("DIAGS/HUGE.BIN", std::string(1500000, 'h')); };
  // Puts 223 files and the DIAGS folder in the root, 224 entries in all. The volume label needs
  // one more, the 225th, and that one no longer fits.
  auto rootFiles = [](const Package& p) {
    std::string sources = "DIAGS";
    for (int i = 0; i < 223; ++i) {
      std::string name = "R" + std::to_string(i) + ".TXT";
      p.Write(name, "r");
      sources += ";" + name;
    }
    // Replaces the default configuration that Expect has already written, which works because
    // setups run after it.
    p.Config("[DISKETTE]\nSource = " + sources + "\n");
  };
  // With the partition at sector 2048, as efi_boot_test.cpp lays it out, -t2048 leaves nothing for
  // it and -t5000 leaves 2952 sectors, too few for the 4085 clusters FAT16 needs at least. -t9000
  // leaves 6952 sectors or 3,559,424 bytes, enough for FAT16 but less than the file of 4,000,000
  // bytes.
  Case cases[] = {
      {"diskette too small", Args("DISKETTE"), 20, bigFile},
      {"CD boot diskette fits, the CD holds it all", Args("CD", {"-NX"}), 0, bigFile},
      {"HDD too small for FAT16", Args("FLASH", {"-t5000"}), 20},
      {"HDD too small for a partition", Args("FLASH", {"-t2048"}), 20},
      {"HDD too small for the files", Args("FLASH", {"-t9000"}), 20,
       [](const Package& p) { p.Write("DIAGS/HUGE.BIN", std::string(4000000, 'h')); }},
      {"224 root entries and a label", Args("DISKETTE"), 16, rootFiles},
  };
  for (const Case& c : cases) {
    // A run that succeeds writes no error line and replaces out.img, both of which Expect would
    // report as failures, so it is checked here on its own.
    if (c.code == 0) {
      Package package;
      package.SampleTree();
      package.FakeBoot();
      package.Config(kConfig);
      // Called without a test for empty, and calling an empty std::function throws. A further row
      // with code 0 needs a setup, or a check here.
      c.setup(package);
      EXPECT_EQ(package.Run(c.args).exitCode, 0) << c.name;
      continue;
    }
    Expect(c);
  }
}

TEST_F(ExitCodesTest, BootProgramFiles) {
  // Makes a setup that overwrites one boot file. The data is captured by value because the setup
  // runs long after this call has returned.
  auto write = [](const char* file, std::string data) {
    return [file, data](const Package& p) { p.Write(std::string("BOOT/") + file, data); };
  };
  // The smallest valid MBR by form: 512 bytes that end in 55 AA. The rows spoil one property at a
  // time, so substr(1) drops the first byte and keeps the signature, leaving only the length of
  // 511 wrong.
  std::string sector(512, '\0');
  sector[510] = '\x55';
  sector[511] = '\xAA';
  // Correct in length and signature, but its first byte is 0 where a boot sector has its jump, so
  // only that check can refuse it.
  std::string noJump = sector;
  std::string unsigned_(512, '\0');
  // Missing files and links share a code, a wrong length has another and wrong content a third: 4,
  // 6 and 7 for mbr.bin, 9, 11 and 12 for the other files. Seventeen whole sectors are refused for
  // their number alone, and "MZ" plus 1 << 20 bytes is two bytes above 1 MiB. "\x7f" stands apart
  // from "ELF" because the E would otherwise be read as a further hex digit.
  Case cases[] = {
      {"no mbr.bin", Args("HDD"), 4, [](const Package& p) { Remove(p, "BOOT/mbr.bin"); }},
      {"no mbr.bin for the hybrid CD", Args("CD", {"-NX"}), 4, [](const Package& p) { Remove(p, "BOOT/mbr.bin"); }},
      {"mbr.bin a link", Args("HDD"), 4,
       [](const Package& p) {
         // The link leads to a file that exists beside it, so the refusal is about the link and
         // not about a missing target.
         Remove(p, "BOOT/mbr.bin");
         fs::create_symlink("bootsect.bin", p.File("BOOT/mbr.bin"));
       }},
      {"mbr.bin of 511 bytes", Args("HDD"), 6, write("mbr.bin", sector.substr(1))},
      {"mbr.bin of 513 bytes", Args("HDD"), 6, write("mbr.bin", sector + "x")},
      {"mbr.bin without 55 AA", Args("FLASH", {"-t9000"}), 7, write("mbr.bin", unsigned_)},
      {"no bootsect.bin", Args("DISKETTE"), 9, [](const Package& p) { Remove(p, "BOOT/bootsect.bin"); }},
      {"bootsect.bin too long", Args("CD", {"-NX"}), 11, write("bootsect.bin", sector + sector)},
      {"bootsect.bin without 55 AA", Args("DISKETTE"), 12, write("bootsect.bin", unsigned_)},
      {"bootsect.bin without its jump", Args("DISKETTE"), 12, write("bootsect.bin", noJump)},
      {"no stage2.bin", Args("HDD"), 9, [](const Package& p) { Remove(p, "BOOT/stage2.bin"); }},
      {"stage2.bin not whole sectors", Args("HDD"), 11, write("stage2.bin", std::string(700, 's'))},
      {"stage2.bin empty", Args("HDD"), 11, write("stage2.bin", "")},
      {"stage2.bin of 17 sectors", Args("DISKETTE"), 11, write("stage2.bin", std::string(17 * 512, 's'))},
      {"no bootx64.efi", Args("HDD"), 9, [](const Package& p) { Remove(p, "BOOT/bootx64.efi"); }},
      {"no bootx64.efi for the CD", Args("CD", {"-NX"}), 9, [](const Package& p) { Remove(p, "BOOT/bootx64.efi"); }},
      {"bootx64.efi a link", Args("FLASH", {"-t9000"}), 9,
       [](const Package& p) {
         Remove(p, "BOOT/bootx64.efi");
         fs::create_symlink("stage2.bin", p.File("BOOT/bootx64.efi"));
       }},
      {"bootx64.efi empty", Args("HDD"), 11, write("bootx64.efi", "")},
      {"bootx64.efi above 1 MiB", Args("CD", {"-NX"}), 11, write("bootx64.efi", "MZ" + std::string(1 << 20, 'e'))},
      {"bootx64.efi no PE image", Args("HDD"), 12, write("bootx64.efi", "\x7f" "ELF")},
      {"SerialCopy, but stage2.bin has no STG2 mark", Args("DISKETTE"), 12, {},
       "[DISKETTE]\nSource = DIAGS\nBoot = BOOT\nSerialCopy = No\n"},
  };
  for (const Case& c : cases) Expect(c);
}

// Secure Boot: the key and certificate in the package's KEYS folder sign the build's EFI
// application; whatever is wrong with them, or with signing, fails the image.
const char* const kSigningConfig =
    "[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 65536\nSigningKey = KEYS\\db.key\nSigningCertificate = KEYS/db.pem\n"
    "[CD]\nSource = DIAGS\nBoot = BOOT\nSigningKey = KEYS/db.key\nSigningCertificate = KEYS/db.pem\n";

// Wraps a case's change in a setup that first lays down a complete, working set of signing files.
// The signing key is held by reference, so the TestSigningKey must live until the setup has run;
// change is copied.
std::function<void(const Package&)> SigningFiles(const TestSigningKey& signing,
                                                  std::function<void(const Package&)> change = {}) {
  return [&signing, change](const Package& p) {
    // Replaces the application that FakeBoot left with the package's real one, since signing needs
    // a genuine PE file.
    p.Write("BOOT/bootx64.efi", fixture::ReadFile(PackageDir() + "/BOOT/bootx64.efi"));
    p.Write("KEYS/db.key", fixture::ReadFile(signing.key));
    // The tool refuses a key that its group or others can read, and the mode of a newly written
    // file depends on the umask, so it is set explicitly.
    fs::permissions(p.File("KEYS/db.key"), fs::perms::owner_read | fs::perms::owner_write);
    p.Write("KEYS/db.pem", fixture::ReadFile(signing.certificate));
    // Runs last, so that nothing above can undo the damage the case wants.
    if (change) change(p);
  };
}

TEST_F(ExitCodesTest, SecureBootSigning) {
  TestSigningKey signing;
  auto mode = [](fs::perms perms) {
    return [perms](const Package& p) { fs::permissions(p.File("KEYS/db.key"), perms); };
  };
  // Moves the good file aside and links to it under the old name. Content and mode stay right, and
  // only the link is wrong.
  auto linked = [](const char* file) {
    return [file](const Package& p) {
      fs::rename(p.File(std::string("KEYS/") + file), p.File("KEYS/real"));
      fs::create_symlink("real", p.File(std::string("KEYS/") + file));
    };
  };
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  // The first row is the control: with nothing changed the image is built, so the failures below
  // come from each row's own change. All faults of the key give 80 and those of the certificate
  // file 81, while 83 is for content that is no certificate and 82 for a signing tool that is not
  // on the PATH.
  Case cases[] = {
      {"the files as they should be", Args("HDD"), 0},
      {"no key", Args("HDD"), 80, [](const Package& p) { Remove(p, "KEYS/db.key"); }},
      {"key a link", Args("HDD"), 80, linked("db.key")},
      {"key a folder", Args("CD", {"-NX"}), 80,
       [](const Package& p) {
         Remove(p, "KEYS/db.key");
         p.Folder("KEYS/db.key");
       }},
      {"key a FIFO", Args("HDD"), 80,
       [](const Package& p) {
         // Its mode is the accepted 0600, which leaves the file's type as the only fault.
         Remove(p, "KEYS/db.key");
         mkfifo(p.File("KEYS/db.key").c_str(), 0600);
       }},
      {"key readable by the group", Args("HDD"), 80, mode(mine | fs::perms::group_read)},
      {"key readable by others", Args("CD", {"-NX"}), 80, mode(mine | fs::perms::others_read)},
      {"key writable by the group", Args("HDD"), 80, mode(mine | fs::perms::group_write)},
      {"key encrypted", Args("HDD"), 80,
       [](const Package& p) {
         p.Write("KEYS/db.key", fixture::ReadFile(fixture::kSnakeoilKey));
         // Code 80 also stands for a wrong mode, so the mode is put right again to leave the
         // encryption as the only cause.
         fs::permissions(p.File("KEYS/db.key"), fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"no certificate", Args("CD", {"-NX"}), 81, [](const Package& p) { Remove(p, "KEYS/db.pem"); }},
      {"certificate a link", Args("HDD"), 81, linked("db.pem")},
      {"certificate no certificate", Args("HDD"), 83,
       [](const Package& p) { p.Write("KEYS/db.pem", "-----BEGIN CERTIFICATE-----\nbroken\n"); }},
      {"no sbsign to be found", Args("HDD"), 82, {}, kSigningConfig, {"PATH=/nonexistent"}},
  };
  // Taken by copy, because setup and config are replaced below.
  for (Case c : cases) {
    if (fixture::ExcludedFromThisPass(c.name)) continue;
    // The row's own setup is copied into the new one before the assignment, so the wrapped setup
    // calls the old one and not itself.
    c.setup = SigningFiles(signing, c.setup);
    c.config = kSigningConfig;
    if (c.code != 0) {
      Expect(c);
      continue;
    }
    Package package;
    package.SampleTree();
    package.FakeBoot();
    package.Config(c.config);
    c.setup(package);
    fixture::ProcessResult run = package.Run(c.args);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
  }
}

// A key of another user is refused even where the user may read it (as root can).
TEST_F(ExitCodesTest, SigningKeyOfAnotherUser) {
  SKIP_UNLESS(geteuid() == 0, fixture::kSystemTestsRequired, "giving the key to another user needs root");
  TestSigningKey signing;
  // The owner changes after the key has been written with mode 0600, so neither content nor mode
  // can be the reason for 80.
  Expect({"key of another user", Args("HDD"), 80,
          SigningFiles(signing, [](const Package& p) { ASSERT_EQ(chown(p.File("KEYS/db.key").c_str(), 65534, 65534), 0); }),
          kSigningConfig});
}

TEST_F(ExitCodesTest, ImageFile) {
  package_.Config(kConfig);
  fixture::ProcessResult run;
  if (!fixture::ExcludedFromThisPass("the image file is a link")) {
    // Refused, and the link and its target stay as they were.
    package_.Write("target.txt", "keep me");
    fs::create_symlink("target.txt", package_.File("link.img"));
    run = package_.Run({"media.cfg", "DISKETTE", "-vA05", "-ilink.img"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(fs::is_symlink(package_.File("link.img")));
    EXPECT_EQ(fixture::ReadFile(package_.File("target.txt")), "keep me");
  }

  // The backslash counts as a folder separator: taken as part of a file name, it would let the
  // image be made instead of ending with 2.
  run = package_.Run({"media.cfg", "DISKETTE", "-vA05", "-iNOFOLDER\\out.img"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  fs::create_directory(package_.File("dir.img"));
  run = package_.Run({"media.cfg", "DISKETTE", "-vA05", "-idir.img"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(fs::is_directory(package_.File("dir.img")));

  // A file of the target's naming that is not a temporary file this tool left is never
  // taken for one: another owner's, a link, a folder, one with a second name, one that a
  // running build holds (it is locked).
  std::vector<std::string> foreign;
  // Notes each planted name for the check at the end and returns its full path. foreign.back() is
  // therefore the file just planted, until the next call.
  auto plant = [&](const std::string& suffix) {
    // Follows the tool's naming: a dot, the target, ".imgforge-" and 16 hex digits. Each file
    // planted with a full suffix must be spared for what it is, not for its name.
    std::string name = ".own.img.imgforge-" + suffix;
    foreign.push_back(name);
    return package_.File(name);
  };
  if (geteuid() == 0) {
    fixture::WriteFile(plant("0123456789abcde0"), "another owner's");
    ASSERT_EQ(chown(package_.File(foreign.back()).c_str(), 65534, 65534), 0);
  }
  // If the block above was passed over, target.txt does not exist and this link leads nowhere. The
  // check at the end still holds, as it looks at the link itself.
  fs::create_symlink("target.txt", plant("0123456789abcde1"));
  fs::create_directory(plant("0123456789abcde2"));
  fixture::WriteFile(plant("0123456789abcde3"), "two names");
  fs::create_hard_link(package_.File(foreign.back()), package_.File("second.name"));
  int held = -1;
  if (!fixture::ExcludedFromThisPass("a temporary file held by a running build")) {
    fixture::WriteFile(plant("0123456789abcde4"), "held by a running build");
    held = open(package_.File(foreign.back()).c_str(), O_RDONLY);
    // The lock belongs to this open file and lasts until it is closed, so held stays open until
    // the tool has finished.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
  }
  // Sixteen characters, but X is no hex digit; the next name has only fifteen characters.
  fixture::WriteFile(plant("0123456789abcdeX"), "not of the naming");
  fixture::WriteFile(plant("0123456789abcde"), "not of the naming");
  // A valid name in full, but for other.img, so building own.img must leave it alone. It is not in
  // foreign and has its own check below.
  fixture::WriteFile(package_.File(".other.img.imgforge-0123456789abcdef"), "another target's");
  run = package_.Run({"media.cfg", "DISKETTE", "-vA05", "-iown.img"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  if (held >= 0) close(held);
  for (const std::string& name : foreign) {
    // symlink_status does not follow links, so the planted link counts as present whether or not
    // its target exists.
    EXPECT_NE(fs::symlink_status(package_.File(name)).type(), fs::file_type::not_found) << name;
  }
  EXPECT_TRUE(fs::exists(package_.File(".other.img.imgforge-0123456789abcdef")));
}

// The tree changes between reading it and writing the image: the tool is run in-process
// with a hook at that moment.
TEST_F(ExitCodesTest, SourceFileThatChangesWhileTheImageIsMade) {
  // Code 28 means that the path no longer leads to the file that was read, 29 that it is the same
  // file with another size.
  struct Change {
    const char* name;
    std::function<void(const Package&)> change;
    int code;
  } changes[] = {
      {"vanishes", [](const Package& p) { Remove(p, "DIAGS/TESTS/CPU.TST"); }, 28},
      {"becomes a link", [](const Package& p) {
         Remove(p, "DIAGS/TESTS/CPU.TST");
         fs::create_symlink("/etc/hostname", p.File("DIAGS/TESTS/CPU.TST"));
       }, 28},
      {"is replaced by another of the same size", [](const Package& p) {
         // The new file has the same 21 bytes of text, so neither size nor content gives it away.
         // Only its identity as another file does.
         p.Write("DIAGS/NEW.TMP", "CPU test definitions\n");
         fs::rename(p.File("DIAGS/NEW.TMP"), p.File("DIAGS/TESTS/CPU.TST"));
       }, 28},
      {"is the same, but its folder is moved away for a link to it", [](const Package& p) {
         // The file itself stays the same in every respect; just the folder above it has become a
         // link. Checking the last part of the path alone would miss this.
         fs::rename(p.File("DIAGS/TESTS"), p.File("MOVED"));
         fs::create_directory_symlink("../MOVED", p.File("DIAGS/TESTS"));
       }, 28},
      {"shrinks", [](const Package& p) { fs::resize_file(p.File("DIAGS/BIG.BIN"), 100); }, 29},
      {"grows", [](const Package& p) { fs::resize_file(p.File("DIAGS/DIAGS.TXT"), 100000); }, 29},
  };
  for (const char* kind : {"HDD", "DISKETTE", "CD"}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(kind) + ": a file that " + c.name);
      Package package;
      package.SampleTree();
      package.FakeBoot();
      package.Config(kConfig);
      // The tool runs inside this process, so its relative names are resolved from this process's
      // folder. The old folder is restored before the package goes out of scope.
      fs::path old = fs::current_path();
      fs::current_path(package.Path());
      std::vector<std::string> args = {"imgforge", "media.cfg", kind, "-vA05", "-NX", "-iout.img"};
      // Index 4 is -NX, which a hard disk refuses with 42 before the hook would run. It has to go
      // before argv is filled, since argv points into these strings.
      if (std::string(kind) != "CD") args.erase(args.begin() + 4);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      int code = imgforge::ImgforgeMain(static_cast<int>(argv.size()), argv.data(), [&] { c.change(package); });
      fs::current_path(old);
      EXPECT_EQ(code, c.code);
      EXPECT_FALSE(fs::exists(package.File("out.img")));
      EXPECT_EQ(TemporariesIn(package.Path()), std::vector<std::string>{});
    }
  }
}

// A disk that fills: the image goes onto a small tmpfs; whichever write meets the full
// disk names the failure.
TEST_F(ExitCodesTest, DiskThatFills) {
  fixture::TempDir mountPoint;
  // Mounted once at 64k to find out whether it is possible at all; each case below sets its own
  // size.
  const bool mounted = mount("imgforge", mountPoint.path().c_str(), "tmpfs", 0, "size=64k") == 0;
  SKIP_UNLESS(mounted, fixture::kSystemTestsRequired,
              std::string("a small tmpfs cannot be mounted here (needs root): ") + std::strerror(errno));
  // The sizes are chosen so that the space ends in a given part. 136k holds one FAT of 124 KiB but
  // not two, which take 248. 264k holds both, but with the root's 16 KiB it would be full to the
  // last byte, with nothing left for the boot sectors.
  struct Full {
    const char* size;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"size=12k", {"media.cfg", "HDD", "-vA05"}, 25},         // the FAT (124 KiB) of the 32 MiB disk
      {"size=136k", {"media.cfg", "HDD", "-vA05"}, 26},        // its mirror
      {"size=264k", {"media.cfg", "HDD", "-vA05"}, 27},        // the root (16 KiB) after both
      {"size=400k", {"media.cfg", "DISKETTE", "-vA05"}, 31},  // the 300,000-byte file
      {"size=200k", {"media.cfg", "CD", "-vA05", "-NX"}, 31},  // the boot diskette image
      {"size=40k", {"media.cfg", "CD", "-vA05", "-NX"}, 65},   // the directories
  };
  for (const Full& c : cases) {
    SCOPED_TRACE(c.size);
    // A remount changes the size and keeps the content. A file left by one case would take space
    // from the next, so the check for temporary files also guards the cases that follow.
    ASSERT_EQ(mount("imgforge", mountPoint.path().c_str(), "tmpfs", MS_REMOUNT, c.size), 0);
    Package package;
    package.SampleTree();
    package.FakeBoot();
    package.Config(kConfig);
    std::vector<std::string> args = c.args;
    // Only the image goes onto the small disk. The package with its sources lies elsewhere and
    // uses none of the space.
    args.push_back("-i" + mountPoint.File("out.img"));
    fixture::ProcessResult run = package.Run(args);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_EQ(TemporariesIn(mountPoint.path()), std::vector<std::string>{});
  }
  // Has to come before mountPoint is destroyed, because a folder that still has something mounted
  // on it cannot be removed.
  umount(mountPoint.path().c_str());
}

}  // namespace
}  // namespace imgforge_test
