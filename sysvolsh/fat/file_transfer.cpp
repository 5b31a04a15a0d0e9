#include "fat/file_transfer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/fat_table.h"
#include "fat/names_paths.h"
#include "fat/partition.h"
#include "platform/local_path.h"
#include "platform/platform.h"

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

bool ResolvePartitionDirectory(Partition& part, const std::string& directory, uint16_t* cluster) {
  if (directory.empty()) {
    *cluster = part.current.cluster;
    return true;
  }
  return ResolveDirectoryPath(part, directory, cluster);
}

// Bytes moved by repeated positioned transfers of a local file, up to length; fewer when
// the file ends or a transfer fails (*error then holds the system's number, 0 at the end).
template <typename Buffer, typename Transfer>
size_t TransferUpTo(uint64_t offset, Buffer* buffer, size_t length, int* error, Transfer transfer) {
  *error = 0;
  size_t done = 0;
  while (done < length) {
    long n = transfer(offset + done, buffer + done, length - done, error);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t ReadUpTo(int fd, uint64_t offset, uint8_t* buffer, size_t length, int* error) {
  return TransferUpTo(offset, buffer, length, error, [fd](uint64_t at, uint8_t* b, size_t n, int* e) {
    return platform::ReadAt(fd, at, b, n, e);
  });
}

size_t WriteUpTo(int fd, uint64_t offset, const uint8_t* buffer, size_t length, int* error) {
  return TransferUpTo(offset, buffer, length, error, [fd](uint64_t at, const uint8_t* b, size_t n, int* e) {
    return platform::WriteAt(fd, at, b, n, e);
  });
}

uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// Local files move in pieces of this size: few system calls, and the piece stays in cache.
constexpr size_t kPieceBytes = size_t{1} << 18;
constexpr uint32_t kPieceSectors = kPieceBytes / kSectorSize;

// The partition file's sectors, gathered a piece at a time: runs of consecutive sectors are
// read in one transfer each, and the piece goes to the local file in one write.
class CopyOutPiece {
 public:
  CopyOutPiece(Partition& part, int fd, const std::string& local_path, std::string& message)
      : part_(part), fd_(fd), local_path_(local_path), message_(message), bytes_(part.piece.Reserve(kPieceSectors)) {
    sectors_.reserve(kPieceSectors);
  }

  bool Full() const { return sectors_.size() == kPieceSectors; }
  uint32_t Room() const { return kPieceSectors - static_cast<uint32_t>(sectors_.size()); }

  // Adds the next sector of the file, of which `length` bytes (1..512) belong to it.
  void Add(uint32_t sector, uint32_t length) {
    sectors_.push_back(sector);
    last_length_ = length;
  }
  // Adds `count` whole sectors that follow `sector` on the drive.
  void AddFollowing(uint32_t sector, uint32_t count) {
    for (uint32_t i = 1; i <= count; ++i) sectors_.push_back(sector + i);
    if (count != 0) last_length_ = kSectorSize;
  }

  // Reads the piece's sectors and writes their bytes to the local file. 0, or
  // DISK_ERROR_READING_SECTOR after writing what was read before the failing sector;
  // failed local writes leave DISK_ERROR_WRITING_FILE in *write_result.
  int Flush(int* write_result) {
    uint32_t read = 0;
    int code = 0;
    while (read < sectors_.size()) {
      uint32_t count = 1;
      while (read + count < sectors_.size() && sectors_[read + count] == sectors_[read] + count) ++count;
      uint32_t done = 0;
      code = part_.drive.ReadHardDriveSectors(sectors_[read], count, bytes_ + static_cast<size_t>(read) * kSectorSize,
                                              &done);
      read += done;
      if (code != 0) break;
    }
    // A sector that was not read must never reach the file as if it were data.
    WriteSectors(read, code == 0, write_result);
    if (code != 0) {
      message_ = StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(sectors_[read]));
      return DISK_ERROR_READING_SECTOR;
    }
    file_offset_ += static_cast<uint64_t>(sectors_.size()) * kSectorSize;
    sectors_.clear();
    return 0;
  }

 private:
  // The first `count` sectors of the piece; with `complete` the last one carries last_length_.
  void WriteSectors(uint32_t count, bool complete, int* write_result) {
    if (count == 0) return;
    const bool short_end = complete && last_length_ < kSectorSize;
    const size_t length = static_cast<size_t>(count) * kSectorSize - (short_end ? kSectorSize - last_length_ : 0);
    int error = 0;
    size_t put = WriteUpTo(fd_, file_offset_, bytes_, length, &error);
    if (put == length) return;
    // Redone a sector at a time from where it stopped, for the failing sector's own message.
    for (uint32_t k = static_cast<uint32_t>(put / kSectorSize); k < count; ++k) {
      const bool last = short_end && k + 1 == count;
      const size_t piece = last ? last_length_ : kSectorSize;
      const uint64_t at = file_offset_ + static_cast<uint64_t>(k) * kSectorSize;
      if (WriteUpTo(fd_, at, bytes_ + static_cast<size_t>(k) * kSectorSize, piece, &error) == piece) continue;
      message_ = last ? StrFormat("[_CopyFileFromFAT16ToLocalHD,2]File Write Error (errno=%d): %s", error,
                                  local_path_.c_str())
                      : StrFormat("[_CopyFileFromFAT16ToLocalHD,1]File Write Error (errno=%d): %s, Sector: %lld", error,
                                  local_path_.c_str(), static_cast<long long>(sectors_[k]));
      *write_result = DISK_ERROR_WRITING_FILE;
    }
  }

  Partition& part_;
  int fd_;
  const std::string& local_path_;
  std::string& message_;
  uint8_t* bytes_;
  std::vector<uint32_t> sectors_;
  uint32_t last_length_ = kSectorSize;
  uint64_t file_offset_ = 0;
};

// The chain's sectors into the open local file, up to the entry's size.
int CopyChainToLocal(Partition& part, uint16_t first_cluster, uint32_t size, int fd, const std::string& local_path,
                     std::string& message) {
  const uint32_t whole_sectors = size / kSectorSize;
  const uint32_t rest = size % kSectorSize;
  int result = 0;
  CopyOutPiece piece(part, fd, local_path, message);
  uint32_t sector = 0;
  std::unique_ptr<SectorWalk> walk = OpenSectorWalk(part.fat, first_cluster, &sector);
  for (uint32_t k = 1; sector != 0;) {
    bool whole = k <= whole_sectors;
    if (!whole && rest == 0) break;
    piece.Add(sector, whole ? kSectorSize : rest);
    if (!whole) break;
    // The rest of the cluster's whole sectors go in at once.
    uint32_t more = TakeSectorsOfThisCluster(part.fat, *walk, std::min(whole_sectors - k, piece.Room()));
    piece.AddFollowing(sector, more);
    k += 1 + more;
    // Before a step that stops the run, the file holds what the sectors so far gave.
    if (piece.Full() || NextSectorStopsTheRun(part.fat, *walk)) {
      if (int code = piece.Flush(&result); code != 0) return code;
    }
    sector = NextSector(part.fat, *walk);
  }
  if (int code = piece.Flush(&result); code != 0) return code;
  if (part.drive.StopCode() != 0) return part.drive.StopCode();
  if (walk->cut && result == 0) {
    message = StrFormat("Cluster Chain Loops, Local File Incomplete: %s", local_path.c_str());
    result = FAT_LINKAGE_ERROR;
  }
  return result;
}

constexpr const char* kNotCopied = "Not A Regular File, Not Copied: %s";
constexpr const char* kNotDeleted = "Unable To Delete Existing Target File: %s";

// The cluster writer's traces go to standard output only, and are formatted only when shown.
template <typename... Args>
void VerboseOut(Console& console, const char* format, Args... args) {
  if (console.VerboseMode()) console.PrintUnlogged(StrFormat(format, args...));
}

// A local file open for one operation, closed when the operation returns.
class LocalFile {
 public:
  explicit LocalFile(int fd) : fd_(fd) {}
  ~LocalFile() { platform::CloseFile(fd_); }
  void Reset(int fd) {
    platform::CloseFile(fd_);
    fd_ = fd;
  }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A file that a copy replaces stays whole until the new one is complete, so that a stop at
// any moment leaves the old file or the new one: the new chain is written first, then the
// new entry takes the old one's place in one sector write, then the old chain is freed.
// The old entry's sector as the lookup read it (the chain writer reads no directory) holds
// its place.
Failure TakeOverEntry(Partition& part, FoundEntry& old, uint16_t directory, const DirEntry& entry,
                      const std::string& partition_path) {
  FatTables& fat = part.fat;
  const uint16_t old_chain = old.entry.first_cluster();
  bool taken = !DropLongName(part, directory, old.where);
  if (taken) {
    entry.CopyTo(old.where.entry());
    taken = WritePartitionSector(part, old.where.sector, old.where.buffer.data()) == 0;
  }
  Failure freed = taken ? fat.FreeClusterChain(old_chain) : Fail(UNABLE_TO_WRITE_DIRECTORY);
  // When the entry cannot be written the old file stays and the new chain is given back.
  if (!taken && entry.first_cluster() != 0) fat.FreeClusterChain(entry.first_cluster());
  if (freed) return Fail(freed.code, StrFormat("Unable To Delete Existing Target File: %s", partition_path.c_str()));
  if (part.console().VerboseMode())
    part.console().PrintToConsole("[COPY] Existing Target File Deleted: %s\n", partition_path.c_str());
  return Failure{};
}

// The cluster writer's loop over a local file already open for reading and measured at
// `size` bytes; the caller closes it.
Failure WriteLocalFileToChain(Partition& part, int fd, uint64_t size, const std::string& local_path,
                              uint16_t first_cluster, uint32_t* written);

// Consecutive clusters of the file waiting in the piece for one transfer.
struct ClusterRun {
  uint32_t first_sector = 0;
  uint32_t sectors = 0;
  const uint8_t* bytes = nullptr;
};

// A sector that fails leaves the rest of its cluster unwritten and the run goes on with the
// next cluster, as the cluster-at-a-time order does. False when a sector failed.
bool WriteClusterRun(Partition& part, const ClusterRun& run, uint32_t per_cluster) {
  bool ok = true;
  for (uint32_t at = 0; at < run.sectors;) {
    uint32_t done = 0;
    if (WritePartitionSectors(part, run.first_sector + at, run.sectors - at,
                              run.bytes + static_cast<size_t>(at) * kSectorSize, &done) == 0)
      break;
    ok = false;
    at = ((at + done) / per_cluster + 1) * per_cluster;
  }
  return ok;
}

// One cluster a sector at a time, each sector named before it is written.
bool WriteClusterTraced(Partition& part, uint32_t sector, uint32_t sectors, const uint8_t* bytes, bool partial) {
  for (uint32_t j = 0; j < sectors; ++j) {
    VerboseOut(part.console(), partial ? " Sect: %d, " : " Sect: %d,", static_cast<int>(sector + j));
    if (WritePartitionSector(part, sector + j, bytes + static_cast<size_t>(j) * kSectorSize) != 0) return false;
  }
  return true;
}

Failure NotEnoughSpace(Partition& part, const std::string& partition_path, uint64_t size) {
  return Fail(DISK_ERROR_DISK_FULL,
              StrFormat("Not Enough Disk Space To Write Target File: %s\n  FileSize: %lld, Free Space: %lld",
                        partition_path.c_str(), static_cast<long long>(size),
                        static_cast<long long>(part.fat.GetFreeSpace())));
}

}  // namespace

Failure CopyFileFromFAT16ToLocalHD(Partition& part, const std::string& partition_path, const std::string& local_path,
                                   uint32_t* size) {
  if (size) *size = 0;
  PartitionPath parts = SplitPartitionPath(partition_path);
  uint16_t directory = 0;
  if (!ResolvePartitionDirectory(part, parts.directory, &directory))
    return Fail(DISK_ERROR_LOCATING_DIR, StrFormat("Unable To Locate Source Directory: %s", parts.directory.c_str()));
  std::optional<FoundEntry> found = FindFile(part, directory, parts.name);
  if (!found) return Fail(DISK_ERROR_LOCATING_FILE, StrFormat("Unable To Locate Source FAT16 File: %s", parts.name.c_str()));
  int error = 0;
  int fd = platform::CreateForWriting(HostPath(local_path), &error);
  if (fd < 0) return Fail(DISK_ERROR_CREATING_FILE, StrFormat("Unable To Create Local Target File: %s", local_path.c_str()));
  Failure result;
  const uint16_t first = found->entry.first_cluster();
  if (first != 0) {
    if (size) *size = found->entry.size();
    result.code = CopyChainToLocal(part, first, found->entry.size(), fd, local_path, result.message);
  }
  platform::CloseFile(fd);
  if (!result) result.message.clear();
  return result;
}

Failure CopyLocalFileToFAT16(Partition& part, const std::string& local_path, const std::string& partition_path,
                             uint32_t* size_out) {
  FatTables& fat = part.fat;
  if (size_out) *size_out = 0;
  // Kept open for the cluster writer. A name that opens as given needs no case matching.
  int error = 0;
  uint64_t size = 0;
  std::string host = HostPathAsGiven(local_path);
  LocalFile source(platform::OpenForReading(host, &error, &size));
  if (source.fd() < 0) {
    host = HostPath(local_path);
    source.Reset(platform::OpenForReading(host, &error, &size));
  }
  if (source.fd() < 0) {
    bool exists = platform::PathExists(host);
    return Fail(exists ? DISK_ERROR_OPENING_FILE : DISK_ERROR_LOCATING_FILE,
                StrFormat(error == platform::kNotRegularFile ? kNotCopied
                          : exists                          ? "Unable To Open Source File: %s"
                                                            : "Unable To Locate Source File: %s",
                          local_path.c_str()));
  }
  if (size_out) *size_out = Clamp32(size);

  if (!fat.FreeSpaceCovers(size)) return NotEnoughSpace(part, partition_path, size);
  PartitionPath parts = SplitPartitionPath(partition_path);
  uint16_t directory = 0;
  if (!ResolvePartitionDirectory(part, parts.directory, &directory))
    return Fail(DISK_ERROR_LOCATING_DIR, StrFormat("Unable To Locate Target Directory: %s", parts.directory.c_str()));
  // An entry without a name, one named like "." or "..", or one with a dot or a control
  // byte inside its name would damage the directory.
  if (!IsStorableShortName(SplitShortName(parts.name)))
    return Fail(INVALID_FILENAME_PARAMETER, StrFormat("Invalid Filename: %s", partition_path.c_str()));
  // A file beside a directory of the same name makes the two indistinguishable.
  std::optional<FoundEntry> subdirectory = FindSubdirectory(part, directory, parts.name);
  if (subdirectory && subdirectory->entry.first_cluster() != 0)
    return Fail(DIR_ALREADY_EXISTS,
                StrFormat("A Directory By That Name Already Exists: %s", partition_path.c_str()));
  std::optional<FoundEntry> replaced = FindFile(part, directory, parts.name);
  if (replaced) {
    // The old chain is freed after the new one is written: one that ran into a free cluster
    // would free the new file's clusters with it, so a chain that cannot be freed whole ends
    // the copy before anything is written, as its failed delete did when that came first.
    if (Failure check = fat.CheckClusterChain(replaced->entry.first_cluster()))
      return Fail(check.code, StrFormat(kNotDeleted, partition_path.c_str()));
  }

  DirEntry entry;
  entry.SetShortName(SplitShortName(parts.name));
  entry.set_attributes(ATTR_ARCHIVE);
  uint16_t date = 0, time = 0;
  StampDateTime(&date, &time);
  entry.set_date(date);
  entry.set_time(time);
  uint16_t first = size > 0 ? fat.FindFreeCluster(2) : 0;
  if (size > 0 && first == 0) return NotEnoughSpace(part, partition_path, size);
  uint32_t written = 0;
  if (first != 0) {
    if (Failure copied = WriteLocalFileToChain(part, source.fd(), size, local_path, first, &written)) return copied;
  }
  entry.set_first_cluster(first);
  entry.set_size(written);
  if (replaced) return TakeOverEntry(part, *replaced, directory, entry, partition_path);
  Failure added = AddDirEntry(part, entry, directory);
  // Without its entry the chain would stay allocated but unreachable.
  if (added && first != 0) fat.FreeClusterChain(first);
  return added;
}

Failure CopyLocalFileStartingAtCluster(Partition& part, const std::string& local_path, uint16_t first_cluster,
                                       uint32_t* written) {
  if (written) *written = 0;
  if (local_path.empty()) return Fail(NULL_POINTER_PARAMETER, "Programmer Error, File Name NULL\n");
  int error = 0;
  uint64_t size = 0;
  LocalFile source(platform::OpenForReading(HostPath(local_path), &error, &size));
  if (source.fd() < 0)
    return Fail(DISK_ERROR_OPENING_FILE,
                StrFormat(error == platform::kNotRegularFile ? kNotCopied : "Unable To Open Source File: %s",
                          local_path.c_str()));
  return WriteLocalFileToChain(part, source.fd(), size, local_path, first_cluster, written);
}

namespace {

Failure WriteLocalFileToChain(Partition& part, int fd, uint64_t size, const std::string& local_path,
                              uint16_t first_cluster, uint32_t* written) {
  if (written) *written = 0;
  if (size == 0) return Failure{};
  FatTables& fat = part.fat;
  Console& console = part.console();
  int error = 0;
  const uint32_t cluster_bytes = part.volume.BytesPerCluster;
  const uint32_t per_cluster = part.volume.sectors_per_cluster;
  const uint64_t clusters = (size + cluster_bytes - 1) / cluster_bytes;
  const uint32_t rest = static_cast<uint32_t>(size % cluster_bytes);
  // The traces name every sector as it is written, so traced copies go a cluster at a time.
  const bool traced = console.VerboseMode();
  const uint32_t piece_clusters = traced ? 1 : std::max<uint32_t>(1, kPieceBytes / cluster_bytes);
  uint8_t* piece = part.piece.Reserve(kPieceSectors);

  Failure result;
  bool stopped = false;
  ClusterRun run;
  auto flush = [&] {
    if (run.sectors != 0 && !WriteClusterRun(part, run, per_cluster)) result = Fail(DISK_ERROR_WRITING_FILE, "Error Writing Target File");
    run = ClusterRun{};
  };
  uint32_t c = first_cluster;
  for (uint64_t i = 1; i <= clusters && !stopped;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece_clusters, clusters - i + 1));
    const bool ends_short = i - 1 + n == clusters && rest != 0;
    const size_t wanted = static_cast<size_t>(n) * cluster_bytes - (ends_short ? cluster_bytes - rest : 0);
    const size_t got = ReadUpTo(fd, (i - 1) * cluster_bytes, piece, wanted, &error);
    for (uint32_t k = 0; k < n; ++k, ++i) {
      uint32_t sector = fat.GetSectorOfCluster(c);
      if (sector == 0) {  // the run stopped: nothing more is written
        result = Fail(DISK_ERROR_WRITING_FILE);
        stopped = true;
        break;
      }
      VerboseOut(console, "Writing Cluster: %d... ", static_cast<int>(c));
      bool partial = i == clusters && rest != 0;
      uint32_t length = partial ? rest : cluster_bytes;
      uint32_t sectors = partial ? (rest + kSectorSize - 1) / kSectorSize : per_cluster;
      uint8_t* bytes = piece + static_cast<size_t>(k) * cluster_bytes;
      if (got < static_cast<size_t>(k) * cluster_bytes + length) {
        flush();
        result = Fail(DISK_ERROR_READING_FILE, "Error Reading Source File");
        stopped = true;
        break;
      }
      // The tail of the last sector holds no file data; keep it clean.
      std::memset(bytes + length, 0, sectors * kSectorSize - length);
      if (traced) {
        if (!WriteClusterTraced(part, sector, sectors, bytes, partial))
          result = Fail(DISK_ERROR_WRITING_FILE, "Error Writing Target File");
      } else {
        if (run.sectors != 0 && sector != run.first_sector + run.sectors) flush();
        if (run.sectors == 0) run = ClusterRun{sector, 0, bytes};
        run.sectors += sectors;
      }
      uint16_t next = kEndOfChain;
      if (i != clusters) {
        next = fat.FindFreeCluster(c + 1);
        VerboseOut(console, "%s", "\n");
        // Only a file that grew since its size was checked can get here.
        if (next == 0) {
          flush();
          result = Fail(DISK_ERROR_DISK_FULL, StrFormat("Not Enough Disk Space To Write Target File: %s", local_path.c_str()));
          stopped = true;
          break;
        }
      }
      // c came from the free-cluster search, inside the table.
      [[maybe_unused]] const bool linked = fat.SetFatEntry(static_cast<uint16_t>(c), next);
      assert(linked);
      c = next;
    }
    flush();
  }
  if (result) {
    // Throws the unsaved chain away; the data written into free clusters stays unreferenced.
    fat.ReloadFatTables();
    return result;
  }
  if (written) *written = Clamp32(size);
  return fat.WriteFatTables();
}

}  // namespace

