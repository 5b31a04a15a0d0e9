// A Windows of the tests' own behind the Win32 units' call table
// (platform/win32_api.h): drives with their storage descriptors, geometry,
// volumes and SCSI answers, drive letters, the device manager's disk list,
// programs that start and end, and the consent prompt of "runas". Every call
// is written to a journal, one line each, so that a test sees the calls the
// units make and their order; calls on handles that are not the fake's
// (pipes, files) go to the system.
#pragma once

#include "platform/win32_api.h"

#include <ntddscsi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// What a drive answers one SCSI command.
struct ScsiAnswer {
  // Becomes the block's ScsiStatus. A status other than 0 still leaves the DeviceIoControl call
  // itself successful; failure is what makes the call fail.
  UCHAR status = 0;
  // Copied into the caller's block whatever the status is, and cut to the SenseInfoLength the
  // caller gave.
  std::vector<UCHAR> sense;
  std::vector<UCHAR> data;  // for data from the device
  std::optional<DWORD> failure;  // the request itself fails with this system error (0 too)
};
using ScsiHandler = std::function<ScsiAnswer(const SCSI_PASS_THROUGH_DIRECT& request)>;

// A drive is found by its exact path when opened. Two entries may stand for one disk under two
// paths, but each then has its own data, so a write through one is not seen through the other.
struct Drive {
  std::string name;   // the journal's name: "PhysicalDrive1", "E:"
  std::wstring path;  // what CreateFileW opens
  DWORD type = FILE_DEVICE_DISK;
  DWORD number = 0;
  bool numbered = true;  // answers IOCTL_STORAGE_GET_DEVICE_NUMBER
  std::string vendor, product, revision, serial;
  bool removable = false;
  STORAGE_BUS_TYPE bus = BusTypeUsb;
  // The geometry is worked out from this alone. Raw reads and writes go by the length of data
  // instead, so a test that needs both sets both.
  uint64_t bytes = 0;                         // IOCTL_DISK_GET_DRIVE_GEOMETRY's size; 0: no medium
  // Without a value the extents request is refused with ERROR_INVALID_FUNCTION, as opposed to an
  // empty list, which answers with a count of zero.
  std::optional<std::vector<DWORD>> extents;  // a volume's disks
  std::vector<MEDIA_TYPE> mediaTypes;         // IOCTL_DISK_GET_MEDIA_TYPES
  // An empty fileSystem makes GetVolumeInformationW fail for this drive, even when a label is set.
  std::wstring label, fileSystem;             // GetVolumeInformationW of a letter's root
  DWORD alignmentMask = 0;                    // the adapter's
  // Without a handler a pass-through request fails with ERROR_INVALID_FUNCTION. The handler runs
  // while the System's mutex is held, so it must not call the System's public methods: the mutex
  // is not recursive.
  ScsiHandler scsi;
  // Starts as the test gives it and grows when a write goes past its end.
  std::string data;  // what raw reads and writes reach
};

// One CreateProcessW call as the units made it.
struct ProcessStart {
  std::wstring application;  // "" for none
  std::wstring commandLine;
  BOOL inheritHandles = FALSE;
  DWORD flags = 0;
  // Empty when the caller passed no block and the program would inherit its parent's environment.
  std::vector<wchar_t> environment;  // the whole block, both final zeros included
  std::wstring directory;            // "" for none
  DWORD startupFlags = 0;
  WORD showWindow = 0;
  DWORD startupSize = 0;
};

// One ShellExecuteExW call.
struct ElevatedStart {
  std::wstring verb, file, parameters;
  ULONG mask = 0;
  int show = 0;
};

