#include "platform/rawdevice.h"

#include "platform/drive_queries.h"
#include "platform/system.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

using win32::TheApi;

// One control code without buffers on a handle of the table's.
bool Control(void* handle, DWORD code) {
  DWORD returned = 0;
  return TheApi().DeviceIoControl(handle, code, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE;
}

// A simulated disk's image file was opened by the system's own calls.
bool SeekTo(void* handle, uint64_t position, bool substitute) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return (substitute ? SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)
                     : TheApi().SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) != FALSE;
}

}  // namespace

RawDevice::~RawDevice() { Close(); }

bool RawDevice::Open(const BlockDevice& device) {
  Close();
  // The drive shared for reading only, as the copy flows open it.
  if (!scsi_.Open(device, DeviceHandle::Sharing::kReadOnly)) return false;
  handle_ = scsi_.NativeHandle();
  if (handle_ == nullptr) {
    Close();
    SetLastSystemError(kErrorNoDevice);  // a simulated CD drive has no raw side
    return false;
  }
  path_ = device.path;
  substitute_ = device.simulated;
  size_ = 0;
  if (substitute_) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handle_, &bytes)) {
      unsigned error = GetLastSystemError();
      Close();
      SetLastSystemError(error);
      return false;
    }
    size_ = static_cast<uint64_t>(bytes.QuadPart);
    faults_.Load(path_);
  }
  open_ = true;
  position_ = 0;
  return true;
}

bool RawDevice::OpenVolume(const std::string& path) {
  Close();
  win32::ApiHandle volume =
      win32::OpenDrive(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!volume.Valid()) return false;
  volume_ = handle_ = volume.Release();
  path_ = path;
  substitute_ = false;
  open_ = true;
  return true;
}

bool RawDevice::Close() {
  bool ok = true;
  if (volume_ != nullptr) ok = TheApi().CloseHandle(std::exchange(volume_, nullptr)) != FALSE;
  if (!scsi_.Close()) ok = false;
  handle_ = nullptr;
  open_ = false;
  faults_.Clear();
  return ok;
}

bool RawDevice::CheckMedium() {
  if (substitute_ && faults_.NoMedium()) {
    SetLastSystemError(kNoMediumError);
    return false;
  }
  return true;
}

std::optional<size_t> RawDevice::Write(std::span<const char> data) {
  if (handle_ == nullptr || volume_ != nullptr) {
    SetLastSystemError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  if (position_ == 0 && !CheckMedium()) return std::nullopt;
  size_t length = data.size();
  unsigned error = 0;
  if (substitute_) {
    SubstituteFaults::Taken taken = faults_.Write(position_, length, size_);
    length = taken.length;
    error = taken.error;
  }
  size_t done = 0;
  if (length > 0 && SeekTo(handle_, position_, substitute_)) {
    while (done < length) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
      DWORD n = 0;
      BOOL ok = substitute_ ? WriteFile(handle_, data.data() + done, chunk, &n, nullptr)
                            : TheApi().WriteFile(handle_, data.data() + done, chunk, &n, nullptr);
      if (!ok || n == 0) {
        error = ok ? kErrorNoSpace : GetLastSystemError();
        break;
      }
      done += n;
    }
  } else if (length > 0) {
    error = GetLastSystemError();
  }
  position_ += done;
  if (error != 0) {
    SetLastSystemError(error);
    return std::nullopt;
  }
  return done;
}

std::optional<size_t> RawDevice::Read(std::span<char> buffer) {
  if (handle_ == nullptr || volume_ != nullptr) {
    SetLastSystemError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  if (substitute_) {
    if (std::optional<unsigned> error = faults_.ReadFails(position_, position_ + buffer.size())) {
      SetLastSystemError(*error);
      return std::nullopt;
    }
  }
  if (!SeekTo(handle_, position_, substitute_)) return std::nullopt;
  size_t done = 0;
  while (done < buffer.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
    DWORD n = 0;
    BOOL ok = substitute_ ? ReadFile(handle_, buffer.data() + done, chunk, &n, nullptr)
                          : TheApi().ReadFile(handle_, buffer.data() + done, chunk, &n, nullptr);
    if (!ok) {
      if (GetLastSystemError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (n == 0) break;
    done += n;
  }
  if (substitute_) faults_.CorruptRead(position_, buffer.first(done));
  position_ += done;
  return done;
}

bool RawDevice::Rewind() {
  position_ = 0;
  return true;
}

bool RawDevice::Flush() {
  if (handle_ == nullptr) {
    SetLastSystemError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (substitute_) {
    if (std::optional<unsigned> error = faults_.FlushFails()) {
      SetLastSystemError(*error);
      return false;
    }
    return FlushFileBuffers(handle_) != FALSE;
  }
  return TheApi().FlushFileBuffers(handle_) != FALSE;
}

bool RawDevice::Lock() { return substitute_ || Control(handle_, FSCTL_LOCK_VOLUME); }

bool RawDevice::Unlock() { return substitute_ || Control(handle_, FSCTL_UNLOCK_VOLUME); }

bool RawDevice::Dismount() { return substitute_ || Control(handle_, FSCTL_DISMOUNT_VOLUME); }

bool RawDevice::RereadPartitionTable() { return substitute_ || Control(handle_, IOCTL_DISK_UPDATE_PROPERTIES); }

}  // namespace platform
