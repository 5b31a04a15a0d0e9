#include "disk/sector_io.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/error_codes.h"
#include "base/text.h"
#include "platform/file_device.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kLargestMove = 2000000000ULL;

const char* NamedSector(uint32_t sector) {
  switch (sector) {
    case 0: return "MBR";
    case 1: return "Customer Backup MBR";
    case 2: return "KSP Backup MBR";
  }
  return nullptr;
}

int SystemCodeOr(int error, int code) { return error != 0 ? error : code; }

// Whole sectors one transfer of the run carried at the file pointer. A short transfer is
// not continued: the sectors after it are redone one at a time, each with its own code.
template <typename Buffer, typename Transfer>
uint32_t CarryRun(Buffer* buffer, uint32_t count, Transfer transfer) {
  int error = 0;
  long n = transfer(buffer, static_cast<size_t>(count) * kSectorSize, &error);
  // A sector carried in part does not count: 1,300 bytes of an 8-sector run give 2, and the third
  // sector is transferred again from its start. A result of -1 gives 0.
  return n > 0 ? static_cast<uint32_t>(static_cast<size_t>(n) / kSectorSize) : 0;
}

// Tells whether the last sector still has a 32-bit number: 2 sectors from 0xFFFFFFFF do not fit.
// The count must not be zero, or the subtraction would go below the first sector.
bool RunFitsSectorNumbers(uint32_t first, uint32_t count) { return uint64_t{first} + count - 1 <= 0xFFFFFFFFull; }

}  // namespace

uint8_t* SectorArea::Reserve(size_t sectors) {
  if (sectors > sectors_ || !aligned_) {
    // The extra sector leaves room to shift the start: an address 16 bytes past a boundary moves
    // up 496, while an aligned one stays put because the outer modulo turns 512 into 0.
    storage_.reset(new uint8_t[(sectors + 1) * kSectorSize]);
    uintptr_t at = reinterpret_cast<uintptr_t>(storage_.get());
    aligned_ = storage_.get() + (kSectorSize - at % kSectorSize) % kSectorSize;
    sectors_ = sectors;
  }
  return aligned_;
}

Drive::Drive(Console& console, std::unique_ptr<SectorDevice> device, std::string name)
    : console_(console), device_(std::move(device)), name_(std::move(name)) {
  assert(device_);
}

void Drive::Stop(int code) {
  assert(code != 0);
  if (stop_code_ == 0) stop_code_ = code;
  console_.Silence();
}

bool Drive::VerifySectorBufferPointer(const uint8_t* buffer) {
  if (reinterpret_cast<uintptr_t>(buffer) % kSectorSize == 0) return stop_code_ == 0;
  console_.WriteLogLine("VerifySectorBufferPointer", "Unaligned Sector Pointer Passed To Read or Write: %p",
                        static_cast<const void*>(buffer));
  Stop(254);
  return false;
}

// The moves of SetFilePointerToSector; a failed step is reported only when `report`.
int Drive::PositionAtSector(uint32_t sector, bool report) {
  uint64_t remaining = static_cast<uint64_t>(sector) * kSectorSize;
  if (!device_->MoveFilePointer(0, true)) return 0;
  while (remaining > kLargestMove) {
    if (!device_->MoveFilePointer(static_cast<int64_t>(kLargestMove), false)) {
      if (report && console_.VerboseMode()) console_.PrintToConsole("[SetFilePointerToSector] 1, SetFilePointer Failed\n");
      return 0;
    }
    remaining -= kLargestMove;
  }
  if (remaining != 0 && !device_->MoveFilePointer(static_cast<int64_t>(remaining), false)) {
    if (report && console_.VerboseMode()) console_.PrintToConsole("[SetFilePointerToSector] 2, SetFilePointer Failed\n");
    return 0;
  }
  return 1;
}

int Drive::SetFilePointerToSector(uint32_t sector) { return PositionAtSector(sector, true); }

void Drive::LogSeekFailure(const char* tag, uint32_t sector) {
  console_.WriteLogLine(tag, "Unable To Seek To Sector: %lld. Error: %lld/%lld", static_cast<long long>(sector),
                        static_cast<long long>(DISK_ERROR_SEEKING_SECTOR),
                        static_cast<long long>(DISK_ERROR_SEEKING_SECTOR));
}

