/*
 * Turns one partition slot of a drive into the FAT16 volume the rest of the program works on.
 * MountPartition goes from access checks to the MBR, the slot, the boot sector, the geometry and
 * the FAT copies, and each step uses only what the earlier ones have proved. The geometry fields
 * are written once ValidateBootSector has returned 0, because their arithmetic relies on its
 * limits. Failures leave through the local Fail, which marks the volume as not mounted. The
 * variables and the write guard come last, so a mount that fails changes neither.
 */
#include "fat/mount.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/environment.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "fat/partition.h"
#include "fat_format/fat_format.h"
#include "platform/platform.h"

using namespace fatfmt;

namespace {

// Far beyond the end of a real drive, yet small enough for signed 64-bit sector arithmetic.
constexpr uint64_t kWholeDisk = uint64_t{1} << 62;  // sectors

// Resets mounted_slot even when an earlier mount had succeeded; the other volume fields keep what
// they last held. Callers that have already printed their message pass an empty text.
int Fail(Partition& part, const std::string& text, int code) {
  part.console().PrintText(text);
  part.volume.mounted_slot = -1;
  return code;
}

// Fields that would make the cluster arithmetic meaningless; "" when the sector is usable.
std::string UnusableField(const uint8_t* b, uint32_t slot_first, unsigned long* value) {
  // The 16-bit total counts when it is not zero, otherwise the 32-bit one. MountPartition repeats
  // this choice, and the two must agree.
  uint32_t total = Load16(b + BPB_TOTAL_SECTORS_16) ? Load16(b + BPB_TOTAL_SECTORS_16) : Load32(b + BPB_TOTAL_SECTORS_32);
  // Sectors before the first cluster. A root entry takes 32 bytes, so 16 fill a sector: 1 reserved
  // sector, 2 FATs of 64 and 512 root entries give 1 + 128 + 32 = 161.
  uint64_t areas = Load16(b + BPB_RESERVED_SECTORS) + uint64_t{Load16(b + BPB_SECTORS_PER_FAT)} * b[BPB_NUM_FATS] +
                   Load16(b + BPB_ROOT_ENTRIES) / 16u;
  uint8_t spc = b[BPB_SECTORS_PER_CLUSTER];
  // Each test stores its number in *value first, so the message can show the one refused. The
  // order matters: a zero cluster size must be refused before the division below.
  if ((*value = Load16(b + BPB_BYTES_PER_SECTOR)) != 512) return "Bytes Per Sector";
  if ((*value = spc) == 0 || spc >= 128) return "Sectors Per Cluster";
  if ((*value = Load16(b + BPB_RESERVED_SECTORS)) == 0) return "Reserved Sectors";
  if ((*value = Load16(b + BPB_ROOT_ENTRIES)) < 16) return "Root Directory Entries";
  *value = total;
  // Without the first test total - areas would wrap; the second keeps the volume's last sector
  // number within 32 bits.
  if (total <= areas || uint64_t{slot_first} + total - 1 > 0xFFFFFFFFull) return "Total Sectors";
  // One past the highest cluster number, as clusters count from 2. With 65536 sectors, 161 of them
  // in the areas and 4 per cluster, 65375 / 4 gives 16343 clusters and a limit of 16345.
  uint64_t limit = (total - areas) / spc + 2;
  // FAT16 reserves the values from 0xFFF0 up, so no cluster may carry such a number.
  if ((*value = static_cast<unsigned long>(limit - 1)) > 0xFFEF) return "Cluster Count";
  // A FAT sector holds 256 two-byte entries, and entries 0 and 1 count too: a limit of 16345 needs
  // 64 sectors (16384 entries), while 63 (16128) are refused.
  if ((*value = Load16(b + BPB_SECTORS_PER_FAT)) * 256ull < limit) return "Sectors Per FAT";
  return "";
}

// Another process has the drive, under one of its names. A block device the system claims
// only because partitions of it are mounted is the one exception: the slot's own sectors are
// tested below.
bool DriveInUse(SectorDevice& device) {
  switch (device.DriveAccess()) {
    case SectorDevice::Access::kOwn:
      return false;
    case SectorDevice::Access::kHeld:
    case SectorDevice::Access::kRefused:
      return true;
    case SectorDevice::Access::kClaimed:
      break;
  }
  // Reached for kClaimed only. A claimed view with no mount anywhere on its disk has some other
  // holder, so the drive counts as in use.
  for (const SectorDevice::BlockView& view : device.BlockViews()) {
    if (view.claimed_elsewhere && platform::MountsOverlapping(view.disk, 0, kWholeDisk).empty()) return true;
  }
  return false;
}

// A file system the system has mounted on the slot's sectors, through any device that
// presents them; "" when there is none.
std::string MountOnSlot(SectorDevice& device, uint32_t slot_first, uint32_t slot_count) {
  for (const SectorDevice::BlockView& view : device.BlockViews()) {
    // Moves the slot into the view's own numbering, where it may begin before the view does. Slot
    // 2048 with 1000 sectors and an offset of -2500 spans -452 to 548, and sectors 0 to 547 are
    // tested.
    int64_t first = int64_t{slot_first} + view.sector_offset;
    const int64_t end = first + slot_count;
    if (end <= 0) continue;
    if (first < 0) first = 0;
    std::vector<std::string> mounts =
        platform::MountsOverlapping(view.disk, static_cast<uint64_t>(first), static_cast<uint64_t>(end - first));
    if (!mounts.empty()) return mounts[0];
  }
  return "";
}

// Numbers are published in decimal: type 0x0E becomes 14, though the verbose line shows it in hex.
// When several slots are marked active, the highest one is published.
void PublishMountVariables(const MountedVolume& volume, LocalEnvironment& environment) {
  environment.EnvPutValue(StrFormat("MOUNTED_PARTITION=%d", volume.mounted_slot));
  environment.EnvPutValue(StrFormat("MOUNTED_PARTITION_TYPE=%d", volume.mounted_type));
  int active = -1;
  for (int k = 0; k <= 3; ++k) {
    if (MbrSlot(volume.mbr.data(), k)[kSlotStatus] == fatfmt::kActivePartition) active = k;
  }
  environment.EnvPutValue(active < 0 ? std::string("ACTIVE_PARTITION=NONE") : StrFormat("ACTIVE_PARTITION=%d", active));
  environment.EnvPutValue("$?=0");
  environment.EnvPutValue("ERRORLEVEL=0");
}

// The boot sector's checks in their order; 0 when it is a usable FAT16 boot sector.
int ValidateBootSector(Partition& part, uint32_t slot_first) {
  Console& console = part.console();
  const uint8_t* boot = part.volume.boot.data();
  if (Load16(boot + BS_SIGNATURE) != kBootSignature)
    return Fail(part, "\n[sysvolsh] Partition Boot Sector Signature Not Valid\n", PARTITION_SIGNATURE_BAD);
  // All eight bytes count, including the three blanks; a name padded with zeros is refused.
  if (std::memcmp(boot + BS_FS_TYPE, "FAT16   ", 8) != 0) {
    console.PrintToConsole("\n[sysvolsh] Partition Boot Sector Does Not Identify Itself As FAT16\n");
    if (console.VerboseMode()) {
      console.SetPageInterval(0);
      console.HexDump(boot, 512, 0);
    }
    return Fail(part, "", PARTITION_NOT_FAT16);
  }
  // The x86 near jump (0xE9) and short jump (0xEB) are the two openings accepted.
  if (boot[BS_JUMP] != 0xE9 && boot[BS_JUMP] != 0xEB)
    return Fail(part, StrFormat("\n[sysvolsh] Partition Boot Sector Jump Not Valid: %X\n", boot[BS_JUMP]),
                PARTITION_JUMP_NOT_FOUND);
  unsigned long value = 0;
  std::string field = UnusableField(boot, slot_first, &value);
  if (!field.empty())
    return Fail(part, StrFormat("\n[sysvolsh] Partition Boot Sector Field Not Usable: %s (%lu)\n", field.c_str(), value),
                PARTITION_NOT_FAT16);
  return 0;
}

}  // namespace

