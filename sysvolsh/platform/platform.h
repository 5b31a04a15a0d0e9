// The only door to the operating system. Everything the shell needs from the system goes
// through these few calls, so a Windows build replaces the implementation alone: posix/
// for Linux, win32/ for Windows (the files beside this one serve both).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// ---- files ----------------------------------------------------------------
// The drive calls of posix/file_device.cpp (Linux; Windows opens its drives in win32/drive.cpp).
// Opens a disk image or a block device for reading and writing; -1 and *error on failure.
// A block device is opened exclusively (O_EXCL); when the system refuses that because it
// has claimed the device itself (a mounted partition, a RAID or volume-group member) or
// another program has, it is opened without and *claimed_elsewhere is set.
int OpenDrive(const std::string& path, int* error, bool* claimed_elsewhere);
// Takes an exclusive, non-blocking lock on an open drive, kept until it is closed: 1 taken,
// 0 held by another process, -1 failed. On a block device a lock held shared is tried again
// for a moment first: the system's device manager holds one while it probes a disk that a
// program has just written and closed.
int LockDrive(int fd);
void CloseFile(int fd);
// One positioned transfer; bytes moved, or -1 with *error. Error numbers of the local-file
// calls are the C library's (errno values, also on Windows).
long ReadAt(int fd, uint64_t offset, uint8_t* buffer, size_t length, int* error);
long WriteAt(int fd, uint64_t offset, const uint8_t* buffer, size_t length, int* error);
// Size in bytes of an open file (st_size) or block device (BLKGETSIZE64); false on failure.
bool DeviceSize(int fd, uint64_t* bytes);
// True when the open descriptor is a block device; *rdev receives its device number.
bool IsBlockDevice(int fd, uint64_t* rdev);