// The call table holds plain function pointers, so its functions are static and reach the object
// through Current(). One static mutex guards that pointer and the state of each System, because
// units and test may call from different threads. The public methods take the mutex themselves;
// the private helpers that touch the state expect it to be held already.
class System {
 public:
  // In force for its life; one made while another lives stands in for it
  // until it goes.
  System() : scoped_(Table()) {
    std::lock_guard lock(Mutex());
    // Systems nest like a stack: the newest answers the calls and remembers the one before it.
    // They therefore have to go in the reverse order of their making.
    previous_ = std::exchange(Current(), this);
  }
  ~System() {
    std::lock_guard lock(Mutex());
    Current() = previous_;
  }
  // Current() holds this object's address, so a copy would not be the System that answers.
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // ---- what the machine has ----
  void AddDrive(Drive drive) { Locked([&] { drives_.push_back(std::move(drive)); }); }
  // A disk interface of the device manager: the path CreateFileW opens.
  void AddDiskInterface(const std::wstring& path) { Locked([&] { interfaces_.push_back(path); }); }
  // A drive letter of a drive type (DRIVE_REMOVABLE, DRIVE_CDROM, ...).
  void AddLetter(char letter, UINT type) { Locked([&] { letters_[letter] = type; }); }
  void SetWindowsFolder(const std::wstring& folder) { Locked([&] { windows_ = folder; }); }
  // GetVolumePathNameW of paths that begin with prefix; else the path's first three characters.
  void SetVolumeRoot(const std::wstring& prefix, const std::wstring& root) {
    // Roots are kept in the order they were added, and a later matching prefix wins over an
    // earlier one. Add the general prefix first and the narrower one after it.
    Locked([&] { roots_.push_back({prefix, root}); });
  }
  void SetDosDevice(const std::wstring& name, const std::wstring& target) {
    // The name is matched exactly as the caller passes it, for example "Z:" without a backslash.
    Locked([&] { dosDevices_[name] = target; });
  }
  // What a started program does: its exit code, or nothing to fail the start.
  void OnProcessStart(std::function<std::optional<DWORD>(const ProcessStart&)> program) {
    Locked([&] { program_ = std::move(program); });
  }
  // What the consent prompt gives: the copy's exit code, or the start's error.
  void OnElevatedStart(std::function<std::optional<DWORD>(const ElevatedStart&, DWORD* error)> prompt) {
    Locked([&] { prompt_ = std::move(prompt); });
  }

  // ---- what happened ----
  std::vector<std::string> Journal() const {
    // A copy is returned, so the test can go through it while other threads go on adding lines.
    std::lock_guard lock(Mutex());
    return journal_;
  }
  // The journal's lines that contain any of the words, repeats of a line
  // written once with " x N".
  std::vector<std::string> Calls(const std::vector<std::string>& words) const {
    // Lines that match no word are dropped before repeats are counted, so they do not break a run.
    // Asked for "A:", 45 equal writes of 32768 bytes, together 1474560, come back as the one line
    // "WriteFile A: 32768 x 45".
    std::vector<std::string> lines;
    std::string last;
    int repeats = 0;
    auto flush = [&] {
      // Before the first wanted line repeats is 0, so lines.back() is not reached on an empty
      // list. A run of one stays without a count.
      if (repeats > 1) lines.back() += " x " + std::to_string(repeats);
    };
    // Journal() takes the mutex itself, so this method must not hold it here.
    for (const std::string& line : Journal()) {
      bool wanted = std::any_of(words.begin(), words.end(), [&](const std::string& w) { return line.find(w) != std::string::npos; });
      if (!wanted) continue;
      if (line == last) {
        ++repeats;
        continue;
      }
      flush();
      lines.push_back(line);
      last = line;
      repeats = 1;
    }
    // No further line follows to close the last run, so it gets its count here.
    flush();
    return lines;
  }
  std::vector<ProcessStart> ProcessStarts() const {
    std::lock_guard lock(Mutex());
    return starts_;
  }
  std::vector<ElevatedStart> ElevatedStarts() const {
    std::lock_guard lock(Mutex());
    return elevated_;
  }
  // The pass-through blocks as they were sent, byte for byte.
  std::vector<std::vector<char>> PassThroughBlocks() const {
    std::lock_guard lock(Mutex());
    return blocks_;
  }
  // The first drive of that name counts. An unknown name gives an empty string, the same as a
  // drive without data.
  std::string DataOf(const std::string& name) const {
    std::lock_guard lock(Mutex());
    for (const Drive& d : drives_) {
      if (d.name == name) return d.data;
    }
    return {};
  }
  // Handles of the fake's still open.
  std::vector<std::string> OpenHandles() const {
    std::lock_guard lock(Mutex());
    std::vector<std::string> names;
    // The map is sorted by handle and handles are numbered upwards, so the names come in the order
    // of opening. Process and thread handles are listed as well until they are closed.
    for (const auto& [h, open] : handles_) names.push_back(open.name);
    return names;
  }

 private:
  struct Open {
    std::string name;
    // An index stays right when AddDrive makes the vector move its elements; a pointer into
    // drives_ would not.
    size_t drive = SIZE_MAX;  // index into drives_; SIZE_MAX: a process or thread
    uint64_t position = 0;
    // Set for processes. A thread or drive has none, and GetExitCodeProcess refuses its handle.
    std::optional<DWORD> exitCode;
  };

  // Handles from here upwards are taken for the fake's own and lower ones go to the system, so the
  // system's real handles have to stay below this value.
  static constexpr uintptr_t kFirstHandle = 0x7E000000;
  // The one device list handle that is given out. It lies below kFirstHandle and is compared by
  // value in the SetupDi functions, not looked up in handles_.
  static constexpr uintptr_t kDeviceInfo = 0x7D000000;

