// The physical drive on Windows: "\\.\PHYSICALDRIVE<n>" (or an image file named in its
// place) through CreateFileA, SetFilePointer, ReadFile and WriteFile, its geometry, the disk
// of drive C: and the dismount of the utility partition's volume.
#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "platform/file_device.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace {

using platform::win32::Calls;

// No system box for a failed transfer (a drive without medium, a read error).
constexpr UINT kQuietErrors = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

// The system's file pointer follows the one the sector layer keeps: a move to 0 from the
// start, then forward from the current place, each with a high-order part so that places
// beyond 4 GiB are reached.
class Win32Drive : public SectorDevice {
 public:
  Win32Drive(HANDLE handle, Access access) : handle_(handle), access_(access) {
    BY_HANDLE_FILE_INFORMATION info;
    // An image file never grows; a whole disk answers no file information.
    if (handle_ != INVALID_HANDLE_VALUE && Calls().GetFileInformationByHandle(handle_, &info)) {
      file_ = true;
      size_ = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    }
  }
  ~Win32Drive() override {
    if (handle_ != INVALID_HANDLE_VALUE) Calls().CloseHandle(handle_);
  }
  Access DriveAccess() const override { return access_; }
  bool Flush(int* error) override {
    *error = 0;
    if (Calls().FlushFileBuffers(handle_)) return true;
    *error = static_cast<int>(::GetLastError());
    return false;
  }

 protected:
  bool SeekAllowed(uint64_t target) override { return MoveTo(target); }

  long ReadAt(uint64_t offset, uint8_t* buffer, size_t length, int* error) override {
    return Transfer(offset, error, [&](DWORD* got) {
      return Calls().ReadFile(handle_, buffer, static_cast<DWORD>(length), got, nullptr);
    });
  }

  long WriteAt(uint64_t offset, const uint8_t* buffer, size_t length, int* error) override {
    if (file_) {
      if (offset >= size_) {
        *error = ERROR_HANDLE_EOF;
        return -1;
      }
      if (length > size_ - offset) length = static_cast<size_t>(size_ - offset);
    }
    return Transfer(offset, error, [&](DWORD* put) {
      return Calls().WriteFile(handle_, buffer, static_cast<DWORD>(length), put, nullptr);
    });
  }

 private:
  bool MoveTo(uint64_t target) {
    const bool from_start = target == 0 || !known_;
    const int64_t distance = from_start ? static_cast<int64_t>(target) : static_cast<int64_t>(target - pointer_);
    LONG high = static_cast<LONG>(distance >> 32);
    ::SetLastError(NO_ERROR);
    DWORD low = Calls().SetFilePointer(handle_, static_cast<LONG>(distance & 0xFFFFFFFF), &high,
                                       from_start ? FILE_BEGIN : FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) {
      known_ = false;
      return false;
    }
    pointer_ = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    known_ = true;
    return pointer_ == target;
  }

  // The system's pointer at offset, moved there when it is not.
  bool At(uint64_t offset, int* error) {
    if (known_ && pointer_ == offset) return true;
    if (MoveTo(offset)) return true;
    *error = static_cast<int>(::GetLastError());
    return false;
  }

  // One ReadFile or WriteFile at offset, with no error box from the system.
  template <typename Call>
  long Transfer(uint64_t offset, int* error, Call call) {
    if (!At(offset, error)) return -1;
    UINT previous = Calls().SetErrorMode(kQuietErrors);
    DWORD bytes = 0;
    BOOL ok = call(&bytes);
    DWORD failure = ::GetLastError();
    Calls().SetErrorMode(previous);
    if (!ok) {
      known_ = false;
      *error = static_cast<int>(failure);
      return -1;
    }
    pointer_ += bytes;
    return static_cast<long>(bytes);
  }

  HANDLE handle_;
  Access access_;
  bool known_ = false;  // whether pointer_ is the system's file pointer
  uint64_t pointer_ = 0;
  bool file_ = false;
  uint64_t size_ = 0;  // of an image file, measured at the open
};

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  std::array<char, 512> text{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  platform::WriteStdout(text.data());
}

bool dismount_done = false;

}  // namespace

