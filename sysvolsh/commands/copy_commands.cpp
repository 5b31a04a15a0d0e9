#include "commands/copy_commands.h"

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/events.h"
#include "base/text.h"
#include "fat/directory.h"
#include "fat/file_transfer.h"
#include "fat/names_paths.h"
#include "fat/partition.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

constexpr size_t kLocalPieceSize = 1000;
constexpr size_t kTextPieceSize = 254;
constexpr const char* kAppendLineFile = "APPEND1.TMP";
constexpr const char* kAppendWorkFile = "APPEND2.TMP";
// A FIFO, device, folder or /proc file is never read as a source: it may never end.
constexpr const char* kNotCopied = "Not A Regular File, Not Copied: %s";
// The cluster writer's text for data the drive did not take.
constexpr const char* kNotWritten = "Error Writing Target File";

// Also a link of that name, dangling or not: the link goes, never what it points at.
void RemoveLocalFile(const std::string& dos_path) {
  std::string host = HostPath(dos_path);
  if (platform::NameTaken(host)) platform::RemoveFile(host);
}

// A failed copy removes its incomplete target, but never a device or other special file.
void RemoveTarget(const std::string& host_path) {
  if (platform::IsRegularFile(host_path)) platform::RemoveFile(host_path);
}

// ---- the four copy commands ---------------------------------------------------

enum class Side { kLocal, kPartition };

using CopyOneFile = Failure (*)(CommandContext& context, const std::string& source, const std::string& target,
                                uint32_t* size);

// What sets one copy command apart from the others.
struct CopyKind {
  Side from;
  Side to;
  bool progress_shows_target;  // else the source path
  CopyOneFile copy;
};

Failure ValidateName(Side side, std::string& text, bool wildcards_allowed) {
  return side == Side::kLocal ? ValidateLocalFileName(text, wildcards_allowed)
                              : ValidatePartitionFileName(text, wildcards_allowed);
}

Failure PartitionToLocal(CommandContext& context, const std::string& source, const std::string& target, uint32_t* size) {
  return CopyFileFromFAT16ToLocalHD(context.partition, source, target, size);
}

Failure LocalToPartition(CommandContext& context, const std::string& source, const std::string& target, uint32_t* size) {
  return CopyLocalFileToFAT16(context.partition, source, target, size);
}

Failure LocalToLocal(CommandContext&, const std::string& source, const std::string& target, uint32_t* size) {
  return CopyLocalHDFile(source, target, size);
}

// A temporary local file between two copies, removed whenever it exists afterwards (unless
// the run stopped: then nothing more happens).
Failure CopyThroughTemp(CommandContext& context, const std::string& source, const std::string& target, uint32_t* size,
                        CopyOneFile out, CopyOneFile in, bool size_from_first) {
  std::string temp;
  if (Failure made = MakeTempFileName(context.temp_counter, &temp)) return made;
  Failure result = out(context, source, temp, size_from_first ? size : nullptr);
  if (!result) result = in(context, temp, target, size_from_first ? nullptr : size);
  if (context.partition.drive.StopCode() == 0) RemoveLocalFile(temp);
  return result;
}

// A file copied onto itself would be emptied: the target is created before the source is read.
Failure CopyLocalThroughTemp(CommandContext& context, const std::string& source, const std::string& target,
                             uint32_t* size) {
  return CopyThroughTemp(context, source, target, size, LocalToLocal, LocalToLocal, false);
}

Failure CopyPartitionThroughTemp(CommandContext& context, const std::string& source, const std::string& target,
                                 uint32_t* size) {
  return CopyThroughTemp(context, source, target, size, PartitionToLocal, LocalToPartition, true);
}

constexpr CopyKind kHd2Sys{Side::kLocal, Side::kPartition, true, LocalToPartition};
constexpr CopyKind kSys2Hd{Side::kPartition, Side::kLocal, false, PartitionToLocal};
constexpr CopyKind kHd2Hd{Side::kLocal, Side::kLocal, true, CopyLocalThroughTemp};
constexpr CopyKind kSys2Sys{Side::kPartition, Side::kPartition, false, CopyPartitionThroughTemp};

