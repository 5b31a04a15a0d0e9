// Program entry: switches, single instance, the mount of one partition slot, the hand-off
// to the shell and the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// MBR offsets of the five slots as the program numbers them (slot 0 is the virtual slot)
// and of the marker that makes slot 0 count.
constexpr unsigned kSlotOffset = 0x1AE;
constexpr unsigned kSlotSize = 16;
constexpr unsigned kVirtualMarkerOffset = 0x1A3;
constexpr char kVirtualMarker[] = "VornVirtual";  // 11 bytes, no terminator on disk

// Boot sector field offsets.
enum BootField : unsigned {
  BS_JUMP = 0x00, BS_OEM_NAME = 0x03, BS_BYTES_PER_SECTOR = 0x0B, BS_SECTORS_PER_CLUSTER = 0x0D,
  BS_RESERVED_SECTORS = 0x0E, BS_NUM_FATS = 0x10, BS_ROOT_ENTRIES = 0x11, BS_TOTAL_SECTORS_16 = 0x13,
  BS_MEDIA = 0x15, BS_SECTORS_PER_FAT = 0x16, BS_SECTORS_PER_TRACK = 0x18, BS_NUM_HEADS = 0x1A,
  BS_HIDDEN_SECTORS = 0x1C, BS_TOTAL_SECTORS_32 = 0x20, BS_DRIVE_NUMBER = 0x24, BS_EXT_SIGNATURE = 0x26,
  BS_VOLUME_ID = 0x27, BS_VOLUME_LABEL = 0x2B, BS_FS_TYPE = 0x36, BS_SIGNATURE = 0x1FE,
};

// The result of a mount, read by the engine and the commands.
struct MountedVolume {
  int mounted_slot = -1;  // 0..4, -1 when nothing is mounted
  uint8_t mounted_type = 0;
  uint8_t* mbr = nullptr;   // pool buffer 0, kept for the run
  uint8_t* boot = nullptr;  // pool buffer 1, kept for the run
  uint32_t PartitionStartSector = 0;
  std::vector<uint16_t> FAT1, FAT2;  // sectors per FAT x 256 entries each
  uint32_t ClusterLimit = 0;         // data clusters + 2
  uint32_t RootDirSector = 0;
  uint32_t FirstDataSector = 0;
  uint32_t BytesPerCluster = 0;
  // Boot sector fields the engine uses, decoded once.
  uint16_t reserved_sectors = 0;
  uint16_t sectors_per_fat = 0;
  uint16_t root_entries = 0;
  uint8_t sectors_per_cluster = 0;
  uint8_t num_fats = 0;
};
extern MountedVolume Volume;

// Mount request from the switch: a slot (-1 = search by type) and a type.
struct MountRequest {
  int slot = 0;
  uint8_t type = 0;
  bool mbr_only = false;
};

// The exit code of a run that another one keeps out: a second instance, or a drive that
// another process is using.
constexpr int kAnotherInstance = 101;
constexpr int kDriveInUse = kAnotherInstance;

// Opens the drive, reads the MBR, chooses the slot, validates the boot sector, loads and
// compares the FAT copies and publishes the mount variables. 0, or the failure's exit code
// with its text printed (kDriveInUse when another process is using the drive). With
// mbr_only it shows the MBR table and closes the drive.
int MountPartition(const MountRequest& request, bool quiet);

// The whole program: switches to exit code.
int SysvolshMain(int argc, char** argv, char** envp);

// The version banner of VER and the usage text.
void PrintVersionBanner();