  // Not recursive: code that holds it must not call a public method of System or one of the
  // table's functions.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Returned by reference so that the constructor and destructor can replace the pointer itself.
  static System*& Current() {
    static System* current = nullptr;
    return current;
  }
  template <class F>
  void Locked(F f) {
    std::lock_guard lock(Mutex());
    f();
  }
  void Log(std::string line) { journal_.push_back(std::move(line)); }
  // Each wide character is cut to one char, so ASCII text comes through whole and other characters
  // do not.
  static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

  HANDLE NewHandle(Open open) {
    // The counter is raised first, so the first handle is 0x7E000008 and the next 0x7E000010. A
    // System does not give a number out twice, so a handle used after its closing is not found.
    HANDLE h = reinterpret_cast<HANDLE>(kFirstHandle + 8 * ++lastHandle_);
    handles_[h] = std::move(open);
    return h;
  }
  // The pointer holds until this handle's entry is erased; adding other handles does not move it,
  // because a map keeps its nodes in place.
  Open* Find(HANDLE h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : &it->second;
  }
  // INVALID_HANDLE_VALUE is the highest address and so counts as ours too. Find then has no entry
  // for it and the call fails with ERROR_INVALID_HANDLE.
  static bool Ours(HANDLE h) { return reinterpret_cast<uintptr_t>(h) >= kFirstHandle; }

  // The generic rights alone are shown. An open that asks for neither, as for a mere query, is
  // written as "-", for example "CreateFileW A: - share rw".
  static std::string Access(DWORD access) {
    std::string text;
    if (access & GENERIC_READ) text += "r";
    if (access & GENERIC_WRITE) text += "w";
    return text.empty() ? "-" : text;
  }
  static std::string Share(DWORD share) {
    std::string text;
    if (share & FILE_SHARE_READ) text += "r";
    if (share & FILE_SHARE_WRITE) text += "w";
    return text.empty() ? "-" : text;
  }
  // An unlisted code appears as its number, so a new request a unit makes still shows in the
  // journal.
  static std::string Control(DWORD code) {
    switch (code) {
      case IOCTL_STORAGE_GET_DEVICE_NUMBER: return "IOCTL_STORAGE_GET_DEVICE_NUMBER";
      case IOCTL_STORAGE_QUERY_PROPERTY: return "IOCTL_STORAGE_QUERY_PROPERTY";
      case IOCTL_DISK_GET_DRIVE_GEOMETRY: return "IOCTL_DISK_GET_DRIVE_GEOMETRY";
      case IOCTL_DISK_GET_MEDIA_TYPES: return "IOCTL_DISK_GET_MEDIA_TYPES";
      case IOCTL_DISK_UPDATE_PROPERTIES: return "IOCTL_DISK_UPDATE_PROPERTIES";
      case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: return "IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS";
      case FSCTL_LOCK_VOLUME: return "FSCTL_LOCK_VOLUME";
      case FSCTL_UNLOCK_VOLUME: return "FSCTL_UNLOCK_VOLUME";
      case FSCTL_DISMOUNT_VOLUME: return "FSCTL_DISMOUNT_VOLUME";
      case IOCTL_SCSI_PASS_THROUGH_DIRECT: return "IOCTL_SCSI_PASS_THROUGH_DIRECT";
      default: return "control " + std::to_string(code);
    }
  }

  // ---- the calls ----

  HANDLE DoCreateFile(LPCWSTR path, DWORD access, DWORD share, DWORD flags) {
    // The comparison is exact, including upper and lower case. A null result means no drive has
    // this path, and CreateFileW then decides between refusing and passing on.
    std::wstring wanted = path;
    for (size_t i = 0; i < drives_.size(); ++i) {
      if (drives_[i].path != wanted) continue;
      Log("CreateFileW " + drives_[i].name + " " + Access(access) + " share " + Share(share) +
          ((flags & FILE_FLAG_NO_BUFFERING) ? " no-buffering" : "") +
          ((flags & FILE_FLAG_WRITE_THROUGH) ? " write-through" : ""));
      return NewHandle({drives_[i].name, i, 0, std::nullopt});
    }
    return nullptr;  // not a drive of ours
  }

