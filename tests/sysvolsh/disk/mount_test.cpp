// The program entry and the mount, run as a user runs them: the built shell on images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/shell_runner.h"
#include "support/tools.h"

namespace fixture {
namespace {

// A volume with one subdirectory, a 7-byte file inside it and a 3000-byte file in the root. Each
// call builds a new one and returns it by value, so a test can damage its volume without touching
// another test's.
Fat16Volume SmallVolume() {
  Fat16Volume v;
  v.AddDirectory("\\DIAGS");
  v.AddFile("\\DIAGS\\A.TXT", "hello\r\n");
  v.AddFile("\\README.TXT", std::string(3000, 'x'));
  return v;
}

// Each argument is passed alone, with no image set. Asking for usage and giving a malformed switch
// both end with exit code 1 and the same version and usage text, so the ERROR line is what tells
// them apart.
TEST(Switches, UsageAndMalformedSwitches) {
  struct Case {
    std::string arg;
    std::string error;  // "" = plain usage
  } cases[] = {
      {"/?", ""},     {"?", ""},       {"-?", ""},     {"/P5", "Malformed /P switch detected"},
      {"/P", "Malformed /P switch detected"},          {"/PX", "Malformed /P switch detected"},
      {"/T00", "Malformed /T switch detected"},        {"/TZZ", "Malformed /T switch detected"},
      {"/T", "Malformed /T switch detected"},
  };
  for (const Case& c : cases) {
    ShellRunner run;
    RunResult r = run.Run({c.arg});
    EXPECT_EQ(r.exitCode, 1) << c.arg;
    EXPECT_NE(r.out.find("VERSION:   sysvolsh, Version: A04, 10/04/2006\n"), std::string::npos) << c.arg;
    EXPECT_NE(r.out.find("sysvolsh [sysvolsh_parm] [sysvolsh_command]\n"), std::string::npos) << c.arg;
    if (c.error.empty()) {
      // Asking for usage is not an error, so the text must carry no ERROR line at all, not just
      // lack a particular one.
      EXPECT_EQ(r.out.find("ERROR:"), std::string::npos) << c.arg;
    } else {
      EXPECT_NE(r.out.find("\nERROR: " + c.error + "\n"), std::string::npos) << c.arg;
    }
  }
}

TEST(Switches, MbrPrintsTheTableWithoutMounting) {
  ShellRunner run;
  DiskImage disk = DiskImage::WithVolume(SmallVolume());
  // The last six bytes are two packed head/sector/cylinder triples. In the first, 0xC1 holds
  // sector 1 in its low six bits and cylinder bits 8 and 9 in its top two, so the cylinder is
  // 0x300 + 0x05 = 773 and the table shows 773/1/1. The second, 2, 3, 4, has no high bits set and
  // shows as 4/2/3.
  disk.SetSlot(1, 0x06, 100000, 5, 0x80, std::array<uint8_t, 6>{1, 0xC1, 0x05, 2, 3, 4});
  run.SetImage(disk);
  RunResult r = run.Run({"/mbr"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\n\nMBR\n\n     Status     Start-C/H/S     End-C/H/S      Type    SecOffset      SecNums\n"
                       "------------------------------------------------------------------------------\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("1        80         773/1/1         4/2/3      06       100000            5\n"), std::string::npos)
      << r.out;
  // A slot with no entry is still printed, as a row of zeros, so the row numbers stay equal to the
  // slot numbers.
  EXPECT_NE(r.out.find("0        00           0/0/0         0/0/0      00            0            0\n"), std::string::npos);
  EXPECT_EQ(r.out.find("VERSION:"), std::string::npos);
}

TEST(Switches, HelpListsEveryCommandWithoutADrive) {
  ShellRunner run;
  // The path does not exist, so exit code 0 shows that the help text does not depend on opening a
  // drive.
  run.SetDevicePath("/nonexistent/disk.img");
  RunResult r = run.Run({"/HELP"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("APPENDFILE   APPENDFILE [SYS:]target source Appends a file to a FAT16 file\n"), std::string::npos);
  EXPECT_NE(r.out.find("  Error Conditions are indicated by return codes 700 and above.\n"), std::string::npos);
}

// A command after the switch makes the run quiet: no banner, no device line and no exit message.
// That is why the whole output can be compared with a single expected line further down.
TEST(Mount, QuietCommandRunsOnceAndExitsWithItsLevel) {
  ShellRunner run;
  DiskImage disk = DiskImage::WithVolume(SmallVolume());
  run.SetImage(disk);
  RunResult r = run.Run({"/TDE", "FREE"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("VERSION:"), std::string::npos);
  EXPECT_EQ(r.out.find("Device:"), std::string::npos);
  EXPECT_EQ(r.out.find("Program Exit!"), std::string::npos);
  // The exact free bytes, as mtools counts them on the same volume.
  ToolResult m = Mdir(run.imagePath(), 63);
  ASSERT_EQ(m.exitCode, 0) << m.output;
  size_t at = m.output.find(" bytes free");
  ASSERT_NE(at, std::string::npos) << m.output;
  // The text is cut just before " bytes free" and then reduced to its last line. Keeping the
  // digits alone removes whatever separates the groups, so a line such as "1 234 567" gives
  // 1234567.
  std::string line = m.output.substr(0, at);
  line = line.substr(line.rfind('\n') + 1);
  std::string digits;
  for (char c : line) if (isdigit(static_cast<unsigned char>(c))) digits += c;
  uint32_t free_bytes = static_cast<uint32_t>(std::stoul(digits));
  char expected[64];
  // The number is split into groups of three: 1234567 gives 1, 234 and 567, printed as 1,234,567.
  // The lower groups are padded with zeros, and the millions group is printed even when it is 0,
  // so the command has to print in that form too.
  snprintf(expected, sizeof expected, "[FREE] Disk Free Space: %u,%03u,%03u\n", free_bytes / 1000000,
           free_bytes / 1000 % 1000, free_bytes % 1000);
  EXPECT_EQ(r.out, expected);

  // The lower-case switch has to work like the upper-case one. The command only looks up the name
  // of code 705; the mount itself succeeded.
  EXPECT_EQ(run.Run({"/tde", "ERROR", "705"}).out, "[ERROR] 705 - FAT_TABLE_COMPARE_FAILED - {internal}\n");
  EXPECT_EQ(run.Run({"/TDE", "EXIT", "7"}).exitCode, 7);
  RunResult type = run.Run({"/TDE", "TYPE"});
  EXPECT_EQ(type.out, "[TYPE] Invalid number of parameters\n  Expected 1 to 2 parameters.\n");
  // A parent process gets eight bits of an exit status, so 765 cannot come back whole and is
  // compared through Seen. The 7 above fits and is compared directly.
  EXPECT_EQ(type.exitCode, Seen(765));
}

// With no command after it, the switch leaves the run talkative and the commands come from
// standard input, here a pipe holding one line. The exit code is the level given to EXIT.
TEST(Mount, SwitchAloneIsNotQuietAndStartsThePrompt) {
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(SmallVolume()));
  RunResult r = run.Run({"/TDE"}, "EXIT 3\n");
  EXPECT_EQ(r.exitCode, 3);
  // Searching backwards from position 0 can match nowhere but at the start, so this checks that
  // the banner is the very first output.
  EXPECT_EQ(r.out.rfind("VERSION:   sysvolsh", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("LOGALL:    DISABLED, FILE: " + run.workDir() + "/sysvolsh.log\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HELP?:     Enter 'help' for program usage\n"), std::string::npos);
  EXPECT_NE(r.out.find("Device:    " + run.imagePath() + "\n"), std::string::npos);
  // The prompt carries the mounted slot, 2, and its type, DE. The line read from the pipe follows
  // it in the output, although no terminal echoes it.
  EXPECT_NE(r.out.find("SYS:[UP,2,DE]:\\> EXIT 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[sysvolsh] Program Exit!"), std::string::npos);
}

TEST(Mount, EndOfPipedInputEndsThePromptWithTheCurrentLevel) {
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(SmallVolume()));
  // There is no EXIT in this input. The level set by the first command survives until the input
  // ends and becomes the exit code; with empty input the level is still 0.
  EXPECT_EQ(run.Run({"/TDE"}, "ERRORLEVEL 9\n").exitCode, 9);
  EXPECT_EQ(run.Run({"/TDE"}, "").exitCode, 0);
}

// Tests which of the slots 0 to 4 gets mounted for each switch. The volume is at the same place in
// all cases, so the result depends on the slot entries, the marker and the switch. The successful
// cases run SET and look for the variable that the mount published.
TEST(Mount, SlotChoice) {
  struct Case {
    const char* name;
    std::function<void(DiskImage&)> setup;
    std::vector<std::string> args;
    int exit;
    std::string text;  // expected in the output
  };
  Fat16Volume vol = SmallVolume();
  const uint32_t n = vol.TotalSectors();
  // Puts the volume at sector 63. The cases add the slot entries themselves, so a case can point a
  // slot at the volume, at sector 0 or at a range of no sectors.
  auto base = [&](DiskImage& d) { d.PlaceVolume(63, vol); };
  // The common start of the failure text. What follows depends on how the partition was asked for:
  // a number for no switch and for /P3, a type for /TDE.
  const std::string kNone = "\n[sysvolsh] Unable To Locate A Valid Partition To Mount\n  Looked For Partition ";
  // Types are set in hexadecimal but published in decimal, so 0x0C is expected as 12 and 0xDE as
  // 222. A type search stops at its first match: slot 1 with first sector 0 ends in 700 even
  // though slot 2 is good. For the active partition slots 0 to 3 count and the highest wins, so 1
  // and 2 both active give 2, while slot 4 alone gives NONE.
  std::vector<Case> cases = {
      {"no switch wants slot 0, no marker", [&](DiskImage& d) { base(d); d.SetSlot(2, 0xDE, 63, n); }, {"FREE"}, 700,
       kNone + "Number: 0 (KSP)\n"},
      {"no switch, marker present", [&](DiskImage& d) { base(d); d.SetVirtualMarker(true); d.SetSlot(0, 0xDF, 63, n); },
       {"SET"}, 0, "MOUNTED_PARTITION=0\n"},
      {"UP prefers slot 0 with the marker",
       [&](DiskImage& d) { base(d); d.SetVirtualMarker(true); d.SetSlot(0, 0xDE, 63, n); d.SetSlot(3, 0xDE, 63, n); },
       {"/UP", "SET"}, 0, "MOUNTED_PARTITION=0\n"},
      {"UP without the marker takes slot 3",
       [&](DiskImage& d) { base(d); d.SetSlot(0, 0xDE, 63, n); d.SetSlot(3, 0xDE, 63, n); }, {"/UP", "SET"}, 0,
       "MOUNTED_PARTITION=3\n"},
      {"P4 takes slot 4 whatever its type", [&](DiskImage& d) { base(d); d.SetSlot(4, 0x0C, 63, n); }, {"/P4", "SET"}, 0,
       "MOUNTED_PARTITION_TYPE=12\n"},
      {"first match with first sector 0 fails although a later slot is valid",
       [&](DiskImage& d) { base(d); d.SetSlot(1, 0xDE, 0, n); d.SetSlot(2, 0xDE, 63, n); }, {"/TDE", "FREE"}, 700,
       kNone + "Type: DE \n"},
      {"a requested slot with no sectors", [&](DiskImage& d) { base(d); d.SetSlot(3, 0xDE, 63, 0); }, {"/P3", "FREE"}, 700,
       kNone + "Number: 3 \n"},
      {"active partition is the highest active of slots 0..3",
       [&](DiskImage& d) { base(d); d.SetSlot(2, 0xDE, 63, n, 0x80); d.SetSlot(1, 0x06, 1, 1, 0x80); }, {"/TDE", "SET"}, 0,
       "ACTIVE_PARTITION=2\n"},
      {"slot 4 active alone is NONE", [&](DiskImage& d) { base(d); d.SetSlot(2, 0xDE, 63, n); d.SetSlot(4, 0x06, 1, 1, 0x80); },
       {"/TDE", "SET"}, 0, "ACTIVE_PARTITION=NONE\n"},
      {"type is published in decimal", [&](DiskImage& d) { base(d); d.SetSlot(2, 0xDE, 63, n); }, {"/tde", "SET"}, 0,
       "MOUNTED_PARTITION_TYPE=222\n"},
  };
  for (const Case& c : cases) {
    // Room for the 63 sectors in front of the volume and the volume itself, with nothing after it.
    DiskImage disk(63 + n);
    c.setup(disk);
    ShellRunner run;
    run.SetImage(disk);
    RunResult r = run.Run(c.args);
    EXPECT_EQ(r.exitCode, Seen(c.exit)) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.name << "\n" << r.out;
    // The exit status cannot hold a number like 700, but the log line does, so the full code is
    // checked there. Successful cases are not expected to have this line.
    if (c.exit != 0) {
      EXPECT_NE(r.log.find("[main()] Exiting With Non-Zero\n  Error Level: " + std::to_string(c.exit)), std::string::npos)
          << c.name << "\n" << r.log;
    }
  }
}

// Each case breaks exactly one thing of a good image.
TEST(Mount, EveryFailureHasItsTextAndCode) {
  struct Case {
    const char* name;
    std::function<void(Fat16Volume&)> breakIt;
    int exit;
    std::string text;
  };
  // A 16-bit total of 0 sends the reader to the 32-bit total at 0x20, which is why the last two
  // cases clear 0x13 first. 0x7FFFFFFF sectors at one per cluster are far more clusters than
  // 16-bit links can number. 0xFFFFFFF0 sectors starting at 63 would end past the 32-bit range: 63
  // + 4294967280 wraps to 47. Code 709 covers every unusable field, so the field name and value in
  // the text tell these cases apart.
  std::vector<Case> cases = {
      {"signature", [](Fat16Volume& v) { Store16(v.bytes(), 0x1FE, 0x1234); }, 708,
       "\n[sysvolsh] Partition Boot Sector Signature Not Valid\n"},
      {"FAT12 text", [](Fat16Volume& v) { std::memcpy(&v.bytes()[0x36], "FAT12   ", 8); }, 709,
       "\n[sysvolsh] Partition Boot Sector Does Not Identify Itself As FAT16\n"},
      {"jump", [](Fat16Volume& v) { v.bytes()[0] = 0x90; }, 707, "\n[sysvolsh] Partition Boot Sector Jump Not Valid: 90\n"},
      {"FAT copies differ", [](Fat16Volume& v) { v.SetFatEntry(40, 0xFFFF, 1); }, 705,
       "\n[sysvolsh] FAT Table 1 & 2 Compare Failed\n"},
      {"bytes per sector", [](Fat16Volume& v) { Store16(v.bytes(), 0x0B, 1024); }, 709,
       "Partition Boot Sector Field Not Usable: Bytes Per Sector (1024)\n"},
      {"no sectors per cluster", [](Fat16Volume& v) { v.bytes()[0x0D] = 0; }, 709,
       "Partition Boot Sector Field Not Usable: Sectors Per Cluster (0)\n"},
      {"128 sectors per cluster", [](Fat16Volume& v) { v.bytes()[0x0D] = 128; }, 709,
       "Field Not Usable: Sectors Per Cluster (128)\n"},
      {"no reserved sectors", [](Fat16Volume& v) { Store16(v.bytes(), 0x0E, 0); }, 709,
       "Field Not Usable: Reserved Sectors (0)\n"},
      {"total smaller than the areas", [](Fat16Volume& v) { Store16(v.bytes(), 0x13, 50); }, 709,
       "Field Not Usable: Total Sectors (50)\n"},
      {"FAT too small for its clusters", [](Fat16Volume& v) { Store16(v.bytes(), 0x16, 1); }, 709,
       "Field Not Usable: Sectors Per FAT (1)\n"},
      {"more clusters than links can name",
       [](Fat16Volume& v) { Store16(v.bytes(), 0x13, 0); Store32(v.bytes(), 0x20, 0x7FFFFFFF); v.bytes()[0x0D] = 1; }, 709,
       "Field Not Usable: Cluster Count"},
      {"sector numbers wrap", [](Fat16Volume& v) { Store16(v.bytes(), 0x13, 0); Store32(v.bytes(), 0x20, 0xFFFFFFF0); }, 709,
       "Field Not Usable: Total Sectors (4294967280)\n"},
  };
  for (const Case& c : cases) {
    // A new volume for each case, so that the damage of one case does not carry over into the
    // next.
    Fat16Volume v = SmallVolume();
    c.breakIt(v);
    ShellRunner run;
    run.SetImage(DiskImage::WithVolume(v));
    RunResult r = run.Run({"/TDE", "FREE"});
    EXPECT_EQ(r.exitCode, Seen(c.exit)) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.name << "\n" << r.out;
    // The command's own output must be missing: a failed mount ends the run before the command is
    // carried out.
    EXPECT_EQ(r.out.find("[FREE]"), std::string::npos) << c.name;
    EXPECT_NE(r.log.find("Exiting With Non-Zero\n  Error Level: " + std::to_string(c.exit)), std::string::npos) << c.name;
  }
}

// Four images, each failing one step later than the one before: opening the drive, reading the
// MBR, reading the boot sector, comparing the FAT copies. In quiet mode the failure text is the
// whole output, hence the exact comparisons.
TEST(Mount, DriveAndMbrFailures) {
  {
    ShellRunner run;
    run.SetDevicePath(run.workDir() + "/missing.img");
    RunResult r = run.Run({"/TDE", "FREE"});
    EXPECT_EQ(r.exitCode, Seen(702));
    EXPECT_EQ(r.out, "\n[sysvolsh] Unable To Open Hard Drive Device\n");
    EXPECT_NE(r.log.find("[_OpenHardDriveForReadWrite] Unable To Open Drive: " + run.workDir() + "/missing.img"),
              std::string::npos) << r.log;
  }
  {
    ShellRunner run;  // an empty image has no MBR sector to read
    WriteFile(run.imagePath(), "");
    run.SetDevicePath(run.imagePath());
    RunResult r = run.Run({"/TDE", "FREE"});
    EXPECT_EQ(r.exitCode, Seen(703));
    EXPECT_EQ(r.out, "\n[sysvolsh] Error Reading MBR Sector\n");
    // In an empty file sector 0 already lies beyond the end, which gives 761, not the 739 of a
    // sector that is cut short.
    EXPECT_NE(r.log.find("Unable To Read Sector: 0. Error: 761/761"), std::string::npos) << r.log;
  }
  {
    ShellRunner run;  // the image ends before the boot sector
    DiskImage disk = DiskImage::WithVolume(SmallVolume());
    // The cut is at 63 * 512 + 100 = 32356 bytes. Sector 63 exists but has just 100 of its 512
    // bytes, so the read comes back short and is logged as 739.
    std::vector<uint8_t> bytes(disk.bytes().begin(), disk.bytes().begin() + 63 * 512 + 100);
    WriteFile(run.imagePath(), std::string(bytes.begin(), bytes.end()));
    run.SetDevicePath(run.imagePath());
    RunResult r = run.Run({"/TDE", "FREE"});
    EXPECT_EQ(r.exitCode, Seen(706));
    EXPECT_EQ(r.out, "\n[sysvolsh] Unable To Load Partition Boot Sector\n");
    EXPECT_NE(r.log.find("Unable To Read Sector: 63. Error: 739/739"), std::string::npos) << r.log;
  }
  {
    ShellRunner run;  // the image ends inside the second FAT copy
    DiskImage disk = DiskImage::WithVolume(SmallVolume());
    // The cut is at sector 88, after the boot sector and the first FAT copy. A second copy that
    // cannot be read in full ends with the same text and code as one that differs.
    std::vector<uint8_t> bytes(disk.bytes().begin(), disk.bytes().begin() + (63 + 25) * 512);
    WriteFile(run.imagePath(), std::string(bytes.begin(), bytes.end()));
    run.SetDevicePath(run.imagePath());
    RunResult r = run.Run({"/TDE", "FREE"});
    EXPECT_EQ(r.exitCode, Seen(705));
    EXPECT_EQ(r.out, "\n[sysvolsh] FAT Table 1 & 2 Compare Failed\n");
  }
}

TEST(Mount, SecondInstanceEndsWith101) {
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(SmallVolume()));
  // The directory may exist already, so the result is not checked. If it could not be made, the
  // open below would fail and stop the test.
  mkdir(run.runtimeDir().c_str(), 0700);
  int fd = open((run.runtimeDir() + "/SYSVOLSH_MUTEX").c_str(), O_RDONLY | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  // The test process plays the first instance by holding the lock. A flock belongs to the open
  // file description, so the shell's own open of the same file conflicts with it. LOCK_NB makes
  // this call fail at once where it would otherwise wait.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  RunResult r = run.Run({"/TDE", "FREE"});
  // Closing the descriptor releases the lock. The last run of this test needs that: it must start
  // normally although the lock file is still there.
  close(fd);
  EXPECT_EQ(r.exitCode, 101);
  // The message goes to standard error, and standard output stays empty, so a caller that captures
  // the command's output does not take it for a result.
  EXPECT_EQ(r.err, "\n[SYSVOLSH] *** Previous Instance Detected ***\n   Error: Another copy of SYSVOLSH is already running.\n\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run.Run({"/TDE", "FREE"}).exitCode, 0);
}

TEST(Mount, LogStartsAfreshEachRunAndLogallMirrorsTheConsole) {
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(SmallVolume()));
  WriteFile(run.workDir() + "/sysvolsh.log", "old run\n");
  RunResult quiet = run.Run({"/TDE", "FREE"});
  // An exact comparison, so the "old run" line written above must be gone and a clean quiet run
  // logs nothing but the opened drive.
  EXPECT_EQ(quiet.log, "[_OpenHardDriveForReadWrite] Drive Open: " + run.imagePath() + "\n");
  run.SetEnv("LOGALL", run.workDir() + "/all.log");
  RunResult all = run.Run({"/TDE", "FREE"});
  // The mirror file holds the log lines as well as the console output, in the order they came: the
  // drive is opened before the command prints.
  EXPECT_EQ(ReadFile(run.workDir() + "/all.log"),
            "[_OpenHardDriveForReadWrite] Drive Open: " + run.imagePath() + "\n" + all.out);
  // The environment set on the runner stays for its later runs, so this replaces the file name
  // above. The run must print the same as it did with a real file.
  run.SetEnv("LOGALL", "nul");
  RunResult nul = run.Run({"/TDE", "FREE"});
  EXPECT_EQ(nul.exitCode, 0);
  EXPECT_EQ(nul.out, all.out);
}

TEST(Mount, HostileInputGetsAClearAnswer) {
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(SmallVolume()));
  // The command line limit also holds for a command given as arguments. Its error is the whole
  // output, so ECHO printed none of the text.
  RunResult longLine = run.Run({"/TDE", "ECHO", std::string(10000, 'a')});
  EXPECT_EQ(longLine.exitCode, Seen(764));
  EXPECT_EQ(longLine.out, "[sysvolsh] Command Line Too Long\n");
  // Two awkward lines for the expansion of %NAME%: 300 percent signs, then a long text with two
  // variables side by side. Exit code 4 shows that the prompt survived both and still read the
  // third line as a command.
  RunResult storm = run.Run({"/TDE"}, std::string(300, '%') + "\n" + std::string(250, 'x') + "%PATH%%%PATH%\nEXIT 4\n");
  EXPECT_EQ(storm.exitCode, 4) << storm.out;
  // At the prompt an overlong line does not end the run, unlike the overlong arguments above. EXIT
  // 5 must still be read as a line of its own.
  RunResult prompt = run.Run({"/TDE"}, std::string(10000, 'z') + "\nEXIT 5\n");
  EXPECT_EQ(prompt.exitCode, 5);
}

// The search over the system's disks, on a fake /sys/block and /dev tree.
TEST(Mount, DiskSearchTakesTheFirstDiskOfAtLeast4500Units) {
  ShellRunner run;
  TempDir root;
  DiskImage disk = DiskImage::WithVolume(SmallVolume());
  // The two parent directories are made again for every name; the repeated calls fail because they
  // exist, and that is ignored. sr0 gets a block entry but no file under /dev.
  for (const char* name : {"loop0", "sda", "sdb", "sr0"}) mkdir((root.path() + "/sys").c_str(), 0755), mkdir((root.path() + "/sys/block").c_str(), 0755), mkdir((root.path() + "/sys/block/" + std::string(name)).c_str(), 0755);
  mkdir((root.path() + "/dev").c_str(), 0755);
  // One unit is 2048 sectors of 512 bytes, 1048576 bytes, so 4500 units are 4718592000 bytes, more
  // than 32 bits can count. That is why the type is 64 bits wide.
  const uint64_t unit = 2048ull * 512;
  disk.Save(root.path() + "/dev/sda");
  // Lengthens the saved image to one unit below the limit. The added part is a hole that reads as
  // zeros, so the file takes up little real space.
  ASSERT_EQ(truncate((root.path() + "/dev/sda").c_str(), 4499 * unit), 0);
  disk.Save(root.path() + "/dev/sdb");
  ASSERT_EQ(truncate((root.path() + "/dev/sdb").c_str(), 4500 * unit), 0);
  disk.Save(root.path() + "/dev/loop0");
  ASSERT_EQ(truncate((root.path() + "/dev/loop0").c_str(), 9000 * unit), 0);
  // Without this the runner's own device setting could name the drive and the search would not be
  // tested.
  run.UnsetEnv("SYSVOLSH_DEVICE");
  run.SetEnv("SYSVOLSH_SYSROOT", root.path());
  RunResult r = run.Run({"/TDE"}, "EXIT\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Device:    " + root.path() + "/dev/sdb\n"), std::string::npos) << r.out;
  // sda had to be opened to learn its size and was then passed over. loop0 is larger than both and
  // listed too, yet must not even be opened.
  EXPECT_NE(r.log.find("Drive Open: " + root.path() + "/dev/sda\n"), std::string::npos);
  EXPECT_EQ(r.log.find("loop0"), std::string::npos);
  // With sdb one unit short as well, no disk qualifies. loop0 still has 9000 units, so 702 also
  // shows that it is not used as a last resort.
  ASSERT_EQ(truncate((root.path() + "/dev/sdb").c_str(), 4499 * unit), 0);
  EXPECT_EQ(run.Run({"/TDE", "FREE"}).exitCode, Seen(702));
}

// The other volumes come from the test's own builder; this one comes from mkfs, so a wrong idea of
// the format shared by builder and shell would show here.
TEST(Mount, AVolumeMadeByMkfsMounts) {
  Fat16Volume v = MakeWithMkfs(40960, {"-n", "PEERVOL", "-i", "1234ABCD"});
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(v));
  // The file is copied into the image after it has been saved, with mtools, so the mount also
  // meets FAT links and a directory entry written by another program.
  ASSERT_EQ(McopyIn(run.imagePath(), 63, "\\HELLO.TXT", std::string(9000, 'h')).exitCode, 0);
  RunResult r = run.Run({"/TDE", "SHOWBOOT"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The label field is 11 characters wide, so the 7 letters are followed by four spaces.
  EXPECT_NE(r.out.find("volumeLabel: PEERVOL    \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("volumeID: 1234ABCD"), std::string::npos) << r.out;
  EXPECT_EQ(run.Run({"/TDE", "FREE"}).exitCode, 0);
}

TEST(Mount, DebugTagFileMakesTheMountVerbose) {
  ShellRunner run;
  run.SetImage(DiskImage::WithVolume(SmallVolume()));
  // The file is empty: its presence in the work directory is what counts. It brings out the
  // mount's messages even with a command on the line, which is otherwise a quiet run.
  run.WriteWorkFile("sysvolsh.dbg", "");
  RunResult r = run.Run({"/TDE", "FREE"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Drive C: Mapped Directly To: " + run.imagePath() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nMaster Boot Record\n00000000 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\nMBR\n\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n[sysvolsh] FAT Table 1 & 2 Compare Succeeded\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n[sysvolsh] Partition: 2: Type: DE\n"), std::string::npos);
}

TEST(Mount, DeviceFileNamesTheDrive) {
  ShellRunner run;
  DiskImage disk = DiskImage::WithVolume(SmallVolume());
  disk.Save(run.workDir() + "/other.img");
  // The environment must not name a drive here, so that the path can come from nowhere but
  // sysvolsh.dev. The newline at the end of that file is not part of the path.
  run.UnsetEnv("SYSVOLSH_DEVICE");
  run.WriteWorkFile("sysvolsh.dev", run.workDir() + "/other.img\n");
  RunResult r = run.Run({"/TDE", "FREE"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("[FREE] Disk Free Space:"), std::string::npos);
}

}  // namespace
}  // namespace fixture