// A partition TOFILE is a directory when its listing starts with a directory entry (a
// subdirectory's "." entry). The root has no "." entry, so naming it counts as well.
bool PartitionTargetIsDirectory(Partition& part, const std::string& target) {
  uint16_t cluster = 0;
  if (ResolveDirectoryPath(part, target, &cluster) && cluster == ROOT_DIR_CLUSTER) return true;
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  bool directory = !FindFirstEntry(part, target, &search, &entry) && entry.IsDirectory();
  FindCloseEntry(search);
  return directory;
}

bool TargetIsDirectory(Partition& part, Side side, const std::string& target) {
  if (side == Side::kLocal) return platform::IsDirectory(HostPath(target));
  return PartitionTargetIsDirectory(part, target);
}

// A name read from the partition may be hostile. Before it becomes part of a local path it
// must name one file inside the target folder: no separators, no "..", no drive colon, no
// control bytes.
bool IsSafeLocalComponent(const std::string& name) {
  if (name.find("..") != std::string::npos) return false;
  for (char c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// One run of a copy command: its parameters and counters.
struct CopyRun {
  CopyRun(CommandContext& c, const CopyKind& k) : context(c), kind(k) {}
  CommandContext& context;
  const CopyKind& kind;
  std::string from;        // FROMFILE after its name check
  std::string to;          // TOFILE, "" without one
  bool to_is_directory = false;
  bool wildcards = false;
  std::string source_directory;  // put before every found name
  int failure = 0;               // the remembered failure's code
  bool passing_over = false;     // set by the first name failure
  bool stop = false;             // set by a failed copy
  int files = 0;
  uint32_t bytes = 0;
};

// Prints a failure's message on a line of its own and remembers its code.
void Remember(CopyRun& run, const Failure& failure) {
  if (!failure.message.empty()) run.context.console.PrintToConsole("%s\n", failure.message.c_str());
  run.failure = failure.code;
}

void CopySource(CopyRun& run, const std::string& found_name) {
  if (run.passing_over) return;
  std::string source = JoinPath(run.source_directory, found_name);
  if (run.kind.from == Side::kPartition && !IsSafeLocalComponent(found_name)) {
    Remember(run, Fail(BAD_FILENAME_DRIVE_REFERENCE,
                       StrFormat("Unsafe File Name On The Partition, Not Copied: %s", Printable(source).c_str())));
    run.passing_over = true;
    return;
  }
  std::string target;
  if (run.to.empty()) {
    target = GetFileNamePart(source);
  } else if (run.to_is_directory) {
    target = JoinPath(run.to, GetFileNamePart(source));
  } else {
    target = run.to;
  }
  if (GetFileNamePart(target).empty()) {
    Remember(run, Fail(BAD_FILENAME_DRIVE_REFERENCE));
    run.passing_over = true;
    return;
  }
  if (Failure invalid = ValidateName(run.kind.to, target, false)) {
    Remember(run, invalid);
    run.passing_over = true;
    return;
  }
  if (run.wildcards) run.context.console.PrintToConsole("%s\n", (run.kind.progress_shows_target ? target : source).c_str());
  uint32_t size = 0;
  if (Failure failed = run.kind.copy(run.context, source, target, &size)) {
    Remember(run, failed);
    run.stop = true;
    return;
  }
  ++run.files;
  run.bytes += size;
}

// Local FROMFILE: the folder before the last "\" (or drive colon) and the pattern after it.
void CopyLocalSources(CopyRun& run) {
  size_t cut = run.from.find_last_of("\\:");
  std::string folder = cut == std::string::npos ? "." : run.from.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? run.from : run.from.substr(cut + 1);
  std::vector<platform::LocalEntry> entries;
  if (!platform::FindLocalEntries(HostPath(folder), pattern, &entries)) return;
  for (const platform::LocalEntry& e : entries) {
    if (run.stop || AbortCode() != 0) break;
    if (!e.directory) CopySource(run, e.name);
  }
}

void CopyPartitionSources(CopyRun& run) {
  Partition& part = run.context.partition;
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  if (FindFirstEntry(part, run.from, &search, &entry)) return;
  // A FROMFILE that names a directory lists that directory's files.
  uint16_t cluster = 0;
  if (ResolveDirectoryPath(part, run.from, &cluster)) run.source_directory = search->path;
  for (bool more = true; more && !run.stop && AbortCode() == 0; more = !FindNextEntry(*search, &entry)) {
    // Labels and long-name pieces are no files; no lookup could find them.
    if (entry.IsDirectory() || entry.IsVolumeLabel()) continue;
    CopySource(run, DirEntryFileName(entry));
  }
  FindCloseEntry(search);
}

int RunCopy(CommandContext& context, const CopyKind& kind, std::string& message, const TokenArray& tokens,
            unsigned count) {
  CopyRun run(context, kind);
  run.from = tokens[1];
  if (count > 2) run.to = tokens[2];
  if (Failure invalid = ValidateName(kind.from, run.from, true)) {
    message = invalid.message;
    return invalid.code;
  }
  run.wildcards = HasWildcard(run.from);
  if (!run.to.empty()) run.to_is_directory = TargetIsDirectory(context.partition, kind.to, run.to);
  run.source_directory = GetDirectoryPart(run.from);
  if (kind.from == Side::kLocal) {
    CopyLocalSources(run);
  } else {
    CopyPartitionSources(run);
  }
  if (context.partition.drive.FlushHardDrive() != 0) {
    // No copy counts before the drive holds it.
    const int earlier = run.failure;
    Remember(run, Fail(DISK_ERROR_WRITING_FILE, kNotWritten));
    if (earlier != 0) run.failure = earlier;
    run.files = 0;
    run.bytes = 0;
  }
  if (run.files == 0 && run.failure == 0) {
    message = "No Files Found.";
    return FILE_NOT_FOUND;
  }
  message = StrFormat("  %d File(s) Copied (%s).\n", run.files, FormatThousands(run.bytes).c_str());
  return run.failure;
}

// ---- text appends ----------------------------------------------------------------

// Windows text mode on both ends of the append: CR LF is read as LF, LF is written as CR LF.
struct TextModeCopier {
  bool pending_cr = false;

  std::string Convert(const uint8_t* bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
      char c = static_cast<char>(bytes[i]);
      if (pending_cr) {
        pending_cr = false;
        if (c == '\n') {
          out += "\r\n";
          continue;
        }
        out += '\r';
      }
      if (c == '\r') {
        pending_cr = true;
      } else if (c == '\n') {
        out += "\r\n";
      } else {
        out += c;
      }
    }
    return out;
  }
  std::string Finish() { return pending_cr ? std::string("\r") : std::string(); }
};

bool WriteText(int fd, const std::string& text, int* error) {
  return platform::WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

// Appends the source to the open work file in text mode; false when a write fails.
bool AppendTextPieces(int source_fd, int work_fd) {
  TextModeCopier copier;
  std::array<uint8_t, kTextPieceSize> piece{};
  uint64_t offset = 0;
  int error = 0;
  while (AbortCode() == 0) {
    long n = platform::ReadAt(source_fd, offset, piece.data(), piece.size(), &error);
    if (n <= 0) break;
    offset += static_cast<uint64_t>(n);
    if (!WriteText(work_fd, copier.Convert(piece.data(), static_cast<size_t>(n)), &error)) return false;
  }
  return WriteText(work_fd, copier.Finish(), &error);
}

struct PartitionTarget {
  std::string directory;  // up to and including the separator; "" = the current directory
  std::string name;       // at most 12 characters
};

PartitionTarget SplitTarget(const std::string& target) {
  size_t cut = target.rfind('\\');
  if (cut == std::string::npos) cut = target.rfind(':');
  if (cut == std::string::npos) return {std::string(), target.substr(0, 12)};
  return {target.substr(0, cut + 1), target.substr(cut + 1, 12)};
}

// The text of LOG: the raw line after the command word and the target, with an optional
// pair of enclosing quotation marks dropped. Only blanks separate here.
std::string LogText(const std::string& line) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && line[i] == ' ') ++i;
  };
  auto skip_word = [&] {
    while (i < line.size() && line[i] != ' ') ++i;
  };
  skip_blanks();
  skip_word();
  skip_blanks();
  skip_word();
  skip_blanks();
  std::string text = line.substr(i);
  if (!text.empty() && text.front() == '"') {
    text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
  }
  return text;
}

}  // namespace

