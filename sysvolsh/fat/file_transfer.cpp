#include "fat/file_transfer.h"

#include <cstring>
#include <vector>

#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/error_codes.h"

namespace {

struct PartitionPath {
  std::string directory;  // up to and including the last "\" or ":"; "" = current directory
  std::string name;       // at most 12 characters
};

PartitionPath SplitPartitionPath(const std::string& path) {
  size_t cut = path.find_last_of("\\:");
  if (cut == std::string::npos) return {std::string(), path.substr(0, 12)};
  return {path.substr(0, cut + 1), path.substr(cut + 1, 12)};
}

bool ResolvePartitionDirectory(const std::string& directory, uint16_t* cluster) {
  if (directory.empty()) {
    *cluster = CurrentDirectory.cluster;
    return true;
  }
  return ResolveDirectoryPath(directory, cluster);
}

// Full-length transfers at an offset of a local file; false on failure or an early end of
// the file (*error 0 then).
bool ReadFully(int fd, uint64_t offset, uint8_t* buffer, size_t length, int* error) {
  *error = 0;
  size_t done = 0;
  while (done < length) {
    long n = platform::ReadAt(fd, offset + done, buffer + done, length - done, error);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, uint64_t offset, const uint8_t* buffer, size_t length, int* error) {
  *error = 0;
  size_t done = 0;
  while (done < length) {
    long n = platform::WriteAt(fd, offset + done, buffer + done, length - done, error);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// Sector by sector from the chain into the open local file, up to the entry's size.
int CopyChainToLocal(uint16_t first_cluster, uint32_t size, int fd, const std::string& local_path,
                     std::string& message) {
  uint8_t* buffer = GetSectorBuffer(5);
  const uint32_t whole_sectors = size / kSectorSize;
  const uint32_t rest = size % kSectorSize;
  int result = 0;
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(first_cluster, &sector);
  for (uint32_t k = 1; sector != 0; ++k, sector = NextSector(*walk)) {
    bool whole = k <= whole_sectors;
    if (!whole && rest == 0) break;
    // A sector that was not read must never reach the file as if it were data.
    if (ReadHardDriveSector(HardDrive, sector, buffer) != 0) {
      message = StrFormat("Unable To Read/Load Hard Drive Sector: %ld", static_cast<long>(sector));
      return DISK_ERROR_READING_SECTOR;
    }
    int error = 0;
    uint64_t offset = static_cast<uint64_t>(k - 1) * kSectorSize;
    if (!WriteFully(fd, offset, buffer, whole ? kSectorSize : rest, &error)) {
      message = whole ? StrFormat("[_CopyFileFromFAT16ToLocalHD,1]File Write Error (errno=%d): %s, Sector: %ld", error,
                                  local_path.c_str(), static_cast<long>(sector))
                      : StrFormat("[_CopyFileFromFAT16ToLocalHD,2]File Write Error (errno=%d): %s", error,
                                  local_path.c_str());
      result = DISK_ERROR_WRITING_FILE;
    }
    if (!whole) break;
  }
  if (walk->cut && result == 0) {
    message = StrFormat("Cluster Chain Loops, Local File Incomplete: %s", local_path.c_str());
    result = FAT_LINKAGE_ERROR;
  }
  return result;
}

// The cluster writer's traces go to standard output only, and are formatted only when shown.
template <typename... Args>
void VerboseOut(const char* format, Args... args) {
  if (VerboseMode()) platform::WriteStdout(StrFormat(format, args...));
}

}  // namespace

int _CopyFileFromFAT16ToLocalHD(const std::string& partition_path, const std::string& local_path, std::string& message,
                                uint32_t* size) {
  message.clear();
  if (size) *size = 0;
  PartitionPath parts = SplitPartitionPath(partition_path);
  uint16_t directory = 0;
  if (!ResolvePartitionDirectory(parts.directory, &directory)) {
    message = StrFormat("Unable To Locate Source Directory: %s", parts.directory.c_str());
    return DISK_ERROR_LOCATING_DIR;
  }
  DirEntry entry;
  uint16_t first = FindFile(directory, parts.name, &entry);
  if (first == kFileNotFound) {
    message = StrFormat("Unable To Locate Source FAT16 File: %s", parts.name.c_str());
    return DISK_ERROR_LOCATING_FILE;
  }
  int error = 0;
  int fd = platform::CreateForWriting(HostPath(local_path), &error);
  if (fd < 0) {
    message = StrFormat("Unable To Create Local Target File: %s", local_path.c_str());
    return DISK_ERROR_CREATING_FILE;
  }
  int result = 0;
  if (first != 0) {
    if (size) *size = entry.size();
    result = CopyChainToLocal(first, entry.size(), fd, local_path, message);
  }
  platform::CloseFile(fd);
  return result;
}

int CopyLocalFileToFAT16(const std::string& local_path, const std::string& partition_path, std::string& message,
                         uint32_t* size_out) {
  message.clear();
  if (size_out) *size_out = 0;
  std::string host = HostPath(local_path);
  if (!platform::PathExists(host)) {
    message = StrFormat("Unable To Locate Source File: %s", local_path.c_str());
    return DISK_ERROR_LOCATING_FILE;
  }
  int error = 0;
  int fd = platform::OpenForReading(host, &error);
  uint64_t size = 0;
  bool measured = fd >= 0 && platform::DeviceSize(fd, &size);
  platform::CloseFile(fd);
  if (!measured) {
    message = StrFormat("Unable To Open Source File: %s", local_path.c_str());
    return DISK_ERROR_OPENING_FILE;
  }
  if (size_out) *size_out = Clamp32(size);

  uint32_t free_bytes = GetFreeSpace();
  if (free_bytes < size) {
    message = StrFormat("Not Enough Disk Space To Write Target File: %s\n  FileSize: %ld, Free Space: %ld",
                        partition_path.c_str(), static_cast<long>(size), static_cast<long>(free_bytes));
    return DISK_ERROR_DISK_FULL;
  }
  PartitionPath parts = SplitPartitionPath(partition_path);
  uint16_t directory = 0;
  if (!ResolvePartitionDirectory(parts.directory, &directory)) {
    message = StrFormat("Unable To Locate Target Directory: %s", parts.directory.c_str());
    return DISK_ERROR_LOCATING_DIR;
  }
  // An entry without a name, one named like "." or "..", or one with a dot or a control
  // byte inside its name would damage the directory.
  if (!IsStorableShortName(SplitShortName(parts.name))) {
    message = StrFormat("Invalid Filename: %s", partition_path.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  // A file beside a directory of the same name makes the two indistinguishable.
  if (FindSubdirectory(directory, parts.name) != 0) {
    message = StrFormat("A Directory By That Name Already Exists: %s", partition_path.c_str());
    return DIR_ALREADY_EXISTS;
  }
  if (FindFile(directory, parts.name) != kFileNotFound) {
    int code = DeleteFAT16File(message, partition_path);
    if (code != 0) {
      message = StrFormat("Unable To Delete Existing Target File: %s", partition_path.c_str());
      return code;
    }
    if (VerboseMode()) PrintToConsole("[COPY] Existing Target File Deleted: %s\n", partition_path.c_str());
  }

  DirEntry entry;
  entry.SetShortName(SplitShortName(parts.name));
  entry.set_attributes(ATTR_ARCHIVE);
  uint16_t date = 0, time = 0;
  StampDateTime(&date, &time);
  entry.set_date(date);
  entry.set_time(time);
  uint16_t first = size > 0 ? FindFreeCluster(2) : 0;
  if (size > 0 && first == 0) {
    message = StrFormat("Not Enough Disk Space To Write Target File: %s\n  FileSize: %ld, Free Space: %ld",
                        partition_path.c_str(), static_cast<long>(size), static_cast<long>(free_bytes));
    return DISK_ERROR_DISK_FULL;
  }
  uint32_t written = 0;
  if (first != 0) {
    int code = CopyLocalFileStartingAtCluster(local_path, message, first, &written);
    if (code != 0) return code;
    // The writer measured the file again; the entry describes the chain it made.
    if (written == 0) first = 0;
  }
  entry.set_first_cluster(first);
  entry.set_size(written);
  int code = AddDirEntry(entry, directory, message);
  if (code != 0 && first != 0) {
    // Without its entry the chain would stay allocated but unreachable.
    std::string ignored;
    FreeClusterChain(first, ignored);
  }
  return code;
}

int CopyLocalFileStartingAtCluster(const std::string& local_path, std::string& message, uint16_t first_cluster,
                                   uint32_t* written) {
  message.clear();
  if (written) *written = 0;
  if (local_path.empty()) {
    message = "Programmer Error, File Name NULL\n";
    return NULL_POINTER_PARAMETER;
  }
  int error = 0;
  int fd = platform::OpenForReading(HostPath(local_path), &error);
  uint64_t size = 0;
  if (fd < 0 || !platform::DeviceSize(fd, &size)) {
    platform::CloseFile(fd);
    message = StrFormat("Unable To Open Source File: %s", local_path.c_str());
    return DISK_ERROR_OPENING_FILE;
  }
  if (size == 0) {
    platform::CloseFile(fd);
    return 0;
  }
  const uint32_t cluster_bytes = Volume.BytesPerCluster;
  const uint64_t clusters = (size + cluster_bytes - 1) / cluster_bytes;
  const uint32_t rest = static_cast<uint32_t>(size % cluster_bytes);
  // The aligned window of BytesPerCluster bytes inside a heap area 512 bytes larger.
  std::vector<uint8_t> area(cluster_bytes + kSectorSize);
  uint8_t* window = area.data() + (kSectorSize - reinterpret_cast<uintptr_t>(area.data()) % kSectorSize) % kSectorSize;

  int result = 0;
  uint32_t c = first_cluster;
  for (uint64_t i = 1; i <= clusters; ++i) {
    uint32_t sector = GetSectorOfCluster(c);
    VerboseOut("Writing Cluster: %d... ", static_cast<int>(c));
    bool partial = i == clusters && rest != 0;
    uint32_t length = partial ? rest : cluster_bytes;
    uint32_t sectors = partial ? (rest + kSectorSize - 1) / kSectorSize : Volume.sectors_per_cluster;
    if (!ReadFully(fd, (i - 1) * cluster_bytes, window, length, &error)) {
      message = "Error Reading Source File";
      result = DISK_ERROR_READING_FILE;
      break;
    }
    // The tail of the last sector holds no file data; keep it clean.
    std::memset(window + length, 0, sectors * kSectorSize - length);
    for (uint32_t j = 0; j < sectors; ++j) {
      VerboseOut(partial ? " Sect: %d, " : " Sect: %d,", static_cast<int>(sector + j));
      if (WriteHardDriveSector(HardDrive, sector + j, window + j * kSectorSize) != 0) {
        message = "Error Writing Target File";
        result = DISK_ERROR_WRITING_FILE;
        break;
      }
    }
    uint16_t next = kEndOfChain;
    if (i != clusters) {
      next = FindFreeCluster(c + 1);
      VerboseOut("%s", "\n");
      // Only a file that grew since its size was checked can get here.
      if (next == 0) {
        message = StrFormat("Not Enough Disk Space To Write Target File: %s", local_path.c_str());
        result = DISK_ERROR_DISK_FULL;
        break;
      }
    }
    SetFatEntry(static_cast<uint16_t>(c), next);
    c = next;
  }
  platform::CloseFile(fd);
  if (result != 0) {
    // Throws the unsaved chain away; the data written into free clusters stays unreferenced.
    ReloadFatTables();
    return result;
  }
  if (written) *written = Clamp32(size);
  return WriteFatTables(message);
}

int DeleteFAT16File(std::string& message, const std::string& partition_path) {
  message.clear();
  PartitionPath parts = SplitPartitionPath(partition_path);
  uint16_t directory = 0;
  if (!ResolvePartitionDirectory(parts.directory, &directory)) {
    message = StrFormat("Directory/Path Not Found: %s", parts.directory.c_str());
    return DIR_PATH_NOT_FOUND;
  }
  EntryLocation where;
  uint16_t first = FindFile(directory, parts.name, nullptr, &where);
  if (first == kFileNotFound) {
    message = StrFormat("File Not Found: %s", partition_path.c_str());
    return FILE_NOT_FOUND;
  }
  int code = DropLongName(directory, where, message);
  if (code != 0) return UNABLE_TO_WRITE_DIRECTORY;
  where.entry[0] = kDeletedEntry;
  code = WriteHardDriveSector(HardDrive, where.sector, where.buffer);
  if (code != 0) {
    message = StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code));
    return UNABLE_TO_WRITE_DIRECTORY;
  }
  return FreeClusterChain(first, message);
}

bool RenameDirEntry(uint16_t directory_cluster, const std::string& old_name, const std::string& new_name,
                    std::string& message) {
  message.clear();
  EntryLocation where;
  int code = LocateEntryByShortName(directory_cluster, SplitShortName(old_name).Joined(), &where);
  if (code == END_OF_DIRECTORY || code == FAT_LINKAGE_ERROR) {
    message = StrFormat("Unable To Locate Source File: %s", old_name.c_str());
    return false;
  }
  if (code != 0) {
    message = StrFormat("Unable To Read/Load Hard Drive Sector: %ld", static_cast<long>(where.sector));
    return false;
  }
  if (VerboseMode()) {
    PrintToConsole("Before Changes.........................");
    SetPageInterval(0);
    HexDump(where.buffer, kSectorSize, 0);
  }
  // A long name would go on naming the old entry, or nothing once the entry is deleted.
  code = DropLongName(directory_cluster, where, message);
  if (code != 0) return false;
  std::string replacement = SplitShortName(new_name).Joined();
  std::memcpy(where.entry, replacement.data(), 11);
  if (VerboseMode()) {
    PrintToConsole("After Changes..........................");
    SetPageInterval(0);
    HexDump(where.buffer, kSectorSize, 0);
  }
  code = WriteHardDriveSector(HardDrive, where.sector, where.buffer);
  if (code != 0) {
    message = StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code));
    return false;
  }
  return true;
}