// Local files read and written as plain bytes (use ReadAt / WriteAt / DeviceSize / CloseFile).
// Opens an existing regular file for reading. Anything else is refused without being opened
// for reading (*error kNotRegularFile): a folder, a FIFO or a device, whose open or reads
// may wait for ever or never end, and the files of /proc and /sys, whose sizes say nothing
// of what they hold. -1 and *error on failure. With `size`, the file's size from the same
// look.
constexpr int kNotRegularFile = -1;  // no system error number
int OpenForReading(const std::string& path, int* error, uint64_t* size = nullptr);
// Creates a file for writing, truncating one that exists; a symbolic link (a reparse point
// on Windows) in the last place of the path is never followed (ELOOP), and a FIFO without a
// reader is not waited for (ENXIO). -1 and *error on failure.
int CreateForWriting(const std::string& path, int* error);
// Creates a new file for writing that must not exist yet, not even as a link (EEXIST): the
// shell's own temporary files. -1 and *error on failure.
int CreateExclusive(const std::string& path, int* error);
// True when something (also a link, dangling or not) has that name.
bool NameTaken(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool RemoveFile(const std::string& path);
// Creates the file empty, replacing a regular file of that name; a symbolic link in
// the last place of the path is never followed (false).
bool CreateEmptyFile(const std::string& path);
// Appends text in the system's text mode ("\n" is written as CR LF on Windows), creating
// the file when missing; false when it cannot be opened (also for a symbolic link in the
// last place of the path, which is never followed). The log.
bool AppendToFile(const std::string& path, const std::string& text);
// The first line of a text file without its line end; false when it is no regular file or
// cannot be read.
bool ReadFirstLine(const std::string& path, std::string* line);
// Names in a directory (no "." or ".."), unsorted; false when it cannot be read.
bool ListDirectory(const std::string& path, std::vector<std::string>* names);
std::string WorkingDirectory();
// The default log file: sysvolsh.log in the current directory, unless that is an installed
// package's folder (any under /usr, which the system keeps as installed, or one this user
// may not write): then in /var/log/diagmedia for root, else in $XDG_STATE_HOME/diagmedia
// ($HOME/.local/state/diagmedia), made when missing. "" when that folder cannot be had
// safely (not a folder of this user, or no home): then there is no log.
std::string DefaultLogPath();

// Local files for the copy and append commands.
// Opens a file for appending, creating it when missing; a symbolic link in the last place
// of the path is never followed (ELOOP). -1 and *error on failure.
int OpenForAppending(const std::string& path, int* error);
// Writes all bytes at the file's current position (the end, for a file opened for
// appending); false with *error when a write fails or stops short.
bool WriteAll(int fd, const uint8_t* bytes, size_t length, int* error);
// Creation, last-access and last-write times of a file (Linux has no settable creation
// time: it is neither read nor set there).
struct FileTimes {
  struct Stamp {
    int64_t seconds = 0, nanoseconds = 0;  // since 1970
  };
  Stamp creation, access, write;
};
bool GetFileTimes(const std::string& path, FileTimes* times);
bool SetFileTimes(const std::string& path, const FileTimes& times);

// One entry of a local folder listing.
struct LocalEntry {
  std::string name;  // as the file system spells it
  bool directory = false;
};
// True when `name` matches the DOS wildcard `pattern`, ignoring case: with a dot in the
// pattern, the parts before and after the last dot are compared with the name's parts
// (a name without a dot has an empty extension); '*' matches any run of characters and '?'
// any one, so "*.*" matches every name.
bool MatchesDosWildcard(const std::string& name, const std::string& pattern);
// The order of FindLocalEntries: names without regard to case, equal ones as spelled.
bool LocalNameBefore(const std::string& a, const std::string& b);
// Entries of `folder` matching `pattern`, in case-insensitive name order; false when the
// folder cannot be read.
bool FindLocalEntries(const std::string& folder, const std::string& pattern, std::vector<LocalEntry>* found);

// A local text file read line by line from its start (batch files).
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when the file cannot be opened for reading or is a directory.
  bool Open(const std::string& path);
  // The next line without its line end (LF, or CR LF). At most max_length characters are
  // kept; *too_long tells that the line had more (the rest is consumed). False at the end
  // of the file or on a read error.
  bool ReadLine(std::string* line, size_t max_length, bool* too_long);
  // Back to the first line.
  void Rewind();

 private:
  bool Fill();
  int fd_ = -1;
  uint64_t offset_ = 0;  // of the byte after buffer_
  std::string buffer_;
  size_t next_ = 0;
};

// ---- drives -------------------------------------------------------------------
// Mount points whose file system lies on device `rdev` within sectors [first, first+count)
// (Linux; Windows dismounts instead, see DismountUtilityPartition).
std::vector<std::string> MountsOverlapping(uint64_t rdev, uint64_t first, uint64_t count);
// The disk the system itself runs from, where the system can tell: on Windows the disk of
// drive C: (IOCTL_STORAGE_GET_DEVICE_NUMBER on "\\.\C:", exactly 12 bytes back). False
// on Linux, which has no such lookup.
bool SystemDiskNumber(uint32_t* disk);
// Device name of disk n of the drive search: "\\.\PHYSICALDRIVE<n>" on Windows; on Linux
// the n-th whole disk in /sys/block name order (loop, ram, zram, sr, fd, md and dm-* left
// out), under $SYSVOLSH_SYSROOT when set. "" when there is no such disk.
std::string DiskDeviceName(uint32_t n);
// The major version of the Windows NT-family system, 0 on another platform. Linux answers 5:
// the shell's version test passes there, and no step of Vista (6) and later runs.
int NtMajorVersion();
// Windows Vista and later: locks and dismounts the volume of partition `partition` of disk
// `disk` through the native API, so that raw writes reach its sectors. Once per process;
// prints its messages to standard output and returns 0 or the system's error code.
int DismountUtilityPartition(uint32_t disk, uint32_t partition);

