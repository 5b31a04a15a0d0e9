#include "disk/sector_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/sector_cache.h"
#include "platform/file_device.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/error_codes.h"

DriveHandle HardDrive = nullptr;
std::string DeviceName;
uint32_t PartitionEndSector = 0;

namespace {

constexpr unsigned kPoolBuffers = 11;
alignas(kSectorSize) uint8_t pool[kPoolBuffers][kSectorSize];
bool pool_cleared = false;

std::string refused_reason;

// 4 MiB: the largest root area (4,095 sectors) and directories of tens of thousands of entries.
constexpr uint32_t kKnownSectors = 8192;
SectorCache known(kKnownSectors);
DriveHandle known_drive = nullptr;  // the drive whose sectors `known` holds
SectorChangeObserver observer = nullptr;
SectorForgottenObserver forgotten_observer = nullptr;

// Sectors written since the last flush, lowest and highest, of one drive.
struct Unflushed {
  DriveHandle drive = nullptr;
  uint32_t lowest = UINT32_MAX, highest = 0;
};
Unflushed unflushed;

void Tell(uint32_t first, uint32_t count, const uint8_t* bytes) {
  if (observer) observer(first, count, bytes);
}

void Keep(SectorCache& cache, uint32_t sector, const uint8_t* bytes) {
  const uint32_t let_go = cache.Store(sector, bytes);
  if (let_go != SectorCache::kNoSector && forgotten_observer) forgotten_observer(let_go);
}

// The drive is closed: nothing of it is known any more, and a drive opened later may get the
// same handle.
void ForgetAllSectors() {
  known.Clear();
  known_drive = nullptr;
  Tell(0, 0, nullptr);
}

// What is known of sectors belongs to one drive; another handle starts afresh (those who keep
// what they derived from sectors tell the drives apart themselves).
SectorCache& KnownSectorsOf(DriveHandle handle) {
  if (handle != known_drive) {
    known.Clear();
    known_drive = handle;
  }
  return known;
}

// After a write attempt of `count` sectors from `first` of which `done` went to the drive.
void KeepWritten(DriveHandle handle, uint32_t first, uint32_t count, uint32_t done, const uint8_t* buffer) {
  unflushed.drive = handle;
  unflushed.lowest = std::min(unflushed.lowest, first);
  unflushed.highest = std::max(unflushed.highest, first + count - 1);
  SectorCache& cache = KnownSectorsOf(handle);
  if (done != 0) {
    cache.Refresh(first, done, buffer);
    Tell(first, done, buffer);
  }
  if (done < count) {
    cache.Forget(first + done);
    Tell(first + done, 1, nullptr);
  }
}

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

}  // namespace

uint8_t* GetSectorBuffer(unsigned index) {
  if (index >= kPoolBuffers) return nullptr;
  if (!pool_cleared) {
    std::memset(pool, 0, sizeof pool);
    pool_cleared = true;
  }
  return pool[index];
}

uint8_t* SectorArea::Reserve(size_t sectors) {
  if (sectors > sectors_ || !aligned_) {
    storage_.reset(new uint8_t[(sectors + 1) * kSectorSize]);
    uintptr_t at = reinterpret_cast<uintptr_t>(storage_.get());
    aligned_ = storage_.get() + (kSectorSize - at % kSectorSize) % kSectorSize;
    sectors_ = sectors;
  }
  return aligned_;
}

void VerifySectorBufferPointer(const uint8_t* buffer) {
  if (reinterpret_cast<uintptr_t>(buffer) % kSectorSize == 0) return;
  WriteLogLine("VerifySectorBufferPointer", "Unaligned Sector Pointer Passed To Read or Write: %p",
               static_cast<const void*>(buffer));
  platform::ExitProcess(254);
}

namespace {

// The moves of SetFilePointerToSector; a failed step is reported only when `report`.
int PositionAtSector(DriveHandle handle, uint32_t sector, bool report) {
  uint64_t remaining = static_cast<uint64_t>(sector) * kSectorSize;
  if (!handle || !handle->MoveFilePointer(0, true)) return 0;
  while (remaining > kLargestMove) {
    if (!handle->MoveFilePointer(static_cast<int64_t>(kLargestMove), false)) {
      if (report && VerboseMode()) PrintToConsole("[SetFilePointerToSector] 1, SetFilePointer Failed\n");
      return 0;
    }
    remaining -= kLargestMove;
  }
  if (remaining != 0 && !handle->MoveFilePointer(static_cast<int64_t>(remaining), false)) {
    if (report && VerboseMode()) PrintToConsole("[SetFilePointerToSector] 2, SetFilePointer Failed\n");
    return 0;
  }
  return 1;
}

}  // namespace