// With quiet only the device line is dropped; errors and verbose output still appear. An mbr_only
// run returns before mounted_slot is touched, so an earlier mount stays in place, though
// volume.mbr has been read again.
int MountPartition(Partition& part, const MountRequest& request, bool quiet, LocalEnvironment& environment) {
  Drive& drive = part.drive;
  Console& console = part.console();
  MountedVolume& volume = part.volume;
  // DriveInUse is true for kRefused as well; testing it first lets the message give the lock
  // problem instead of blaming another program.
  if (drive.device().DriveAccess() == SectorDevice::Access::kRefused) {
    platform::WriteStderr("\n[SYSVOLSH] *** Drive Lock Refused ***\n   Drive: " + drive.DeviceName() +
                          "\n   Error: " + drive.device().AccessProblem() + ".\n\n");
    return Fail(part, "", kDriveInUse);
  }
  if (DriveInUse(drive.device())) {
    platform::WriteStderr("\n[SYSVOLSH] *** Drive In Use ***\n   Drive: " + drive.DeviceName() +
                          "\n   Error: Another copy of SYSVOLSH or another program is using it.\n\n");
    return Fail(part, "", kDriveInUse);
  }
  if (!quiet) console.PrintToConsole("Device:    %s\n", drive.DeviceName().c_str());

  const uint8_t* mbr = volume.mbr.data();
  if (drive.ReadHardDriveSector(0, volume.mbr.data()) != 0)
    return Fail(part, "\n[sysvolsh] Error Reading MBR Sector\n", UNABLE_TO_READ_MBR);
  if (console.VerboseMode()) {
    console.PrintToConsole("\nMaster Boot Record\n");
    console.SetPageInterval(0);
    console.HexDump(mbr, 512, 0);
  }
  if (console.VerboseMode() || request.mbr_only) ShowMbrTable(console, mbr);
  if (request.mbr_only) return 0;

  int slot = ChooseSlot(mbr, request);
  if (slot < 0) {
    std::string looked;
    // A negative slot means the request went by type, so the type is what the message reports.
    if (request.slot == 0) {
      looked = StrFormat("  Looked For Partition %s: %X %s\n", "Number", 0, "(KSP)");
    } else if (request.slot < 0) {
      looked = StrFormat("  Looked For Partition %s: %X %s\n", "Type", request.type, "");
    } else {
      looked = StrFormat("  Looked For Partition %s: %X %s\n", "Number", request.slot, "");
    }
    return Fail(part, "\n[sysvolsh] Unable To Locate A Valid Partition To Mount\n" + looked, UNABLE_TO_LOCATE_PARTITION);
  }
  const uint8_t* entry = MbrSlot(mbr, slot);
  uint32_t slot_first = Load32(entry + kSlotFirstSector);
  uint32_t slot_count = Load32(entry + kSlotSectorCount);

  // Raw writes must never race a file system the system has mounted on these sectors.
  std::string mount = MountOnSlot(drive.device(), slot_first, slot_count);
  if (!mount.empty())
    return Fail(part, "\n[sysvolsh] Unable To Open Hard Drive Device\n  Partition Is Mounted At: " + mount + "\n",
                UNABLE_TO_OPEN_HARD_DRIVE);

  uint8_t* boot = volume.boot.data();
  // Bytes the read does not deliver are then zeros, not the boot sector of an earlier mount.
  std::memset(boot, 0, kSectorSize);
  if (drive.ReadHardDriveSector(slot_first, boot) != 0)
    return Fail(part, "\n[sysvolsh] Unable To Load Partition Boot Sector\n", BOOT_RECORD_LOAD_FAILED);
  if (int code = ValidateBootSector(part, slot_first); code != 0) return code;

  volume.mounted_slot = slot;
  volume.mounted_type = entry[kSlotType];
  volume.PartitionStartSector = slot_first;
  volume.reserved_sectors = Load16(boot + BPB_RESERVED_SECTORS);
  volume.sectors_per_fat = Load16(boot + BPB_SECTORS_PER_FAT);
  volume.root_entries = Load16(boot + BPB_ROOT_ENTRIES);
  volume.sectors_per_cluster = boot[BPB_SECTORS_PER_CLUSTER];
  volume.num_fats = boot[BPB_NUM_FATS];
  uint32_t total = Load16(boot + BPB_TOTAL_SECTORS_16) ? Load16(boot + BPB_TOTAL_SECTORS_16) : Load32(boot + BPB_TOTAL_SECTORS_32);
  // The same arithmetic as in UnusableField, whose checks rule out a wrapping subtraction and a
  // zero divisor here.
  volume.ClusterLimit =
      (total - volume.sectors_per_fat * volume.num_fats - volume.reserved_sectors - volume.root_entries / 16u) /
          volume.sectors_per_cluster +
      2;
  // A failed load and differing copies share one message and code. Fail also takes back the
  // mounted_slot set above.
  if (!part.fat.LoadFatTables() || !part.fat.CopiesEqual())
    return Fail(part, "\n[sysvolsh] FAT Table 1 & 2 Compare Failed\n", FAT_TABLE_COMPARE_FAILED);
  if (console.VerboseMode()) console.PrintToConsole("\n[sysvolsh] FAT Table 1 & 2 Compare Succeeded\n");
  // A slot at 2048 with 1 reserved sector and 2 FATs of 64 has its root directory at 2177; 512
  // root entries take 32 sectors, so data begins at 2209.
  volume.RootDirSector = volume.sectors_per_fat * volume.num_fats + volume.PartitionStartSector + volume.reserved_sectors;
  volume.FirstDataSector = volume.RootDirSector + volume.root_entries / 16u;
  // A directory cluster remembered from an earlier mount would mean nothing on this volume.
  part.current = CurrentDirectoryState{};
  volume.BytesPerCluster = volume.sectors_per_cluster * 512u;
  if (console.VerboseMode()) console.PrintToConsole("\n[sysvolsh] Partition: %d: Type: %X\n", slot, volume.mounted_type);
  PublishMountVariables(volume, environment);

  // The guard never reaches past the slot's own last sector, whatever the boot sector claims.
  uint32_t end = part.fat.GetSectorOfCluster(volume.ClusterLimit) - 1;
  // Compared by subtraction because the sum could wrap: a slot at 0xFFFFFF00 with 0x200 sectors is
  // capped at 0xFFFFFFFF.
  uint32_t slot_last = slot_count - 1 > 0xFFFFFFFFu - slot_first ? 0xFFFFFFFFu : slot_first + slot_count - 1;
  drive.GuardWritesUpTo(end < slot_last ? end : slot_last);
  return 0;
}
