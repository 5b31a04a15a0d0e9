// The physical drive and sector I/O: the drive handle, the pool of aligned sector buffers,
// positioning, reads and writes of one sector or of a run of consecutive sectors with
// uniform codes, and the write guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "disk/sector_device.h"

constexpr unsigned kSectorSize = 512;

// The one open drive of the run; null until LocateHardDrive succeeds. The handle owns its
// device: CloseHardDrive releases it.
using DriveHandle = SectorDevice*;
extern DriveHandle HardDrive;
// Path of the opened drive, shown as "Device:    %s".
extern std::string DeviceName;
// Last sector a write may reach; 0 (no guard) until a partition is mounted.
extern uint32_t PartitionEndSector;

// Pool buffer 0..10 (512 bytes, 512-aligned, zero-filled at the first call); null above 10.
uint8_t* GetSectorBuffer(unsigned index);
// Ends the process with 254 when the buffer is not 512-aligned.
void VerifySectorBufferPointer(const uint8_t* buffer);

// A 512-aligned heap area of whole sectors for run transfers. It grows on demand and keeps
// its storage, so repeated transfers allocate nothing.
class SectorArea {
 public:
  // At least `sectors` x 512 bytes, not cleared; earlier contents are lost when it grows.
  uint8_t* Reserve(size_t sectors);

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* aligned_ = nullptr;
  size_t sectors_ = 0;
};

// 1 on success, 0 on failure.
int SetFilePointerToSector(DriveHandle handle, uint32_t sector);
// 0, DISK_ERROR_READING_SECTOR, DISK_ERROR_SEEKING_SECTOR or DISK_ERROR_SEEK_BEYOND_EOF.
int ReadHardDriveSector(DriveHandle handle, uint32_t sector, uint8_t* buffer);
// 0, DISK_ERROR_WRITING_SECTOR or DISK_ERROR_SEEKING_SECTOR; a write beyond
// PartitionEndSector ends the process with WRITE_ATTEMPT_BEYOND_PARTITION_END.
int WriteHardDriveSector(DriveHandle handle, uint32_t sector, const uint8_t* buffer);

// A run of `count` consecutive sectors from `first` in one transfer; the buffer holds
// count x 512 bytes and is 512-aligned. When the transfer does not complete, the sectors it
// did not carry are redone one at a time, as the one-sector calls would do them, up to the
// first that fails: that sector gets its own log line and its code is returned. *done
// receives the sectors carried before it (count on success), so a caller that goes on past
// a failing sector starts a new run at first + *done + 1.
int ReadHardDriveSectors(DriveHandle handle, uint32_t first, uint32_t count, uint8_t* buffer, uint32_t* done);
// Sectors that ReadHardDriveSector or ReadAheadSectors read stay known for the run (see
// disk/sector_cache.h): a later ReadHardDriveSector of one is answered from memory, after the
// same alignment check and with the same result, and every write keeps them current. A write
// that fails makes its sector unknown again, so the next read goes to the drive. Runs read by
// ReadHardDriveSectors (the FAT copies, file data) always come from the drive.
// The sector as the run knows it, or null; valid until the next transfer.
const uint8_t* KnownSector(DriveHandle handle, uint32_t sector);

// Told of every change to what the run knows of the drive: `count` sectors from `first` now
// hold `bytes` (the run wrote them), or their content is unknown (bytes null: a failed
// write). A count of 0 means every sector: the drive was closed, and a drive opened later may
// get the same handle. A transfer through another handle is no change of the first drive:
// an observer that keeps what it derived from sectors compares the handle itself.
using SectorChangeObserver = void (*)(uint32_t first, uint32_t count, const uint8_t* bytes);
void ObserveSectorChanges(SectorChangeObserver observer);
// Told when a sector read earlier is no longer known (it made room for another): the drive
// still holds those bytes, but the next read of it goes to the drive again.
using SectorForgottenObserver = void (*)(uint32_t sector);
void ObserveForgottenSectors(SectorForgottenObserver observer);

// Reads ahead for a caller that will consume the sectors one at a time: one transfer of the
// run with no log line, no message and no redo, whose sectors become known. Returns the whole
// sectors carried from `first`; the caller reads any sector after them with
// ReadHardDriveSector when it needs it, which then reports that sector's failure as always.
uint32_t ReadAheadSectors(DriveHandle handle, uint32_t first, uint32_t count);
// The guard is checked for every sector of the run before any byte of it is written: a run
// that reaches beyond PartitionEndSector ends the process with 762, naming the first sector
// beyond, and nothing of the run is written.
int WriteHardDriveSectors(DriveHandle handle, uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done);

// The system may take a write and store it later, or fail to: waits until the drive holds
// every sector written since the last flush. 0, or DISK_ERROR_WRITING_SECTOR with a log line
// naming the range of those sectors; after a failure nothing read is taken as known and
// every later write is refused (RefuseFurtherWrites).
int FlushHardDrive(DriveHandle handle);

// After a failed reload of the FAT copies the tables in memory cannot be trusted: every
// later write fails with DISK_ERROR_WRITING_SECTOR and a log line naming the reason.
void RefuseFurtherWrites(const std::string& reason);
bool WritesRefused();

// Opens the drive named by SYSVOLSH_DEVICE or ./sysvolsh.dev, else the first system disk
// of at least 4,500 units of 2,048 sectors. Null when none opens.
DriveHandle LocateHardDrive();
// Size in units of 2,048 sectors; 0 when the device cannot be opened or queried.
uint32_t GetDriveSizeMB(const std::string& device_name);
// Opens for transfers and logs the attempt; null on failure.
DriveHandle _OpenHardDriveForReadWrite(const std::string& device_name);
void CloseHardDrive(DriveHandle& handle);

// Returns the layer to its start state (tests run several mounts in one process).
void ResetSectorLayer();