int SetFilePointerToSector(DriveHandle handle, uint32_t sector) { return PositionAtSector(handle, sector, true); }

namespace {

void LogSeekFailure(const char* tag, uint32_t sector) {
  WriteLogLine(tag, "Unable To Seek To Sector: %ld. Error: %ld/%ld", static_cast<long>(sector),
               static_cast<long>(DISK_ERROR_SEEKING_SECTOR), static_cast<long>(DISK_ERROR_SEEKING_SECTOR));
}

// One sector at the drive, with the log line of its failure; the buffer is verified.
int ReadOneSector(DriveHandle handle, uint32_t sector, uint8_t* buffer) {
  if (!SetFilePointerToSector(handle, sector)) {
    LogSeekFailure("ReadHardDriveSector", sector);
    return DISK_ERROR_SEEKING_SECTOR;
  }
  int error = 0;
  long got = handle->Read(buffer, kSectorSize, &error);
  if (got == static_cast<long>(kSectorSize)) return 0;
  int code = got == 0 ? DISK_ERROR_SEEK_BEYOND_EOF : DISK_ERROR_READING_SECTOR;
  WriteLogLine("ReadHardDriveSector", "Unable To Read Sector: %ld. Error: %ld/%ld", static_cast<long>(sector),
               static_cast<long>(SystemCodeOr(error, code)), static_cast<long>(code));
  return code;
}

void AnnounceNamedSector(uint32_t sector) {
  if (const char* name = NamedSector(sector)) PrintToConsole("Writing To %s, Sector %d\n", name, static_cast<int>(sector));
}

[[noreturn]] void StopBeyondPartitionEnd(uint32_t sector) {
  std::string text = StrFormat("ERROR - Sector %ld, Write Attempt Beyond End Of Partition.", static_cast<long>(sector));
  WriteLogLine("WriteHardDriveSector", "%s", text.c_str());
  PrintToConsole("%s\n", text.c_str());
  platform::ExitProcess(WRITE_ATTEMPT_BEYOND_PARTITION_END);
}

// One sector to the drive once the guard has passed it, with the log line of its failure.
int WriteOneSector(DriveHandle handle, uint32_t sector, const uint8_t* buffer) {
  if (!refused_reason.empty()) {
    WriteLogLine("WriteHardDriveSector", "Write To Sector %ld Refused: %s", static_cast<long>(sector),
                 refused_reason.c_str());
    return DISK_ERROR_WRITING_SECTOR;
  }
  if (!SetFilePointerToSector(handle, sector)) {
    LogSeekFailure("WriteHardDriveSector", sector);
    return DISK_ERROR_SEEKING_SECTOR;
  }
  int error = 0;
  long put = handle->Write(buffer, kSectorSize, &error);
  if (put == static_cast<long>(kSectorSize)) return 0;
  WriteLogLine("WriteHardDriveSector", "Unable To Write Sector: %ld. Error: %ld/%ld", static_cast<long>(sector),
               static_cast<long>(SystemCodeOr(error, DISK_ERROR_WRITING_SECTOR)),
               static_cast<long>(DISK_ERROR_WRITING_SECTOR));
  return DISK_ERROR_WRITING_SECTOR;
}

// Whole sectors one transfer of the run carried at the file pointer. A short transfer is
// not continued: the sectors after it are redone one at a time, each with its own code.
template <typename Buffer, typename Transfer>
uint32_t CarryRun(Buffer* buffer, uint32_t count, Transfer transfer) {
  int error = 0;
  long n = transfer(buffer, static_cast<size_t>(count) * kSectorSize, &error);
  return n > 0 ? static_cast<uint32_t>(static_cast<size_t>(n) / kSectorSize) : 0;
}

bool RunFitsSectorNumbers(uint32_t first, uint32_t count) { return uint64_t{first} + count - 1 <= 0xFFFFFFFFull; }

// The transfers of a run the guard has passed: one for the whole run, the sectors it did not
// carry one at a time up to the first that fails.
int WriteRun(DriveHandle handle, uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done) {
  uint32_t carried = 0;
  if (count > 1 && refused_reason.empty() && RunFitsSectorNumbers(first, count)) {
    if (!SetFilePointerToSector(handle, first)) {
      LogSeekFailure("WriteHardDriveSector", first);
      return DISK_ERROR_SEEKING_SECTOR;
    }
    carried = CarryRun(buffer, count, [handle](const uint8_t* at, size_t length, int* error) {
      return handle->Write(at, length, error);
    });
  }
  for (; carried < count; ++carried) {
    int code = WriteOneSector(handle, first + carried, buffer + static_cast<size_t>(carried) * kSectorSize);
    if (code != 0) {
      *done = carried;
      return code;
    }
  }
  *done = count;
  return 0;
}

}  // namespace