// One sector at the drive, with the log line of its failure; the buffer is verified.
int Drive::ReadOneSector(uint32_t sector, uint8_t* buffer) {
  if (!SetFilePointerToSector(sector)) {
    ++failed_reads_;
    LogSeekFailure("ReadHardDriveSector", sector);
    return DISK_ERROR_SEEKING_SECTOR;
  }
  int error = 0;
  long got = device_->Read(buffer, kSectorSize, &error);
  if (got == static_cast<long>(kSectorSize)) return 0;
  ++failed_reads_;
  int code = got == 0 ? DISK_ERROR_SEEK_BEYOND_EOF : DISK_ERROR_READING_SECTOR;
  console_.WriteLogLine("ReadHardDriveSector", "Unable To Read Sector: %lld. Error: %lld/%lld",
                        static_cast<long long>(sector), static_cast<long long>(SystemCodeOr(error, code)),
                        static_cast<long long>(code));
  return code;
}

void Drive::AnnounceNamedSector(uint32_t sector) {
  if (const char* name = NamedSector(sector))
    console_.PrintToConsole("Writing To %s, Sector %d\n", name, static_cast<int>(sector));
}

void Drive::StopBeyondPartitionEnd(uint32_t sector) {
  std::string text =
      StrFormat("ERROR - Sector %lld, Write Attempt Beyond End Of Partition.", static_cast<long long>(sector));
  console_.WriteLogLine("WriteHardDriveSector", "%s", text.c_str());
  console_.PrintToConsole("%s\n", text.c_str());
  Stop(WRITE_ATTEMPT_BEYOND_PARTITION_END);
}

// One sector to the drive once the guard has passed it, with the log line of its failure.
int Drive::WriteOneSector(uint32_t sector, const uint8_t* buffer) {
  if (!refused_reason_.empty()) {
    console_.WriteLogLine("WriteHardDriveSector", "Write To Sector %lld Refused: %s", static_cast<long long>(sector),
                          refused_reason_.c_str());
    return DISK_ERROR_WRITING_SECTOR;
  }
  if (!SetFilePointerToSector(sector)) {
    LogSeekFailure("WriteHardDriveSector", sector);
    return DISK_ERROR_SEEKING_SECTOR;
  }
  int error = 0;
  long put = device_->Write(buffer, kSectorSize, &error);
  if (put == static_cast<long>(kSectorSize)) return 0;
  console_.WriteLogLine("WriteHardDriveSector", "Unable To Write Sector: %lld. Error: %lld/%lld",
                        static_cast<long long>(sector),
                        static_cast<long long>(SystemCodeOr(error, DISK_ERROR_WRITING_SECTOR)),
                        static_cast<long long>(DISK_ERROR_WRITING_SECTOR));
  return DISK_ERROR_WRITING_SECTOR;
}

// The transfers of a run the guard has passed: one for the whole run, the sectors it did not
// carry one at a time up to the first that fails.
int Drive::WriteRun(uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done) {
  uint32_t carried = 0;
  if (count > 1 && refused_reason_.empty() && RunFitsSectorNumbers(first, count)) {
    if (!SetFilePointerToSector(first)) {
      LogSeekFailure("WriteHardDriveSector", first);
      return DISK_ERROR_SEEKING_SECTOR;
    }
    carried = CarryRun(buffer, count, [this](const uint8_t* at, size_t length, int* error) {
      return device_->Write(at, length, error);
    });
  }
  for (; carried < count; ++carried) {
    int code = WriteOneSector(first + carried, buffer + static_cast<size_t>(carried) * kSectorSize);
    if (code != 0) {
      *done = carried;
      return code;
    }
  }
  *done = count;
  return 0;
}

void Drive::Keep(uint32_t sector, const uint8_t* bytes) {
  if (known_.Store(sector, bytes) != SectorCache::kNoSector) ++forgotten_;
}

// After a write attempt of `count` sectors from `first` of which `done` went to the drive.
void Drive::KeepWritten(uint32_t first, uint32_t count, uint32_t done, const uint8_t* buffer) {
  ++writes_;
  unflushed_ = true;
  unflushed_lowest_ = std::min(unflushed_lowest_, first);
  unflushed_highest_ = std::max(unflushed_highest_, first + count - 1);
  if (done != 0) known_.Refresh(first, done, buffer);
  if (done < count) {
    known_.Forget(first + done);
    ++forgotten_;
  }
}

