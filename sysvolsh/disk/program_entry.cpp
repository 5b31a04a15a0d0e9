/*
 * Carries a run from the command line to the exit code: it takes the instance lock, parses one
 * switch, sets up console, log and environment, mounts a partition, then runs the autoload file
 * and the command. MountPartition is the gate in the middle; it fills the global Volume, HardDrive
 * and PartitionEndSector only as its checks pass, and its failures after the drive lookup starts
 * go through Fail, which closes the drive. Results travel in ErrorLevel, and an AbortCode set by
 * the event handler overrides them at the end.
 */
#include "disk/program_entry.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "commands/display_commands.h"
#include "disk/gnu_options.h"
#include "disk/le_bytes.h"
#include "disk/mbr_display.h"
#include "disk/sector_io.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "platform/platform.h"
#include "shell/batch.h"
#include "shell/console.h"
#include "shell/dispatcher.h"
#include "shell/environment.h"
#include "shell/error_codes.h"

// State of the one mounted volume. MountPartition resets it on entry, and mounted_slot is -1 after
// a failed mount, so the other fields mean something only while a slot is mounted.
MountedVolume Volume;

namespace {

constexpr size_t kCommandLineRoom = 255;
// A length larger than a real disk, used with start 0 to ask for mounts anywhere on it. It stays
// well below the 64-bit limit, so adding it to a start sector cannot wrap.
constexpr uint64_t kWholeDisk = uint64_t{1} << 62;  // sectors

// Result of looking at argv[1] alone. The flag given is set only by the switches that pick a
// partition, because only those are followed by a command; command_start is the index in argv of
// the command's first word.
struct Switches {
  MountRequest request;
  bool given = false;
  bool help = false;
  bool help_all = false;
  int command_start = 1;
  bool quiet = false;
};

// A null error prints the plain usage text without an ERROR line.
void PrintUsage(const char* error) {
  PrintVersionBanner();
  if (error) PrintToConsole("\nERROR: %s\n", error);
  PrintToConsole("\n");
  PrintToConsole("sysvolsh [sysvolsh_parm] [sysvolsh_command]\n\n");
  PrintToConsole("  Allows reading/writing of unmounted FAT16 partitions.\n");
  PrintToConsole("    sysvolsh_parm (only one allowed):\n");
  PrintToConsole("      /KSP - Force using the KSP (this is the default).\n");
  PrintToConsole("      /UP - Force using the UP (defaults to the KSP).\n");
  PrintToConsole("      /T## - Force using the partition that is type ##.\n");
  PrintToConsole("            NOTE: ## is in HEX (i.e. DF is the KSP).\n");
  PrintToConsole("      /P# - Force using the #'th partition (KSP is 0).\n");
  PrintToConsole("      /MBR - Show the MBR and return to the OS prompt.\n");
  PrintToConsole("      /HELP - Show the 1-line Help for ALL commands and\n          return to the OS prompt.\n");
  PrintToConsole("      /HELPALL - Show the extended Help for ALL commands \n          and return to the OS prompt.\n");
  PrintToConsole("    sysvolsh_command:\n");
  PrintToConsole("      Internal command to execute on the mounted device.\n");
  PrintToConsole("      Use 'sysvolsh HELP' for command help.\n\n");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the first argument. Returns -1 to go on, else the exit code (usage shown).
int ParseSwitches(int argc, char** argv, Switches* s) {
  if (argc > 1) {
    const char* a = argv[1];
    if (a[0] == '?' || std::strcmp(a, "-?") == 0 || std::strcmp(a, "/?") == 0) {
      PrintUsage(nullptr);
      return 1;
    }
    if (strcasecmp(a, "/KSP") == 0) {
      // Slot 0 is taken by number, so the type is not used. This equals the default request; the
      // branch matters because it marks the argument as consumed.
      s->request = {0, 0, false};
      s->given = true;
    } else if (strcasecmp(a, "/UP") == 0) {
      // Slot -1 makes ChooseSlot search by type.
      s->request = {-1, 0xDE, false};
      s->given = true;
    } else if (strncasecmp(a, "/T", 2) == 0) {
      // "0x" joined with at most the two characters after /T, read as hexadecimal.
      int value = -1;
      // The first digit replaces the -1 and the second shifts it up: "/TDF" gives 13, then 13 * 16
      // + 15 = 223, which is 0xDF. Without a leading hex digit the value stays -1.
      for (int i = 2; i < 4 && a[i] && HexDigit(a[i]) >= 0; ++i) value = (value < 0 ? 0 : value * 16) + HexDigit(a[i]);
      // Rejects both a missing number and type 0, which marks an empty slot.
      if (value <= 0) {
        PrintUsage("Malformed /T switch detected");
        return 1;
      }
      s->request = {-1, static_cast<uint8_t>(value), false};
      s->given = true;
    } else if (strncasecmp(a, "/P", 2) == 0) {
      // A bare "/P" is refused here too, since its third character is the terminating zero. The
      // range keeps the number within the five slots.
      if (a[2] < '0' || a[2] > '4') {
        PrintUsage("Malformed /P switch detected");
        return 1;
      }
      s->request = {a[2] - '0', 0, false};
      s->given = true;
    } else if (strncasecmp(a, "/MBR", 4) == 0) {
      s->request.mbr_only = true;
    } else if (strcasecmp(a, "/HELP") == 0) {
      s->help = true;
    } else if (strcasecmp(a, "/HELPALL") == 0) {
      s->help_all = true;
    }
  }
  // An argument that matched no switch is not an error; it stays the first word of the command.
  // "sysvolsh /UP DIR" starts the command at 2, "sysvolsh DIR" at 1.
  s->command_start = s->given ? 2 : 1;
  // Banners are dropped when there is a command to run or a listing to print. "sysvolsh /UP" alone
  // has argc 2 and command_start 2, so it is not quiet.
  s->quiet = argc > s->command_start || s->request.mbr_only || s->help || s->help_all;
  return -1;
}

// Only records the code. SysvolshMain tests it after the autoload file and again when it settles
// the exit code.
void OnAbortEvent(int code) { AbortCode = code; }
void OnInterrupt() { PushInterruptKey(); }

const uint8_t* Slot(const uint8_t* mbr, int k) { return mbr + kSlotOffset + kSlotSize * static_cast<unsigned>(k); }

bool MarkerPresent(const uint8_t* mbr) { return std::memcmp(mbr + kVirtualMarkerOffset, kVirtualMarker, 11) == 0; }

// The chosen slot, or -1.
int ChooseSlot(const uint8_t* mbr, const MountRequest& request) {
  bool marker = MarkerPresent(mbr);
  int slot = -1;
  if (request.slot < 0) {
    // Slot 0 takes part in the search only when the marker vouches for it.
    for (int k = marker ? 0 : 1; k <= 4; ++k) {
      if (Slot(mbr, k)[4] == request.type) {
        slot = k;
        break;
      }
    }
  } else if (request.slot >= 1 || marker) {
    slot = request.slot;
  }
  if (slot < 0) return -1;
  const uint8_t* p = Slot(mbr, slot);
  // Rejecting a zero sector count here is what lets MountPartition compute slot_count - 1 without
  // wrapping.
  if (Load32(p + 8) == 0 || Load32(p + 12) == 0 || p[4] == 0) return -1;
  return slot;
}

// Common way out of a failed mount: the drive is closed and no slot counts as mounted. Callers
// pass "" when they have already printed their message.
int Fail(const char* text, int code) {
  PrintText(text);
  CloseHardDrive(HardDrive);
  Volume.mounted_slot = -1;
  return code;
}

// Fields that would make the cluster arithmetic meaningless; "" when the sector is usable.
std::string UnusableField(const uint8_t* b, uint32_t slot_first, unsigned long* value) {
  // A zero 16-bit total means the count is in the 32-bit field.
  uint32_t total = Load16(b + BS_TOTAL_SECTORS_16) ? Load16(b + BS_TOTAL_SECTORS_16) : Load32(b + BS_TOTAL_SECTORS_32);
  // Sectors ahead of the data area. A root entry takes 32 bytes, so 16 of them fill a 512-byte
  // sector.
  uint64_t areas = Load16(b + BS_RESERVED_SECTORS) + uint64_t{Load16(b + BS_SECTORS_PER_FAT)} * b[BS_NUM_FATS] +
                   Load16(b + BS_ROOT_ENTRIES) / 16u;
  uint8_t spc = b[BS_SECTORS_PER_CLUSTER];
  // Each test stores its field in *value first, so the caller can print the offending number. The
  // order matters: sectors per cluster must be known to be nonzero before the division below.
  if ((*value = Load16(b + BS_BYTES_PER_SECTOR)) != 512) return "Bytes Per Sector";
  if ((*value = spc) == 0 || spc >= 128) return "Sectors Per Cluster";
  if ((*value = Load16(b + BS_RESERVED_SECTORS)) == 0) return "Reserved Sectors";
  if ((*value = Load16(b + BS_ROOT_ENTRIES)) < 16) return "Root Directory Entries";
  *value = total;
  // Tested before the subtraction below, which would wrap if the areas took up the whole volume.
  // The second half keeps the last sector's number within 32 bits.
  if (total <= areas || uint64_t{slot_first} + total - 1 > 0xFFFFFFFFull) return "Total Sectors";
  // One past the highest cluster number; data clusters are numbered from 2.
  uint64_t limit = (total - areas) / spc + 2;
  // FAT16 reserves the entry values from 0xFFF0 up, so the highest cluster may be 0xFFEF at most.
  if ((*value = static_cast<unsigned long>(limit - 1)) > 0xFFEF) return "Cluster Count";
  // A FAT sector holds 256 two-byte entries, and entries 0 and 1 count as well. A limit of 64002
  // needs 251 sectors, because 250 * 256 is only 64000.
  if ((*value = Load16(b + BS_SECTORS_PER_FAT)) * 256ull < limit) return "Sectors Per FAT";
  return "";
}

// Another process has the drive, under one of its names. A block device the system claims
// only because partitions of it are mounted is the one exception: the slot's own sectors are
// tested below.
bool DriveInUse() {
  // Access held or refused settles the answer at once; only a claimed device needs the closer look
  // at its block views.
  switch (HardDrive->DriveAccess()) {
    case SectorDevice::Access::kOwn:
      return false;
    case SectorDevice::Access::kHeld:
    case SectorDevice::Access::kRefused:
      return true;
    case SectorDevice::Access::kClaimed:
      break;
  }
  for (const SectorDevice::BlockView& view : HardDrive->BlockViews()) {
    if (view.claimed_elsewhere && platform::MountsOverlapping(view.disk, 0, kWholeDisk).empty()) return true;
  }
  return false;
}

// A file system the system has mounted on the slot's sectors, through any device that
// presents them; "" when there is none.
std::string MountOnSlot(uint32_t slot_first, uint32_t slot_count) {
  for (const SectorDevice::BlockView& view : HardDrive->BlockViews()) {
    // Translates the slot into the sector numbers of this view. The sum is signed because a view
    // can begin after the slot does.
    int64_t first = int64_t{slot_first} + view.sector_offset;
    const int64_t end = first + slot_count;
    // The slot ends before this view begins, so nothing mounted there can touch it.
    if (end <= 0) continue;
    // Clamped after end is computed, so only the overlapping part is asked about. First sector 63,
    // offset -2048 and count 5000 give -1985 to 3015, which becomes 0 to 3015.
    if (first < 0) first = 0;
    std::vector<std::string> mounts =
        platform::MountsOverlapping(view.disk, static_cast<uint64_t>(first), static_cast<uint64_t>(end - first));
    if (!mounts.empty()) return mounts[0];
  }
  return "";
}

void PublishMountVariables(const uint8_t* mbr) {
  EnvPutValue(StrFormat("MOUNTED_PARTITION=%d", Volume.mounted_slot));
  // Published in decimal, unlike the hexadecimal of /T and the MBR table: type 0xDF becomes 223.
  EnvPutValue(StrFormat("MOUNTED_PARTITION_TYPE=%d", Volume.mounted_type));
  int active = -1;
  for (int k = 0; k <= 3; ++k) {
    if (Slot(mbr, k)[0] == 0x80) active = k;
  }
  EnvPutValue(active < 0 ? std::string("ACTIVE_PARTITION=NONE") : StrFormat("ACTIVE_PARTITION=%d", active));
  PublishErrorLevel(0);
}

}  // namespace

void PrintVersionBanner() {
  PrintToConsole("VERSION:   sysvolsh, Version: %s, %s\n", "A04", "10/04/2006");
  PrintToConsole("OS:        %s\n", "Windows 2000/XP/Vista/PE/X64");
  PrintToConsole("Mode:      Diags\n");
  PrintToConsole("Target:    32-bit WIN32 Build\n");
}

// Returns 0 or the exit code of the first check that fails. Ownership of the drive is settled
// before a sector is read, and the boot sector's fields are vetted before they are used in
// arithmetic. With mbr_only it returns 0 without mounting a slot.
int MountPartition(const MountRequest& request, bool quiet) {
  Volume = MountedVolume{};
  HardDrive = LocateHardDrive();
  if (!HardDrive) return Fail("\n[sysvolsh] Unable To Open Hard Drive Device\n", UNABLE_TO_OPEN_HARD_DRIVE);
  // Handled ahead of DriveInUse, which also answers true for a refusal but could not give the
  // reason that AccessProblem supplies.
  if (HardDrive->DriveAccess() == SectorDevice::Access::kRefused) {
    platform::WriteStderr("\n[SYSVOLSH] *** Drive Lock Refused ***\n   Drive: " + DeviceName +
                          "\n   Error: " + HardDrive->AccessProblem() + ".\n\n");
    return Fail("", kDriveInUse);
  }
  if (DriveInUse()) {
    platform::WriteStderr("\n[SYSVOLSH] *** Drive In Use ***\n   Drive: " + DeviceName +
                          "\n   Error: Another copy of SYSVOLSH or another program is using it.\n\n");
    return Fail("", kDriveInUse);
  }
  if (!quiet) PrintToConsole("Device:    %s\n", DeviceName.c_str());

  uint8_t* mbr = GetSectorBuffer(0);
  // Volume.mbr points into pool buffer 0 and is not a copy, so the buffer must not be reused while
  // the volume is mounted. The same holds for Volume.boot and buffer 1.
  Volume.mbr = mbr;
  if (ReadHardDriveSector(HardDrive, 0, mbr) != 0) return Fail("\n[sysvolsh] Error Reading MBR Sector\n", UNABLE_TO_READ_MBR);
  if (VerboseMode()) {
    PrintToConsole("\nMaster Boot Record\n");
    SetPageInterval(0);
    HexDump(mbr, 512, 0);
  }
  if (VerboseMode() || request.mbr_only) ShowMbrTable();
  // The drive is closed here because SysvolshMain skips its own close for /MBR.
  if (request.mbr_only) {
    CloseHardDrive(HardDrive);
    return 0;
  }

  int slot = ChooseSlot(mbr, request);
  if (slot < 0) {
    std::string looked;
    if (request.slot == 0) {
      looked = StrFormat("  Looked For Partition %s: %X %s\n", "Number", 0, "(KSP)");
    } else if (request.slot < 0) {
      looked = StrFormat("  Looked For Partition %s: %X %s\n", "Type", request.type, "");
    } else {
      looked = StrFormat("  Looked For Partition %s: %X %s\n", "Number", request.slot, "");
    }
    return Fail(("\n[sysvolsh] Unable To Locate A Valid Partition To Mount\n" + looked).c_str(), UNABLE_TO_LOCATE_PARTITION);
  }
  const uint8_t* entry = Slot(mbr, slot);
  uint32_t slot_first = Load32(entry + 8);
  uint32_t slot_count = Load32(entry + 12);

  // Raw writes must never race a file system the system has mounted on these sectors.
  std::string mount = MountOnSlot(slot_first, slot_count);
  if (!mount.empty()) {
    std::string text = "\n[sysvolsh] Unable To Open Hard Drive Device\n  Partition Is Mounted At: " + mount + "\n";
    return Fail(text.c_str(), UNABLE_TO_OPEN_HARD_DRIVE);
  }

  uint8_t* boot = GetSectorBuffer(1);
  Volume.boot = boot;
  std::memset(boot, 0, kSectorSize);
  if (ReadHardDriveSector(HardDrive, slot_first, boot) != 0)
    return Fail("\n[sysvolsh] Unable To Load Partition Boot Sector\n", BOOT_RECORD_LOAD_FAILED);
  if (Load16(boot + BS_SIGNATURE) != 0xAA55)
    return Fail("\n[sysvolsh] Partition Boot Sector Signature Not Valid\n", PARTITION_SIGNATURE_BAD);
  // The field is eight bytes padded with blanks, and the comparison includes the padding.
  if (std::memcmp(boot + BS_FS_TYPE, "FAT16   ", 8) != 0) {
    PrintToConsole("\n[sysvolsh] Partition Boot Sector Does Not Identify Itself As FAT16\n");
    if (VerboseMode()) {
      SetPageInterval(0);
      HexDump(boot, 512, 0);
    }
    return Fail("", PARTITION_NOT_FAT16);
  }
  // A boot sector starts with an x86 jump over its parameter fields: E9 is the near form, EB the
  // short one.
  if (boot[BS_JUMP] != 0xE9 && boot[BS_JUMP] != 0xEB)
    return Fail(StrFormat("\n[sysvolsh] Partition Boot Sector Jump Not Valid: %X\n", boot[BS_JUMP]).c_str(),
                PARTITION_JUMP_NOT_FOUND);
  unsigned long value = 0;
  // Has to pass before the fields are copied below: it rules out a zero cluster size and a total
  // smaller than the system areas.
  std::string field = UnusableField(boot, slot_first, &value);
  if (!field.empty())
    return Fail(StrFormat("\n[sysvolsh] Partition Boot Sector Field Not Usable: %s (%lu)\n", field.c_str(), value).c_str(),
                PARTITION_NOT_FAT16);

  Volume.mounted_slot = slot;
  Volume.mounted_type = entry[4];
  Volume.PartitionStartSector = slot_first;
  Volume.reserved_sectors = Load16(boot + BS_RESERVED_SECTORS);
  Volume.sectors_per_fat = Load16(boot + BS_SECTORS_PER_FAT);
  Volume.root_entries = Load16(boot + BS_ROOT_ENTRIES);
  Volume.sectors_per_cluster = boot[BS_SECTORS_PER_CLUSTER];
  Volume.num_fats = boot[BS_NUM_FATS];
  uint32_t total = Load16(boot + BS_TOTAL_SECTORS_16) ? Load16(boot + BS_TOTAL_SECTORS_16) : Load32(boot + BS_TOTAL_SECTORS_32);
  // Same sum as in UnusableField. With 65536 sectors, two FATs of 64, 1 reserved sector, 512 root
  // entries and 4 sectors per cluster, 65375 data sectors make 16343 whole clusters, so the limit
  // is 16345.
  Volume.ClusterLimit = (total - Volume.sectors_per_fat * Volume.num_fats - Volume.reserved_sectors - Volume.root_entries / 16u) /
                            Volume.sectors_per_cluster + 2;
  // Loaded only now because the FAT position and size come from the Volume fields set above. A
  // mismatch between the two copies ends the mount.
  if (!LoadFatTables() || Volume.FAT1 != Volume.FAT2) {
    Volume.mounted_slot = -1;
    return Fail("\n[sysvolsh] FAT Table 1 & 2 Compare Failed\n", FAT_TABLE_COMPARE_FAILED);
  }
  if (VerboseMode()) PrintToConsole("\n[sysvolsh] FAT Table 1 & 2 Compare Succeeded\n");
  // On disk the order is reserved sectors, FATs, root directory, data. With the volume above
  // starting at sector 63, the root directory is at 63 + 1 + 128 = 192 and the data at 192 + 32 =
  // 224.
  Volume.RootDirSector = Volume.sectors_per_fat * Volume.num_fats + Volume.PartitionStartSector + Volume.reserved_sectors;
  Volume.FirstDataSector = Volume.RootDirSector + Volume.root_entries / 16u;
  // A directory position from an earlier mount would refer to clusters of another volume.
  CurrentDirectory = CurrentDirectoryState{};
  Volume.BytesPerCluster = Volume.sectors_per_cluster * 512u;
  if (VerboseMode()) PrintToConsole("\n[sysvolsh] Partition: %d: Type: %X\n", slot, Volume.mounted_type);
  PublishMountVariables(mbr);

  // The guard never reaches past the slot's own last sector, whatever the boot sector claims.
  uint32_t end = GetSectorOfCluster(Volume.ClusterLimit) - 1;
  // Compares before adding so the sum cannot wrap. A first sector of 0xFFFFFF00 with 0x200 sectors
  // would pass the 32-bit end, so the last sector becomes 0xFFFFFFFF.
  uint32_t slot_last = slot_count - 1 > 0xFFFFFFFFu - slot_first ? 0xFFFFFFFFu : slot_first + slot_count - 1;
  PartitionEndSector = end < slot_last ? end : slot_last;
  return 0;
}

// Runs the steps in a fixed order: lock, switches, console and log, environment, mount, command,
// teardown. The exit code is a usage or lock code from an early return, the mount's code, or
// ErrorLevel after the command.
int SysvolshMain(int argc, char** argv, char** envp) {
  // Answered ahead of the instance lock, so these options work while another copy is running. A
  // negative result means there was no such option.
  if (int answered = AnswerGnuOption(argc, argv); answered >= 0) return answered;
  VerboseMode();
  std::string lock_path, why;
  int lock = platform::AcquireInstanceLock("SYSVOLSH_MUTEX", &lock_path, &why);
  // Zero means another copy holds the lock; a negative value means the lock could not be taken,
  // with the path and reason filled in. Both end with the same exit code.
  if (lock == 0) {
    platform::WriteStderr("\n[SYSVOLSH] *** Previous Instance Detected ***\n   Error: Another copy of SYSVOLSH is already running.\n\n");
    return kAnotherInstance;
  }
  if (lock < 0) {
    platform::WriteStderr("\n[SYSVOLSH] *** Instance Lock Refused ***\n   Lock: " + lock_path + "\n   Error: " + why +
                          ".\n\n");
    return kAnotherInstance;
  }
  ShellStartTime = platform::NowSeconds();
  AbortCode = 0;
  platform::InstallEventHandlers(OnAbortEvent, nullptr);
  ErrorLevel = 0;

  Switches sw;
  int early = ParseSwitches(argc, argv, &sw);
  // Leaves before the console and the environment are set up, so there is nothing to restore.
  if (early >= 0) return early;

  SetupConsole();
  bool logall_defined = false;
  std::string logall = platform::GetEnv("LOGALL", &logall_defined);
  std::string default_log = platform::DefaultLogPath();
  if (default_log.empty()) default_log = "NUL";
  // A longer LOGALL path does not fit; writing the log elsewhere than asked would mislead.
  SetLogPath(logall_defined && logall.size() <= 255 ? logall : default_log);
  LogMode = logall_defined;
  if (!sw.quiet) {
    PrintVersionBanner();
    PrintToConsole("LOGALL:    %s, FILE: %s\n", LogMode ? "ENABLED" : "DISABLED", LogPath().c_str());
    PrintToConsole("HELP?:     Enter 'help' for program usage\n");
  }
  EnvInitLocalEnvironment(envp);
  // Installed a second time to add the interrupt handler, which queues a key and so waits until
  // SetupConsole has run.
  platform::InstallEventHandlers(OnAbortEvent, OnInterrupt);

  int exit_code = 0;
  // The help listings need no drive, so they skip the mount and work on a machine without the
  // partition.
  if (sw.help || sw.help_all) {
    PrintHelpListing(sw.help_all);
  } else {
    exit_code = MountPartition(sw.request, sw.quiet);
    if (exit_code == kDriveInUse) {
      // Like a second instance: an early end, without the exit report.
      EnvFreeLocalEnvironment();
      RestoreConsole();
      return exit_code;
    }
    // A failed mount runs neither the autoload file nor the command. Fail has already closed the
    // drive.
    if (exit_code != 0) {
      ErrorLevel = exit_code;
    } else if (!sw.request.mbr_only) {
      // Runs before the command given on the command line and needs the volume mounted.
      RunAutoloadFile();
      std::string line;
      // Joins the remaining arguments with single blanks: "sysvolsh /UP DIR *.*" becomes "DIR
      // *.*".
      for (int i = sw.command_start; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
      if (line.size() > kCommandLineRoom) {
        MessageBuffer = "Command Line Too Long";
        PrintToConsole("[sysvolsh] %s\n", MessageBuffer.c_str());
        ErrorLevel = INVALID_COMMAND_ENCOUNTERED;
      } else if (AbortCode == 0) {  // an abort during AUTOLOAD.F16 stops before the next command
        TokenizeCommandLine(&line, 256);
        ExecuteCommandLine(nullptr);
      }
      if (!sw.quiet || AbortCode != 0) PrintToConsole("[sysvolsh] Program Exit!\n");
      CloseHardDrive(HardDrive);
      // Taken after the command has run, so the process reports the last ErrorLevel.
      exit_code = ErrorLevel;
    }
  }

  EnvFreeLocalEnvironment();
  RestoreConsole();
  // An abort outranks the mount's and the command's results, so it is applied last but before the
  // log entry that reports the exit code.
  if (AbortCode != 0) exit_code = AbortCode;
  if (exit_code != 0) {
    WriteLogLine("", "%s", "");
    WriteLogLine("main()", "Exiting With Non-Zero\n  Error Level: %d - %s\n  Last Command: %s\n  %s\n", exit_code,
                 ErrorText(exit_code).c_str(), RawCommandLine.c_str(), MessageBuffer.c_str());
  }
  return exit_code;
}