  // The caller holds the mutex and has checked that the handle belongs to a drive; a process or
  // thread handle would index far past the end of drives_.
  BOOL DoControl(Open& open, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
    Drive& drive = drives_[open.drive];
    std::string line = "DeviceIoControl " + drive.name + " " + Control(code);
    *returned = 0;
    // All or nothing: a buffer smaller than size gets no bytes and ERROR_INSUFFICIENT_BUFFER.
    // Requests that allow a shortened answer pass the smaller size themselves.
    auto answer = [&](const void* data, size_t size) {
      if (out == nullptr || outSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      std::memcpy(out, data, size);
      *returned = static_cast<DWORD>(size);
      return TRUE;
    };
    switch (code) {
      case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        Log(line);
        // The comma sets the error and gives FALSE in one statement, a form used throughout for
        // calls that fail.
        if (!drive.numbered) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
        STORAGE_DEVICE_NUMBER number{drive.type, drive.number, 0};
        return answer(&number, sizeof number);
      }
      case IOCTL_STORAGE_QUERY_PROPERTY: {
        const auto* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
        // The size is checked first, so a missing or short input is refused before query is read.
        if (inSize < sizeof(STORAGE_PROPERTY_QUERY) || query->QueryType != PropertyStandardQuery) {
          Log(line + " bad query");
          return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        }
        if (query->PropertyId == StorageAdapterProperty) {
          Log(line + " adapter");
          STORAGE_ADAPTER_DESCRIPTOR adapter{};
          adapter.Version = adapter.Size = sizeof adapter;
          adapter.AlignmentMask = drive.alignmentMask;
          // A shorter buffer gets the beginning of the descriptor, where Version and Size stand,
          // so that a caller can learn the size and ask again.
          return answer(&adapter, std::min<size_t>(sizeof adapter, outSize));
        }
        Log(line + " device");
        std::vector<char> descriptor = Descriptor(drive);
        // The first eight bytes are Version and Size, and Size tells the full length even when the
        // answer is cut. A caller that asks with just that header can then ask again with room for
        // everything.
        size_t size = std::min<size_t>(descriptor.size(), outSize);
        return answer(descriptor.data(), size);
      }
      case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
        Log(line);
        if (drive.bytes == 0) return SetLastError(ERROR_NOT_READY), FALSE;
        DISK_GEOMETRY geometry{};
        // With one track of one sector per cylinder, the product of the fields is the size again:
        // 1474560 bytes give 2880 cylinders of 512. Sizes should be multiples of 512, since a
        // remainder is lost: 1000 bytes would show as 512.
        geometry.Cylinders.QuadPart = static_cast<LONGLONG>(drive.bytes / 512);
        geometry.MediaType = FixedMedia;
        geometry.TracksPerCylinder = 1;
        geometry.SectorsPerTrack = 1;
        geometry.BytesPerSector = 512;
        return answer(&geometry, sizeof geometry);
      }
      case IOCTL_DISK_GET_MEDIA_TYPES: {
        Log(line);
        std::vector<DISK_GEOMETRY> types;
        for (MEDIA_TYPE type : drive.mediaTypes) {
          DISK_GEOMETRY g{};
          g.MediaType = type;
          types.push_back(g);
        }
        // A drive without media types refuses the request, which is how a flash drive's letter
        // differs from a diskette drive's in these tests.
        if (types.empty()) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
        return answer(types.data(), types.size() * sizeof(DISK_GEOMETRY));
      }
      case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
        Log(line);
        if (!drive.extents) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
        // VOLUME_DISK_EXTENTS already includes room for one extent, so two disks get room for
        // three. The buffer starts as zeros, and the extents' offsets and lengths stay zero.
        std::vector<char> buffer(sizeof(VOLUME_DISK_EXTENTS) + drive.extents->size() * sizeof(DISK_EXTENT));
        auto* extents = reinterpret_cast<VOLUME_DISK_EXTENTS*>(buffer.data());
        extents->NumberOfDiskExtents = static_cast<DWORD>(drive.extents->size());
        for (size_t i = 0; i < drive.extents->size(); ++i) extents->Extents[i].DiskNumber = (*drive.extents)[i];
        return answer(buffer.data(), std::min<size_t>(buffer.size(), outSize));
      }
      case FSCTL_LOCK_VOLUME:
      case FSCTL_UNLOCK_VOLUME:
      case FSCTL_DISMOUNT_VOLUME:
      case IOCTL_DISK_UPDATE_PROPERTIES:
        // These succeed without changing the drive, so a test has to check locking by the
        // journal's order. The added words make a call that passes a buffer differ from the bare
        // line a test expects.
        Log(line + (in == nullptr && out == nullptr ? "" : " with buffers"));
        return TRUE;
      case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        return DoPassThrough(drive, line, in, inSize, out, outSize, returned);
      default:
        Log(line);
        return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
    }
  }

  BOOL DoPassThrough(Drive& drive, const std::string& line, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned) {
    // Kept before the answer is written, because status, sense and length go back into this same
    // block.
    blocks_.emplace_back(static_cast<char*>(in), static_cast<char*>(in) + inSize);
    auto* sptd = static_cast<SCSI_PASS_THROUGH_DIRECT*>(in);
    char opcode[8];
    std::snprintf(opcode, sizeof opcode, " %02X", sptd->Cdb[0]);
    Log(line + opcode);
    // The answer is written through in, so input and output have to be the same block. The request
    // is already in the journal at this point, even when it is refused.
    if (!drive.scsi || in != out || inSize != outSize) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
    ScsiAnswer a = drive.scsi(*sptd);
    if (a.failure) return SetLastError(*a.failure), FALSE;
    sptd->ScsiStatus = a.status;
    // For a command that sends data to the device, a.data is ignored and the caller's buffer and
    // length stay as they were.
    if (sptd->DataIn == SCSI_IOCTL_DATA_IN) {
      // The shorter of the two lengths counts and is reported back: 12 bytes answered to a request
      // for 255 leave DataTransferLength at 12, while a longer answer is cut to the request.
      size_t n = std::min<size_t>(a.data.size(), sptd->DataTransferLength);
      std::memcpy(sptd->DataBuffer, a.data.data(), n);
      sptd->DataTransferLength = static_cast<ULONG>(n);
    }
    // SenseInfoOffset counts from the start of the block, so the sense lands inside the block the
    // caller sent.
    std::memcpy(static_cast<char*>(in) + sptd->SenseInfoOffset, a.sense.data(),
                std::min<size_t>(a.sense.size(), sptd->SenseInfoLength));
    *returned = inSize;
    return TRUE;
  }

  static std::vector<char> Descriptor(const Drive& drive) {
    // The fixed part comes first and the strings are appended behind it. Their places are kept as
    // offsets from the start, since the vector may move while it grows.
    std::vector<char> bytes(sizeof(STORAGE_DEVICE_DESCRIPTOR));
    auto put = [&](const std::string& text) -> DWORD {
      // Offset 0 is the descriptor's way of saying that it has no such string.
      if (text.empty()) return 0;
      DWORD at = static_cast<DWORD>(bytes.size());
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.push_back('\0');
      return at;
    };
    // Padded with blanks as drives pad their inquiry strings.
    DWORD vendor = put(drive.vendor.empty() ? "" : drive.vendor + "  ");
    DWORD product = put(drive.product.empty() ? "" : drive.product + "   ");
    DWORD revision = put(drive.revision);
    DWORD serial = put(drive.serial);
    // Taken after the last string is in place: an earlier pointer could be left dangling when the
    // vector grows. Size below also needs the final length.
    auto* d = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(bytes.data());
    d->Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    d->Size = static_cast<DWORD>(bytes.size());
    // The SCSI peripheral device types: 5 is a CD or DVD drive, 0 a direct-access disk.
    d->DeviceType = drive.type == FILE_DEVICE_CD_ROM ? 5 : 0;
    d->RemovableMedia = drive.removable;
    d->VendorIdOffset = vendor;
    d->ProductIdOffset = product;
    d->ProductRevisionOffset = revision;
    d->SerialNumberOffset = serial;
    d->BusType = drive.bus;
    return bytes;
  }

  // ---- the table ----

  static System& Me() { return *Current(); }

  static HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE model) {
    {
      // The inner block lets go of the mutex before a path that is no device goes to the system's
      // CreateFileW.
      std::lock_guard lock(Mutex());
      if (HANDLE h = Me().DoCreateFile(path, access, share, flags)) return h;
      std::wstring p = path;
      // A device path that no drive has is refused here and not passed on, so a test does not
      // reach a drive of the machine it runs on.
      if (p.rfind(L"\\\\.\\", 0) == 0 || p.rfind(L"\\\\?\\", 0) == 0) {
        Me().Log("CreateFileW " + Narrow(p) + " not found");
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
    }
    return platform::win32::SystemApi().CreateFileW(path, access, share, security, disposition, flags, model);
  }
  static BOOL WINAPI CloseHandle(HANDLE h) {
    if (!Ours(h)) return platform::win32::SystemApi().CloseHandle(h);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    // Written before the erase, since open points into the entry that goes.
    Me().Log("CloseHandle " + open->name);
    Me().handles_.erase(h);
    return TRUE;
  }
  static BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
    if (!Ours(h)) return platform::win32::SystemApi().ReadFile(h, buffer, size, done, overlapped);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr || open->drive == SIZE_MAX) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    Drive& drive = Me().drives_[open->drive];
    Me().Log("ReadFile " + drive.name + " " + std::to_string(size));
    // A read is cut at the end of data: at position 90 of 100 bytes, a request for 32 gives 10. At
    // or past the end it succeeds with 0 bytes, as at the end of a file.
    size_t n = open->position >= drive.data.size() ? 0 : std::min<size_t>(size, drive.data.size() - open->position);
    std::memcpy(buffer, drive.data.data() + open->position, n);
    open->position += n;
    *done = static_cast<DWORD>(n);
    return TRUE;
  }
  static BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
    if (!Ours(h)) return platform::win32::SystemApi().WriteFile(h, buffer, size, done, overlapped);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr || open->drive == SIZE_MAX) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    Drive& drive = Me().drives_[open->drive];
    // A buffer that does not begin on a multiple of 4096 is marked: an address ending in 0x200
    // leaves 0x200 under the mask. The write is still carried out, so the mark in the journal is
    // what tells a test.
    Me().Log("WriteFile " + drive.name + " " + std::to_string(size) +
             ((reinterpret_cast<uintptr_t>(buffer) & 0xFFF) == 0 ? "" : " unaligned"));
    // A write past the end extends the data, and a gap before it is filled with zeros.
    if (drive.data.size() < open->position + size) drive.data.resize(open->position + size);
    std::memcpy(drive.data.data() + open->position, buffer, size);
    open->position += size;
    *done = size;
    return TRUE;
  }
  static BOOL WINAPI SetFilePointerEx(HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER now, DWORD method) {
    if (!Ours(h)) return platform::win32::SystemApi().SetFilePointerEx(h, to, now, method);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    // Positions from the start alone are supported; a unit that seeks from the current place or
    // the end gets an error. Successful moves are not written to the journal.
    if (open == nullptr || method != FILE_BEGIN) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    open->position = static_cast<uint64_t>(to.QuadPart);
    if (now != nullptr) now->QuadPart = to.QuadPart;
    return TRUE;
  }
  static BOOL WINAPI FlushFileBuffers(HANDLE h) {
    if (!Ours(h)) return platform::win32::SystemApi().FlushFileBuffers(h);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    // The data was already in place after WriteFile, so the journal line is the flush's whole
    // effect.
    Me().Log("FlushFileBuffers " + open->name);
    return TRUE;
  }
  static BOOL WINAPI DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                     LPDWORD returned, LPOVERLAPPED overlapped) {
    if (!Ours(h)) {
      return platform::win32::SystemApi().DeviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
    }
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr || open->drive == SIZE_MAX) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    return Me().DoControl(*open, code, in, inSize, out, outSize, returned);
  }
  static DWORD WINAPI GetLogicalDrives() {
    std::lock_guard lock(Mutex());
    DWORD mask = 0;
    // Bit 0 is A:, so the letters A and E give 0x11. Letters have to be added in upper case for
    // the shift to be right.
    for (const auto& [letter, type] : Me().letters_) mask |= 1u << (letter - 'A');
    return mask;
  }
  static UINT WINAPI GetDriveTypeW(LPCWSTR root) {
    std::lock_guard lock(Mutex());
    std::wstring r = root;
    // A root in the form "E:\" is the one form looked up. Other text and letters that were not
    // added answer DRIVE_NO_ROOT_DIR.
    if (r.size() == 3 && r[1] == L':' && r[2] == L'\\') {
      auto it = Me().letters_.find(static_cast<char>(r[0]));
      if (it != Me().letters_.end()) return it->second;
    }
    return DRIVE_NO_ROOT_DIR;
  }
  static BOOL WINAPI GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD, LPDWORD, LPDWORD,
                                           LPWSTR fileSystem, DWORD fileSystemSize) {
    std::lock_guard lock(Mutex());
    std::wstring r = root;
    Me().Log("GetVolumeInformationW " + Narrow(r));
    for (const Drive& d : Me().drives_) {
      // The root has to be in device form: the path "\\.\F:" with a backslash added matches
      // "\\.\F:\", while "F:\" does not.
      if (d.path + L"\\" != r || d.fileSystem.empty()) continue;
      wcsncpy(label, d.label.c_str(), labelSize - 1);
      // wcsncpy adds no zero when the text fills the buffer, so the last place is set here. Both
      // buffers need room for at least one character.
      label[labelSize - 1] = 0;
      wcsncpy(fileSystem, d.fileSystem.c_str(), fileSystemSize - 1);
      fileSystem[fileSystemSize - 1] = 0;
      return TRUE;
    }
    return SetLastError(ERROR_UNRECOGNIZED_VOLUME), FALSE;
  }
  static DWORD WINAPI QueryDosDeviceW(LPCWSTR name, LPWSTR target, DWORD size) {
    std::lock_guard lock(Mutex());
    auto it = Me().dosDevices_.find(name);
    // A name without an entry answers as an ordinary disk volume, so a drive letter is a subst
    // drive only when the test sets a target for it.
    std::wstring value = it != Me().dosDevices_.end() ? it->second : L"\\Device\\HarddiskVolume1";
    if (value.size() + 2 > size) return SetLastError(ERROR_INSUFFICIENT_BUFFER), 0;
    std::copy(value.begin(), value.end(), target);
    target[value.size()] = target[value.size() + 1] = 0;
    return static_cast<DWORD>(value.size() + 2);
  }
  static UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    std::lock_guard lock(Mutex());
    const std::wstring& w = Me().windows_;
    // Too small a buffer gets the size needed with the final zero, a success the length without
    // it: for "C:\Windows" that is 11 or 10.
    if (w.size() + 1 > size) return static_cast<UINT>(w.size() + 1);
    std::copy(w.begin(), w.end(), buffer);
    buffer[w.size()] = 0;
    return static_cast<UINT>(w.size());
  }
  static BOOL WINAPI GetVolumePathNameW(LPCWSTR path, LPWSTR root, DWORD size) {
    std::lock_guard lock(Mutex());
    // The default root is the drive letter with its colon and backslash, "Z:\" for a path on Z:.
    std::wstring p = path, r = p.substr(0, 3);
    for (const auto& [prefix, value] : Me().roots_) {
      // The loop does not stop at a match, so the prefix added last decides.
      if (p.rfind(prefix, 0) == 0) r = value;
    }
    if (r.size() + 1 > size) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    std::copy(r.begin(), r.end(), root);
    root[r.size()] = 0;
    return TRUE;
  }
  static HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* type, PCWSTR, HWND, DWORD flags) {
    std::lock_guard lock(Mutex());
    bool disks = type != nullptr && IsEqualGUID(*type, GUID_DEVINTERFACE_DISK);
    Me().Log(std::string("SetupDiGetClassDevsW ") + (disks ? "disk" : "other") +
             ((flags & DIGCF_PRESENT) ? " present" : "") + ((flags & DIGCF_DEVICEINTERFACE) ? " interfaces" : ""));
    // The same list is given for any class; SetupDiEnumDeviceInterfaces is what refuses a class
    // other than disks.
    return reinterpret_cast<HDEVINFO>(kDeviceInfo);
  }
  static BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* type, DWORD index,
                                                 PSP_DEVICE_INTERFACE_DATA data) {
    std::lock_guard lock(Mutex());
    // The caller must set cbSize before the call, as the real function demands, or it gets
    // ERROR_INVALID_PARAMETER.
    if (set != reinterpret_cast<HDEVINFO>(kDeviceInfo) || type == nullptr ||
        !IsEqualGUID(*type, GUID_DEVINTERFACE_DISK) || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    }
    // This error is how a caller that counts index upwards learns that the list has ended.
    if (index >= Me().interfaces_.size()) return SetLastError(ERROR_NO_MORE_ITEMS), FALSE;
    // Reserved carries the index over to SetupDiGetDeviceInterfaceDetailW, so the caller has to
    // pass the same structure on unchanged.
    data->Reserved = index;
    return TRUE;
  }
  static BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                      PDWORD needed, PSP_DEVINFO_DATA) {
    std::lock_guard lock(Mutex());
    const std::wstring& path = Me().interfaces_.at(data->Reserved);
    // Counted in bytes with the final zero: a path of 10 characters needs 4 + 11 * 2 = 26.
    DWORD want = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                    (path.size() + 1) * sizeof(wchar_t));
    // Set before the size check, so that a first call without a buffer fails but still tells the
    // size for the second.
    if (needed != nullptr) *needed = want;
    if (detail == nullptr || size < want) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    // cbSize is the size of the fixed structure, not of the larger buffer that holds the path.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return SetLastError(ERROR_INVALID_USER_BUFFER), FALSE;
    std::copy(path.begin(), path.end(), detail->DevicePath);
    detail->DevicePath[path.size()] = 0;
    return TRUE;
  }
  static BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    std::lock_guard lock(Mutex());
    Me().Log(set == reinterpret_cast<HDEVINFO>(kDeviceInfo) ? "SetupDiDestroyDeviceInfoList" : "SetupDi? other");
    return TRUE;
  }
  static BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                                    LPSECURITY_ATTRIBUTES, BOOL inherit, DWORD flags, LPVOID environment,
                                    LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
    ProcessStart start;
    start.application = application != nullptr ? application : L"";
    start.commandLine = commandLine != nullptr ? commandLine : L"";
    start.inheritHandles = inherit;
    start.flags = flags;
    if (environment != nullptr) {
      const wchar_t* e = static_cast<const wchar_t*>(environment);
      size_t n = 0;
      while (e[n] != 0 || e[n + 1] != 0) ++n;
      // n stops at the first of the two final zeros, so both are included: "A=1" with its two
      // zeros is kept as 5 characters.
      start.environment.assign(e, e + n + 2);
    }
    start.directory = directory != nullptr ? directory : L"";
    start.startupFlags = startup->dwFlags;
    start.showWindow = startup->wShowWindow;
    start.startupSize = startup->cb;
    std::function<std::optional<DWORD>(const ProcessStart&)> program;
    {
      std::lock_guard lock(Mutex());
      // Recorded before the outcome is known, so a start that fails is in ProcessStarts() too.
      Me().starts_.push_back(start);
      Me().Log("CreateProcessW " + Narrow(start.commandLine));
      // Copied out and run without the mutex, so the test's program may use the System, for
      // example add a drive, without blocking itself.
      program = Me().program_;
    }
    // The program runs to its end inside this call. Without one set, each start succeeds with exit
    // code 0.
    std::optional<DWORD> code = program ? program(start) : std::optional<DWORD>(0);
    std::lock_guard lock(Mutex());
    if (!code) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    // The exit code is already known and stays with the process handle for GetExitCodeProcess. The
    // caller has to close both handles, or OpenHandles() lists them.
    info->hProcess = Me().NewHandle({"process", SIZE_MAX, 0, code});
    info->hThread = Me().NewHandle({"thread", SIZE_MAX, 0, std::nullopt});
    info->dwProcessId = 4242;
    info->dwThreadId = 4243;
    return TRUE;
  }
  static DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD timeout) {
    if (!Ours(h)) return platform::win32::SystemApi().WaitForSingleObject(h, timeout);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr) return SetLastError(ERROR_INVALID_HANDLE), WAIT_FAILED;
    Me().Log("WaitForSingleObject " + open->name + (timeout == INFINITE ? " infinite" : " timed"));
    // Returns at once whatever the timeout, since a started program has already ended. A unit's
    // handling of a timeout cannot be reached this way.
    return WAIT_OBJECT_0;
  }
  static BOOL WINAPI GetExitCodeProcess(HANDLE h, LPDWORD code) {
    if (!Ours(h)) return platform::win32::SystemApi().GetExitCodeProcess(h, code);
    std::lock_guard lock(Mutex());
    Open* open = Me().Find(h);
    if (open == nullptr || !open->exitCode) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    *code = *open->exitCode;
    return TRUE;
  }
  static BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* execute) {
    ElevatedStart start;
    start.verb = execute->lpVerb != nullptr ? execute->lpVerb : L"";
    start.file = execute->lpFile != nullptr ? execute->lpFile : L"";
    start.parameters = execute->lpParameters != nullptr ? execute->lpParameters : L"";
    start.mask = execute->fMask;
    start.show = execute->nShow;
    std::function<std::optional<DWORD>(const ElevatedStart&, DWORD*)> prompt;
    {
      std::lock_guard lock(Mutex());
      Me().elevated_.push_back(start);
      Me().Log("ShellExecuteExW " + Narrow(start.verb) + " " + Narrow(start.file) + " " + Narrow(start.parameters));
      // Copied out for the same reason as the program in CreateProcessW: the prompt may call the
      // System's methods.
      prompt = Me().prompt_;
    }
    // A prompt that gives no exit code and leaves error alone counts as the person saying no. The
    // same holds when no prompt is set, so elevation fails unless a test allows it.
    DWORD error = ERROR_CANCELLED;
    std::optional<DWORD> code = prompt ? prompt(start, &error) : std::nullopt;
    std::lock_guard lock(Mutex());
    if (!code) return SetLastError(error), FALSE;
    // The handle is given whatever fMask asks for; a test that cares whether the unit requested it
    // checks ElevatedStart's mask.
    execute->hProcess = Me().NewHandle({"elevated copy", SIZE_MAX, 0, code});
    return TRUE;
  }

  // The entries are matched by position, so their order has to follow the fields of
  // platform::win32::Api. The compiler does not catch each mix-up: CloseHandle and
  // FlushFileBuffers have the same signature and could be swapped unnoticed.
  static const platform::win32::Api& Table() {
    static const platform::win32::Api table = {
        CreateFileW,       CloseHandle,       ReadFile,
        WriteFile,         SetFilePointerEx,  FlushFileBuffers,
        DeviceIoControl,   GetLogicalDrives,  GetDriveTypeW,
        GetVolumeInformationW, QueryDosDeviceW, GetWindowsDirectoryW,
        GetVolumePathNameW, SetupDiGetClassDevsW, SetupDiEnumDeviceInterfaces,
        SetupDiGetDeviceInterfaceDetailW, SetupDiDestroyDeviceInfoList, CreateProcessW,
        WaitForSingleObject, GetExitCodeProcess, ShellExecuteExW,
    };
    return table;
  }

  platform::win32::ScopedApi scoped_;
  // The System this one stands in for, or null for the outermost; the destructor makes it current
  // again.
  System* previous_ = nullptr;
  std::vector<Drive> drives_;
  std::vector<std::wstring> interfaces_;
  std::map<char, UINT> letters_;
  std::wstring windows_ = L"C:\\Windows";
  std::vector<std::pair<std::wstring, std::wstring>> roots_;
  std::map<std::wstring, std::wstring> dosDevices_;
  std::function<std::optional<DWORD>(const ProcessStart&)> program_;
  std::function<std::optional<DWORD>(const ElevatedStart&, DWORD*)> prompt_;
  std::vector<std::string> journal_;
  std::vector<ProcessStart> starts_;
  std::vector<ElevatedStart> elevated_;
  std::vector<std::vector<char>> blocks_;
  std::map<HANDLE, Open> handles_;
  uintptr_t lastHandle_ = 0;
};

}  // namespace fake