int ReadHardDriveSector(DriveHandle handle, uint32_t sector, uint8_t* buffer) {
  VerifySectorBufferPointer(buffer);
  SectorCache& cache = KnownSectorsOf(handle);
  if (const uint8_t* held = cache.Find(sector)) {
    std::memcpy(buffer, held, kSectorSize);
    return 0;
  }
  int code = ReadOneSector(handle, sector, buffer);
  if (code == 0) Keep(cache, sector, buffer);
  return code;
}

const uint8_t* KnownSector(DriveHandle handle, uint32_t sector) { return KnownSectorsOf(handle).Find(sector); }

void ObserveSectorChanges(SectorChangeObserver o) { observer = o; }
void ObserveForgottenSectors(SectorForgottenObserver o) { forgotten_observer = o; }

int WriteHardDriveSector(DriveHandle handle, uint32_t sector, const uint8_t* buffer) {
  VerifySectorBufferPointer(buffer);
  AnnounceNamedSector(sector);
  if (PartitionEndSector != 0 && sector > 2 && sector > PartitionEndSector) StopBeyondPartitionEnd(sector);
  int code = WriteOneSector(handle, sector, buffer);
  KeepWritten(handle, sector, 1, code == 0 ? 1 : 0, buffer);
  return code;
}

int ReadHardDriveSectors(DriveHandle handle, uint32_t first, uint32_t count, uint8_t* buffer, uint32_t* done) {
  VerifySectorBufferPointer(buffer);
  *done = 0;
  uint32_t carried = 0;
  if (count > 1 && RunFitsSectorNumbers(first, count)) {
    // The run is positioned as its first sector would be; a failed move is that sector's.
    if (!SetFilePointerToSector(handle, first)) {
      LogSeekFailure("ReadHardDriveSector", first);
      return DISK_ERROR_SEEKING_SECTOR;
    }
    carried = CarryRun(buffer, count, [handle](uint8_t* at, size_t length, int* error) {
      return handle->Read(at, length, error);
    });
  }
  for (; carried < count; ++carried) {
    int code = ReadOneSector(handle, first + carried, buffer + static_cast<size_t>(carried) * kSectorSize);
    if (code != 0) {
      *done = carried;
      return code;
    }
  }
  *done = count;
  return 0;
}

uint32_t ReadAheadSectors(DriveHandle handle, uint32_t first, uint32_t count) {
  static SectorArea area;
  uint8_t* buffer = area.Reserve(count);
  if (count == 0 || !RunFitsSectorNumbers(first, count) || !PositionAtSector(handle, first, false)) return 0;
  uint32_t carried = CarryRun(buffer, count, [handle](uint8_t* at, size_t length, int* error) {
    return handle->Read(at, length, error);
  });
  SectorCache& cache = KnownSectorsOf(handle);
  for (uint32_t i = 0; i < carried; ++i) Keep(cache, first + i, buffer + static_cast<size_t>(i) * kSectorSize);
  return carried;
}

int WriteHardDriveSectors(DriveHandle handle, uint32_t first, uint32_t count, const uint8_t* buffer, uint32_t* done) {
  VerifySectorBufferPointer(buffer);
  *done = 0;
  if (count == 0) return 0;
  const uint64_t last = uint64_t{first} + count - 1;
  for (uint64_t s = first; s <= last && s <= 2; ++s) AnnounceNamedSector(static_cast<uint32_t>(s));
  if (PartitionEndSector != 0) {
    uint64_t beyond = std::max<uint64_t>({first, uint64_t{PartitionEndSector} + 1, 3});
    if (beyond <= last) StopBeyondPartitionEnd(static_cast<uint32_t>(beyond));
  }
  int code = WriteRun(handle, first, count, buffer, done);
  KeepWritten(handle, first, count, *done, buffer);
  return code;
}