int Drive::ReadHardDriveSector(uint32_t sector, uint8_t* buffer) {
  if (!VerifySectorBufferPointer(buffer)) return DISK_ERROR_READING_SECTOR;
  if (const uint8_t* held = known_.Find(sector)) {
    std::memcpy(buffer, held, kSectorSize);
    return 0;
  }
  int code = ReadOneSector(sector, buffer);
  if (code == 0) Keep(sector, buffer);
  return code;
}

const uint8_t* Drive::KnownSector(uint32_t sector) const { return stop_code_ != 0 ? nullptr : known_.Find(sector); }

int Drive::WriteHardDriveSector(uint32_t sector, const uint8_t* buffer) {
  if (!VerifySectorBufferPointer(buffer)) return DISK_ERROR_WRITING_SECTOR;
  AnnounceNamedSector(sector);
  if (partition_end_ != 0 && sector > 2 && sector > partition_end_) {
    StopBeyondPartitionEnd(sector);
    return DISK_ERROR_WRITING_SECTOR;
  }
  int code = WriteOneSector(sector, buffer);
  KeepWritten(sector, 1, code == 0 ? 1 : 0, buffer);
  return code;
}

int Drive::ReadHardDriveSectors(uint32_t first, uint32_t count, uint8_t* buffer, uint32_t* done) {
  *done = 0;
  if (!VerifySectorBufferPointer(buffer)) return DISK_ERROR_READING_SECTOR;
  uint32_t carried = 0;
  if (count > 1 && RunFitsSectorNumbers(first, count)) {
    // The run is positioned as its first sector would be; a failed move is that sector's.
    if (!SetFilePointerToSector(first)) {
      ++failed_reads_;
      LogSeekFailure("ReadHardDriveSector", first);
      return DISK_ERROR_SEEKING_SECTOR;
    }
    carried = CarryRun(buffer, count, [this](uint8_t* at, size_t length, int* error) {
      return device_->Read(at, length, error);
    });
  }
  for (; carried < count; ++carried) {
    int code = ReadOneSector(first + carried, buffer + static_cast<size_t>(carried) * kSectorSize);
    if (code != 0) {
      *done = carried;
      return code;
    }
  }
  *done = count;
  return 0;
}

uint32_t Drive::ReadAheadSectors(uint32_t first, uint32_t count) {
  uint8_t* buffer = ahead_.Reserve(count);
  if (stop_code_ != 0 || count == 0 || !RunFitsSectorNumbers(first, count) || !PositionAtSector(first, false)) return 0;
  uint32_t carried = CarryRun(buffer, count, [this](uint8_t* at, size_t length, int* error) {
    return device_->Read(at, length, error);
  });
  for (uint32_t i = 0; i < carried; ++i) Keep(first + i, buffer + static_cast<size_t>(i) * kSectorSize);
  return carried;
}

int Drive::WriteHardDriveSectors(uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done) {
  *done = 0;
  if (!VerifySectorBufferPointer(buffer)) return DISK_ERROR_WRITING_SECTOR;
  if (count == 0) return 0;
  const uint64_t last = uint64_t{first} + count - 1;
  for (uint64_t s = first; s <= last && s <= 2; ++s) AnnounceNamedSector(static_cast<uint32_t>(s));
  if (partition_end_ != 0) {
    uint64_t beyond = std::max<uint64_t>({first, uint64_t{partition_end_} + 1, 3});
    if (beyond <= last) {
      StopBeyondPartitionEnd(static_cast<uint32_t>(beyond));
      return DISK_ERROR_WRITING_SECTOR;
    }
  }
  int code = WriteRun(first, count, buffer, done);
  KeepWritten(first, count, *done, buffer);
  return code;
}

