// The physical drive and sector I/O: the drive of the run with its device, the sectors it
// knows, the write guard and the immediate stops; positioning, reads and writes of one
// sector or of a run of consecutive sectors with uniform codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/console.h"
#include "disk/sector_cache.h"
#include "platform/sector_device.h"

constexpr unsigned kSectorSize = 512;

// One sector of a caller's own, on a 512-byte boundary as the raw device wants it.
struct SectorBuffer {
  alignas(kSectorSize) std::array<uint8_t, kSectorSize> bytes{};
  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
};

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

// The one open drive of a run. Sectors that ReadHardDriveSector or ReadAheadSectors read stay
// known for the run (see disk/sector_cache.h): a later ReadHardDriveSector of one is answered
// from memory, after the same alignment check and with the same result, and every write keeps
// them current. A write that fails makes its sector unknown again, so the next read goes to
// the drive. Runs read by ReadHardDriveSectors (the FAT copies, file data) always come from
// the drive.
//
// The immediate stops (an unaligned buffer 254, a write beyond the partition's end 762, and
// the FAT engine's invalid cluster 763) are a result, not an exit: Stop records the code and
// silences the console, every later transfer fails without a word, and the program's entry
// ends the run with the code, skipping the end-of-run steps.
class Drive {
 public:
  Drive(Console& console, std::unique_ptr<SectorDevice> device, std::string name);
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  Console& console() { return console_; }
  SectorDevice& device() { return *device_; }
  // Path of the opened drive, shown as "Device:    %s".
  const std::string& DeviceName() const { return name_; }

  // Last sector a write may reach; 0 (no guard) until a partition is mounted.
  uint32_t PartitionEndSector() const { return partition_end_; }
  void GuardWritesUpTo(uint32_t last) { partition_end_ = last; }

  // 0, or the code of the immediate stop that ended the run's work.
  int StopCode() const { return stop_code_; }
  // The stop's text has been written; from here the run is silent.
  void Stop(int code);

  // After a failed reload of the FAT copies the tables in memory cannot be trusted: every
  // later write fails with DISK_ERROR_WRITING_SECTOR and a log line naming the reason.
  void RefuseFurtherWrites(const std::string& reason) { refused_reason_ = reason; }
  bool WritesRefused() const { return !refused_reason_.empty(); }

  // How many times a known sector has been let go (to make room, after a failed write, after
  // a failed flush): what someone derived from known sectors holds while this stays the same.
  uint64_t ForgottenCount() const { return forgotten_; }
  // Moves with every write and every sector let go: a copy of a known sector taken at one
  // value still holds while it stays the same.
  uint64_t Generation() const { return writes_ + forgotten_; }
  // How many reads have failed with their log line: a caller that reads less than another
  // would says the same only while none has.
  uint64_t FailedReads() const { return failed_reads_; }

  // False, after its log line, when the buffer is not 512-aligned: the run stops with 254.
  bool VerifySectorBufferPointer(const uint8_t* buffer);
  // 1 on success, 0 on failure.
  int SetFilePointerToSector(uint32_t sector);
  // 0, DISK_ERROR_READING_SECTOR, DISK_ERROR_SEEKING_SECTOR or DISK_ERROR_SEEK_BEYOND_EOF.
  int ReadHardDriveSector(uint32_t sector, uint8_t* buffer);
  // 0, DISK_ERROR_WRITING_SECTOR or DISK_ERROR_SEEKING_SECTOR; a write beyond
  // PartitionEndSector stops the run with WRITE_ATTEMPT_BEYOND_PARTITION_END (and fails).
  int WriteHardDriveSector(uint32_t sector, const uint8_t* buffer);

  // A run of `count` consecutive sectors from `first` in one transfer; the buffer holds
  // count x 512 bytes and is 512-aligned. When the transfer does not complete, the sectors
  // it did not carry are redone one at a time, as the one-sector calls would do them, up to
  // the first that fails: that sector gets its own log line and its code is returned. *done
  // receives the sectors carried before it (count on success), so a caller that goes on past
  // a failing sector starts a new run at first + *done + 1.
  int ReadHardDriveSectors(uint32_t first, uint32_t count, uint8_t* buffer, uint32_t* done);
  // The guard is checked for every sector of the run before any byte of it is written: a
  // run that reaches beyond PartitionEndSector stops the run with 762, naming the first
  // sector beyond, and nothing of the run is written.
  int WriteHardDriveSectors(uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done);

  // The sector as the run knows it, or null; valid until the next transfer.
  const uint8_t* KnownSector(uint32_t sector) const;
  // Reads ahead for a caller that will consume the sectors one at a time: one transfer of
  // the run with no log line, no message and no redo, whose sectors become known. Returns
  // the whole sectors carried from `first`; the caller reads any sector after them with
  // ReadHardDriveSector when it needs it, which then reports that sector's failure as always.
  uint32_t ReadAheadSectors(uint32_t first, uint32_t count);

  // The system may take a write and store it later, or fail to: waits until the drive holds
  // every sector written since the last flush. 0, or DISK_ERROR_WRITING_SECTOR with a log
  // line naming the range of those sectors; after a failure nothing read is taken as known
  // and every later write is refused.
  int FlushHardDrive();

 private:
  int PositionAtSector(uint32_t sector, bool report);
  int ReadOneSector(uint32_t sector, uint8_t* buffer);
  int WriteOneSector(uint32_t sector, const uint8_t* buffer);
  int WriteRun(uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done);
  void StopBeyondPartitionEnd(uint32_t sector);
  void Keep(uint32_t sector, const uint8_t* bytes);
  void KeepWritten(uint32_t first, uint32_t count, uint32_t done, const uint8_t* buffer);
  void AnnounceNamedSector(uint32_t sector);
  void LogSeekFailure(const char* tag, uint32_t sector);

  Console& console_;
  std::unique_ptr<SectorDevice> device_;
  std::string name_;
  uint32_t partition_end_ = 0;
  std::string refused_reason_;
  int stop_code_ = 0;
  // 4 MiB: the largest root area (4,095 sectors) and directories of tens of thousands of
  // entries.
  SectorCache known_{8192};
  uint64_t forgotten_ = 0;
  uint64_t failed_reads_ = 0;
  uint64_t writes_ = 0;
  // Sectors written since the last flush, lowest and highest.
  bool unflushed_ = false;
  uint32_t unflushed_lowest_ = UINT32_MAX, unflushed_highest_ = 0;
  SectorArea ahead_;
};

// Opens the drive named by SYSVOLSH_DEVICE or ./sysvolsh.dev, else the system's own disk
// where the system can tell it (Windows: the disk of drive C:), else the first disk of the
// search that measures at least 4,500 units of 2,048 sectors. Null when none opens. On
// Windows Vista and later the first partition's volume of a disk found so is dismounted.
std::unique_ptr<Drive> LocateHardDrive(Console& console);
// Size in units of 2,048 sectors; 0 when the device cannot be opened or queried.
uint32_t GetDriveSizeMB(const std::string& device_name);
// Opens for transfers and logs the attempt; null on failure.
std::unique_ptr<Drive> OpenHardDriveForReadWrite(Console& console, const std::string& device_name);