int FlushHardDrive(DriveHandle handle) {
  if (!handle || unflushed.drive != handle) return 0;
  const Unflushed written = unflushed;
  unflushed = Unflushed{};
  int error = 0;
  if (handle->Flush(&error)) return 0;
  WriteLogLine("WriteHardDriveSector", "Unable To Flush Sectors %ld To %ld. Error: %ld/%ld", static_cast<long>(written.lowest),
               static_cast<long>(written.highest), static_cast<long>(SystemCodeOr(error, DISK_ERROR_WRITING_SECTOR)),
               static_cast<long>(DISK_ERROR_WRITING_SECTOR));
  // What the drive holds of the run's writes is unknown now: nothing read is taken as known,
  // and nothing more is written on top of it.
  ForgetAllSectors();
  RefuseFurtherWrites("The Drive Did Not Take Earlier Writes");
  return DISK_ERROR_WRITING_SECTOR;
}

void RefuseFurtherWrites(const std::string& reason) { refused_reason = reason; }
bool WritesRefused() { return !refused_reason.empty(); }

uint32_t GetDriveSizeMB(const std::string& device_name) {
  uint64_t bytes = 0;
  if (!QueryDeviceSize(device_name, &bytes)) return 0;
  return static_cast<uint32_t>(bytes / kSectorSize / 2048);
}

DriveHandle _OpenHardDriveForReadWrite(const std::string& device_name) {
  int error = 0;
  std::unique_ptr<SectorDevice> device = OpenFileDevice(device_name, &error);
  if (!device) {
    WriteLogLine("_OpenHardDriveForReadWrite", "Unable To Open Drive: %s, GetLastError: %ld", device_name.c_str(),
                 static_cast<long>(error));
    return nullptr;
  }
  WriteLogLine("_OpenHardDriveForReadWrite", "Drive Open: %s", device_name.c_str());
  return device.release();
}

namespace {

bool ExcludedFromSearch(const std::string& name) {
  static const char* const kPrefixes[] = {"loop", "ram", "zram", "sr", "fd", "md", "dm-"};
  for (const char* p : kPrefixes) {
    if (name.rfind(p, 0) == 0) return true;
  }
  return false;
}

// The directly mapped drive: the environment, else the first line of ./sysvolsh.dev.
std::string MappedDrive() {
  bool defined = false;
  std::string name = platform::GetEnv("SYSVOLSH_DEVICE", &defined);
  if (name.empty()) platform::ReadFirstLine("sysvolsh.dev", &name);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

}  // namespace

DriveHandle LocateHardDrive() {
  std::string mapped = MappedDrive();
  if (!mapped.empty()) {
    DeviceName = mapped;
    if (VerboseMode()) platform::WriteStdout(StrFormat("Drive C: Mapped Directly To: %s\n", mapped.c_str()));
    return _OpenHardDriveForReadWrite(mapped);
  }
  bool defined = false;
  std::string root = platform::GetEnv("SYSVOLSH_SYSROOT", &defined);
  std::vector<std::string> disks;
  platform::ListDirectory(root + "/sys/block", &disks);
  disks.erase(std::remove_if(disks.begin(), disks.end(), ExcludedFromSearch), disks.end());
  std::sort(disks.begin(), disks.end());
  for (size_t n = 0; n < 10 && n < disks.size(); ++n) {
    std::string name = root + "/dev/" + disks[n];
    if (VerboseMode()) platform::WriteStdout(StrFormat("Trying Device: %s\n", name.c_str()));
    DriveHandle handle = _OpenHardDriveForReadWrite(name);
    if (!handle) continue;
    uint32_t size = GetDriveSizeMB(name);
    if (VerboseMode()) platform::WriteStdout(StrFormat("%s - Drive Size = %ld", name.c_str(), static_cast<long>(size)));
    if (size >= 4500) {
      DeviceName = name;
      return handle;
    }
    CloseHardDrive(handle);
  }
  return nullptr;
}

void CloseHardDrive(DriveHandle& handle) {
  if (handle == known_drive) ForgetAllSectors();
  if (handle == unflushed.drive) unflushed = Unflushed{};
  delete handle;
  handle = nullptr;
}

void ResetSectorLayer() {
  CloseHardDrive(HardDrive);
  ForgetAllSectors();
  unflushed = Unflushed{};
  DeviceName.clear();
  PartitionEndSector = 0;
  refused_reason.clear();
}