int Drive::FlushHardDrive() {
  if (!unflushed_ || stop_code_ != 0) return 0;
  const uint32_t lowest = unflushed_lowest_, highest = unflushed_highest_;
  unflushed_ = false;
  unflushed_lowest_ = UINT32_MAX;
  unflushed_highest_ = 0;
  int error = 0;
  if (device_->Flush(&error)) return 0;
  console_.WriteLogLine("WriteHardDriveSector", "Unable To Flush Sectors %lld To %lld. Error: %lld/%lld",
                        static_cast<long long>(lowest), static_cast<long long>(highest),
                        static_cast<long long>(SystemCodeOr(error, DISK_ERROR_WRITING_SECTOR)),
                        static_cast<long long>(DISK_ERROR_WRITING_SECTOR));
  // What the drive holds of the run's writes is unknown now: nothing read is taken as known,
  // and nothing more is written on top of it.
  known_.Clear();
  ++forgotten_;
  RefuseFurtherWrites("The Drive Did Not Take Earlier Writes");
  return DISK_ERROR_WRITING_SECTOR;
}

uint32_t GetDriveSizeMB(const std::string& device_name) {
  uint64_t bytes = 0;
  if (!QueryDeviceSize(device_name, &bytes)) return 0;
  // Both divisions round down, so a drive just short of 4,500 units counts as 4,499 and fails the
  // test in LocateHardDrive.
  return static_cast<uint32_t>(bytes / kSectorSize / 2048);
}

std::unique_ptr<Drive> OpenHardDriveForReadWrite(Console& console, const std::string& device_name) {
  int error = 0;
  std::unique_ptr<SectorDevice> device = OpenFileDevice(device_name, &error);
  if (!device) {
    console.WriteLogLine("_OpenHardDriveForReadWrite", "Unable To Open Drive: %s, GetLastError: %ld",
                         device_name.c_str(), static_cast<long>(error));
    return nullptr;
  }
  console.WriteLogLine("_OpenHardDriveForReadWrite", "Drive Open: %s", device_name.c_str());
  return std::make_unique<Drive>(console, std::move(device), device_name);
}

namespace {

// The directly mapped drive: the environment, else the first line of ./sysvolsh.dev.
std::string MappedDrive() {
  bool defined = false;
  std::string name = platform::GetEnv("SYSVOLSH_DEVICE", &defined);
  if (name.empty()) platform::ReadFirstLine("sysvolsh.dev", &name);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

constexpr uint32_t kSearchedDisks = 10;
constexpr uint32_t kSmallestDriveMB = 4500;

// The first disk of the search that opens and measures at least kSmallestDriveMB; *disk
// receives its number.
std::unique_ptr<Drive> SearchDrives(Console& console, uint32_t* disk) {
  for (uint32_t n = 0; n < kSearchedDisks; ++n) {
    std::string name = platform::DiskDeviceName(n);
    if (name.empty()) continue;
    if (console.VerboseMode()) console.PrintUnlogged(StrFormat("Trying Device: %s\n", name.c_str()));
    std::unique_ptr<Drive> drive = OpenHardDriveForReadWrite(console, name);
    if (!drive) continue;
    uint32_t size = GetDriveSizeMB(name);
    if (console.VerboseMode())
      console.PrintUnlogged(StrFormat("%s - Drive Size = %ld", name.c_str(), static_cast<long>(size)));
    if (size >= kSmallestDriveMB) {
      *disk = n;
      return drive;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Drive> LocateHardDrive(Console& console) {
  std::string mapped = MappedDrive();
  if (!mapped.empty()) {
    if (console.VerboseMode()) console.PrintUnlogged(StrFormat("Drive C: Mapped Directly To: %s\n", mapped.c_str()));
    return OpenHardDriveForReadWrite(console, mapped);
  }
  uint32_t disk = 0;
  std::unique_ptr<Drive> drive;
  if (platform::SystemDiskNumber(&disk)) {
    // The system's own disk is taken as it is: no size test, and no search when it fails.
    const std::string name = platform::DiskDeviceName(disk);
    if (console.VerboseMode()) console.PrintUnlogged(StrFormat("Drive C: Mapped Directly To: %s\n", name.c_str()));
    drive = OpenHardDriveForReadWrite(console, name);
  } else {
    drive = SearchDrives(console, &disk);
  }
  // Partition 1 is the first partition of the disk as the system numbers them.
  if (drive && platform::NtMajorVersion() >= 6) platform::DismountUtilityPartition(disk, 1);
  return drive;
}