std::unique_ptr<SectorDevice> OpenFileDevice(const std::string& path, int* error) {
  ::SetLastError(NO_ERROR);
  // Shared for reading only: a second shell, or any program, that opens the drive for
  // writing is refused by the system while this one has it, whatever name it uses.
  HANDLE handle = Calls().CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return std::make_unique<Win32Drive>(handle, SectorDevice::Access::kOwn);
  DWORD failure = ::GetLastError();
  if (failure == ERROR_SHARING_VIOLATION) {
    return std::make_unique<Win32Drive>(INVALID_HANDLE_VALUE, SectorDevice::Access::kHeld);
  }
  if (error) *error = static_cast<int>(failure);
  return nullptr;
}

bool QueryDeviceSize(const std::string& path, uint64_t* bytes) {
  HANDLE handle = Calls().CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DISK_GEOMETRY geometry{};
  DWORD got = 0;
  BOOL ok = Calls().DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry,
                                    &got, nullptr);
  Calls().CloseHandle(handle);
  if (!ok) return false;
  *bytes = static_cast<uint64_t>(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder *
           geometry.SectorsPerTrack * 512;
  return true;
}

namespace platform {

std::vector<std::string> MountsOverlapping(uint64_t, uint64_t, uint64_t) { return {}; }

bool SystemDiskNumber(uint32_t* disk) {
  HANDLE volume = Calls().CreateFileA("\\\\.\\C:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return false;
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  BOOL ok = Calls().DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                    &got, nullptr);
  Calls().CloseHandle(volume);
  if (!ok || got != sizeof number) return false;
  *disk = number.DeviceNumber;
  return true;
}

std::string DiskDeviceName(uint32_t n) { return "\\\\.\\PHYSICALDRIVE" + std::to_string(n); }

int DismountUtilityPartition(uint32_t disk, uint32_t partition) {
  if (dismount_done) return 0;
  const win32::Api& api = Calls();
  HMODULE ntdll = api.GetModuleHandleA("ntdll.dll");
  DWORD status = 0;
  auto resolve = [&](const char* name) {
    FARPROC found = ntdll ? api.GetProcAddress(ntdll, name) : nullptr;
    if (!found) {
      status = ::GetLastError();
      Print("[DismountUtilityPartition] Unable To GetProcAddress On NTDLL.DLL\n   for %s\n", name);
    }
    return reinterpret_cast<void*>(found);
  };
  auto open = reinterpret_cast<win32::NtOpenFileCall>(resolve("NtOpenFile"));
  auto close = reinterpret_cast<win32::NtCloseCall>(resolve("NtClose"));
  auto init = reinterpret_cast<win32::RtlInitUnicodeStringCall>(resolve("RtlInitUnicodeString"));
  HANDLE volume = nullptr;
  bool opened = false;
  if (open && close && init) {
    std::array<wchar_t, 260> path{};
    std::swprintf(path.data(), path.size(), L"\\Device\\Harddisk%u\\Partition%u", disk, partition);
    UNICODE_STRING name{};
    init(&name, path.data());
    // The structure's own size: 24 bytes in a 32-bit program, 48 in a 64-bit one.
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &name;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    NTSTATUS opening = open(&volume, GENERIC_READ, &attributes, &io, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (opening < 0) {
      Print("[DismountUtilityPartition] NtOpenFile, Disk %d (Part %d) failed. Status: 0x%lX\n", static_cast<int>(disk),
            static_cast<int>(partition), static_cast<unsigned long>(opening));
    } else {
      opened = true;
      DWORD got = 0;
      if (!api.DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr)) {
        Print("[DismountUtilityPartition] FSCTL_LOCK_VOLUME failed with error code %d.\n   Force dismounting\n",
              static_cast<int>(::GetLastError()));
      }
      status = 0;
      if (!api.DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr)) {
        status = ::GetLastError();
        Print("[DismountUtilityPartition] FSCTL_DISMOUNT_VOLUME failed with error code %d\n", static_cast<int>(status));
      }
    }
  }
  // Closing the volume also lets its lock go.
  if (opened) close(volume);
  dismount_done = true;
  Print("[DismountUtilityPartition] Status: %ld(0x%lX)\n", static_cast<long>(status), static_cast<unsigned long>(status));
  return static_cast<int>(status);
}

namespace win32 {

void ResetDismount() { dismount_done = false; }

}  // namespace win32

}  // namespace platform