// ---- single instance ------------------------------------------------------
// Keeps the shell to one copy. Windows: the named mutex of that name (OpenMutexA, then
// CreateMutexA; one that exists already means another copy). Linux: an exclusive,
// non-blocking lock on the named file for the life of the process: in $XDG_RUNTIME_DIR
// when it is set, else in /run for root (its own folder, where no other user can hold or
// replace the file), else in /tmp under the name, "-" and the user id. A missing file is
// made with mode 0600; one that is there must be a regular file of the effective user, not
// a link, and is never re-moded. 1 taken, 0 held by another process, -1 refused. *path
// receives the lock's path (the mutex's name), *why what is wrong with it.
int AcquireInstanceLock(const std::string& name, std::string* path, std::string* why);

// ---- console --------------------------------------------------------------
// A terminal on Linux, a console on Windows.
bool StdinIsTerminal();
bool StdoutIsTerminal();
// Text to standard output (WriteConsoleA for a console) and standard error.
void WriteStdout(const std::string& text);
void WriteStderr(const std::string& text);
// Text attribute words as Windows keeps them: bits 0-2 the foreground colour (blue, green,
// red), bit 3 its intensity.
constexpr int kNoAttributes = -1;
// Sets the console up for the shell and returns the attribute word in use, or kNoAttributes
// when standard output shows no colours (no console or terminal). Windows: the cursor made
// visible with size 60, the cursor, mode and attributes saved. Linux: 0x07; a terminal on
// standard input goes into raw mode (no echo, no line buffering, ISIG off, output
// processing kept), restored by RestoreConsole and at every exit.
int PrepareConsole();
void RestoreConsole();
// Shows the text written from now on with the attribute word (Linux: ANSI sequences).
void SetTextAttributes(int attributes);
// MessageBeep(MB_ICONEXCLAMATION) on Windows; BEL to a terminal on Linux.
void Beep();
// Next input byte of standard input read as a stream (a pipe or a file; on Linux also a
// terminal): 0..255, kNoByte when none arrived within timeout_ms (-1 waits), kEndOfInput
// when standard input has ended.
constexpr int kNoByte = -1;
constexpr int kEndOfInput = -2;
int ReadInputByte(int timeout_ms);
// Windows, standard input a console: the next key from the runtime's keyboard functions
// (_kbhit, _getch): its character code, or 0x1B00 plus the second code of a key reported as
// extended (first code 0 or 0xE0); kNoByte when none came within timeout_ms. Elsewhere
// (Linux, and Windows input that is no console) kNoKeyboard: keys are bytes of
// ReadInputByte.
constexpr int kNoKeyboard = -3;
int ReadConsoleKey(int timeout_ms);

// ---- events ----------------------------------------------------------------
// Windows: console control handlers (SetConsoleCtrlHandler); the first call's handler maps
// the close, logoff and shutdown events to on_abort(755 / 756 / 754), a later call with
// on_interrupt installs one that is asked first and takes Ctrl+C and Ctrl+Break. Linux:
// SIGHUP and SIGTERM call on_abort(755 / 754); SIGINT calls on_interrupt; SIGPIPE is
// ignored. Handlers must only record.
void InstallEventHandlers(void (*on_abort)(int code), void (*on_interrupt)());

// ---- memory -------------------------------------------------------------------
// Asks the system for the pages of a fresh, untouched allocation in one go, where first
// touching them one by one costs a fault each. Nothing happens where it is not supported.
void ProvidePages(void* start, size_t length);

// ---- time and misc ----------------------------------------------------------
void SleepMilliseconds(unsigned ms);
int64_t NowSeconds();
std::tm LocalTimeNow();
// The system's text for an error number, or "" when it has none: on Linux the C library's
// (strerror), on Windows the system message table's (FormatMessageA, its line end kept).
std::string SystemErrorString(int error);
// The system's last-error code (errno; GetLastError on Windows).
int LastError();
void SetLastError(int error);
std::string GetEnv(const std::string& name, bool* defined);

}  // namespace platform