int CopyHd2SysCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return RunCopy(context, kHd2Sys, message, tokens, count);
}

int CopySys2HdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return RunCopy(context, kSys2Hd, message, tokens, count);
}

int CopyHd2HdCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return RunCopy(context, kHd2Hd, message, tokens, count);
}

int CopySys2SysCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned count) {
  return RunCopy(context, kSys2Sys, message, tokens, count);
}

int CopyCommand(CommandContext&, std::string& message, const TokenArray&, unsigned) {
  message =
      "INVALID Command. Try one of the following:\n"
      "   COPYHD2SYS FROMFILE [TOFILE]\n"
      "   COPYSYS2HD FROMFILE [TOFILE]\n"
      "   COPYHD2HD FROMFILE [TOFILE]\n"
      "   COPYSYS2SYS FROMFILE [TOFILE]\n";
  return INVALID_USER_COMMAND;
}

Failure CopyLocalHDFile(const std::string& source, const std::string& target, uint32_t* size) {
  if (size) *size = 0;
  std::string source_host = HostPath(source);
  std::string target_host = HostPath(target);
  int error = 0;
  int out = platform::CreateForWriting(target_host, &error);
  if (out < 0) return Fail(DISK_ERROR_CREATING_FILE, StrFormat("Unable To Create Output File: %s", target.c_str()));
  // Taken before the source is opened and read, which may change its last-access time.
  platform::FileTimes times;
  bool have_times = platform::GetFileTimes(source_host, &times);
  int in = platform::OpenForReading(source_host, &error);
  if (in < 0) {
    platform::CloseFile(out);
    RemoveTarget(target_host);
    return Fail(DISK_ERROR_LOCATING_FILE,
                StrFormat(error == platform::kNotRegularFile ? kNotCopied : "Unable To Open Input File: %s",
                          source.c_str()));
  }
  std::array<uint8_t, kLocalPieceSize> piece{};
  uint64_t copied = 0;
  bool failed = false;
  while (AbortCode() == 0) {
    long n = platform::ReadAt(in, copied, piece.data(), piece.size(), &error);
    // A read error would otherwise pass for the end of the file.
    if (n < 0 || (n > 0 && !platform::WriteAll(out, piece.data(), static_cast<size_t>(n), &error))) {
      failed = true;
      break;
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
  }
  platform::CloseFile(in);
  platform::CloseFile(out);
  if (failed) {
    RemoveTarget(target_host);
    return Fail(DISK_ERROR_WRITING_FILE, StrFormat("[CopyLocalHDFile] Local COPY Operation Failed. Error (errno=%d): %d",
                                                   error, DISK_ERROR_WRITING_FILE));
  }
  if (have_times) platform::SetFileTimes(target_host, times);
  if (size) *size = copied > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(copied);
  return Failure{};
}

Failure AppendToFAT16File(CommandContext& context, const std::string& target, const std::string& source) {
  Partition& part = context.partition;
  RemoveLocalFile(kAppendWorkFile);
  if (HasWildcard(target)) return Fail(INVALID_FILENAME_PARAMETER, StrFormat("Invalid Filename: %s", target.c_str()));
  PartitionTarget parts = SplitTarget(target);
  uint16_t directory = part.current.cluster;
  if (!parts.directory.empty() && !ResolveDirectoryPath(part, parts.directory, &directory))
    return Fail(DIR_PATH_NOT_FOUND, StrFormat("Directory/Path Not Found: %s", parts.directory.c_str()));
  // The work file is made afresh: whatever took its name since it was removed (a link
  // planted in between) is never written through. Other failures are reported where the
  // file is written.
  int error = 0;
  int made = platform::CreateExclusive(HostPath(kAppendWorkFile), &error);
  if (made < 0 && error == EEXIST)
    return Fail(UNABLE_TO_CREATE_LOCAL_TEMP_FILE,
                StrFormat("Unable To Open/Create Locate Local Temp File: %s", kAppendWorkFile));
  platform::CloseFile(made);
  bool existed = FindFile(part, directory, parts.name).has_value();
  if (existed) {
    if (Failure copied = CopyFileFromFAT16ToLocalHD(part, target, kAppendWorkFile)) return copied;
  }
  int in = platform::OpenForReading(HostPath(source), &error);
  if (in < 0)
    return Fail(UNABLE_TO_LOCATE_LOCAL_FILE, StrFormat(error == platform::kNotRegularFile
                                                           ? "Not A Regular File, Not Appended: %s"
                                                           : "Unable To Locate Local File: %s",
                                                       source.c_str()));
  int work = platform::OpenForAppending(HostPath(kAppendWorkFile), &error);
  if (work < 0) {
    platform::CloseFile(in);
    return Fail(UNABLE_TO_CREATE_LOCAL_TEMP_FILE,
                StrFormat("Unable To Open/Create Locate Local Temp File: %s", kAppendWorkFile));
  }
  bool written = (!existed || WriteText(work, "\r\n", &error)) && AppendTextPieces(in, work);
  platform::CloseFile(in);
  platform::CloseFile(work);
  if (!written)
    return Fail(ERROR_WRITING_LOCAL_FILE, StrFormat("Write Error Appending File: %s, to Local Temp File: %s",
                                                    source.c_str(), kAppendWorkFile));
  DeleteFAT16File(part, target);
  Failure result = CopyLocalFileToFAT16(part, kAppendWorkFile, target);
  // The rebuilt text stays until the drive holds it.
  if (part.drive.FlushHardDrive() != 0 && !result) result = Fail(DISK_ERROR_WRITING_FILE, kNotWritten);
  if (!result) RemoveLocalFile(kAppendWorkFile);
  return result;
}

int AppendFileCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  Failure result = AppendToFAT16File(context, tokens[1], tokens[2]);
  message = result.message;
  return result.code;
}

int LogCommand(CommandContext& context, std::string& message, const TokenArray& tokens, unsigned) {
  RemoveLocalFile(kAppendLineFile);
  const std::string& target = tokens[1];
  if (HasWildcard(target)) {
    message = StrFormat("Invalid Filename: %s", target.c_str());
    return INVALID_FILENAME_PARAMETER;
  }
  int error = 0;
  int fd = platform::CreateExclusive(HostPath(kAppendLineFile), &error);
  bool written = fd >= 0 && WriteText(fd, LogText(context.raw_line) + "\n", &error);
  platform::CloseFile(fd);
  if (!written) {
    message = StrFormat("Unable To Open/Create Locate Local Temp File: %s", kAppendLineFile);
    return UNABLE_TO_CREATE_LOCAL_TEMP_FILE;
  }
  Failure result = AppendToFAT16File(context, target, kAppendLineFile);
  if (!result) RemoveLocalFile(kAppendLineFile);
  message = result.message;
  return result.code;
}