Failure DeleteFAT16File(Partition& part, const std::string& partition_path) {
  PartitionPath parts = SplitPartitionPath(partition_path);
  uint16_t directory = 0;
  if (!ResolvePartitionDirectory(part, parts.directory, &directory))
    return Fail(DIR_PATH_NOT_FOUND, StrFormat("Directory/Path Not Found: %s", parts.directory.c_str()));
  std::optional<FoundEntry> found = FindFile(part, directory, parts.name);
  if (!found) return Fail(FILE_NOT_FOUND, StrFormat("File Not Found: %s", partition_path.c_str()));
  if (Failure dropped = DropLongName(part, directory, found->where)) return Fail(UNABLE_TO_WRITE_DIRECTORY, dropped.message);
  found->where.entry()[0] = kDeletedEntry;
  int code = WritePartitionSector(part, found->where.sector, found->where.buffer.data());
  if (code != 0)
    return Fail(UNABLE_TO_WRITE_DIRECTORY,
                StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code)));
  return part.fat.FreeClusterChain(found->entry.first_cluster());
}

Failure RenameDirEntry(Partition& part, uint16_t directory_cluster, const std::string& old_name,
                       const std::string& new_name) {
  Console& console = part.console();
  EntryLocation where;
  Failure located = LocateEntryByShortName(part, directory_cluster, SplitShortName(old_name).Joined(), &where);
  if (located.code == END_OF_DIRECTORY || located.code == FAT_LINKAGE_ERROR)
    return Fail(UNABLE_TO_RENAME_FILE, StrFormat("Unable To Locate Source File: %s", old_name.c_str()));
  if (located)
    return Fail(UNABLE_TO_RENAME_FILE,
                StrFormat("Unable To Read/Load Hard Drive Sector: %lld", static_cast<long long>(where.sector)));
  if (console.VerboseMode()) {
    console.PrintToConsole("Before Changes.........................");
    console.SetPageInterval(0);
    console.HexDump(where.buffer.data(), kSectorSize, 0);
  }
  // A long name would go on naming the old entry, or nothing once the entry is deleted.
  if (Failure dropped = DropLongName(part, directory_cluster, where)) return Fail(UNABLE_TO_RENAME_FILE, dropped.message);
  std::string replacement = SplitShortName(new_name).Joined();
  std::memcpy(where.entry(), replacement.data(), fatfmt::kNameBytes);
  if (console.VerboseMode()) {
    console.PrintToConsole("After Changes..........................");
    console.SetPageInterval(0);
    console.HexDump(where.buffer.data(), kSectorSize, 0);
  }
  int code = WritePartitionSector(part, where.sector, where.buffer.data());
  if (code != 0)
    return Fail(UNABLE_TO_RENAME_FILE,
                StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code)));
  return Failure{};
}
