#include "platform/win32_api.h"

#include <utility>

namespace platform::win32 {

namespace {

const Api kSystemApi = {
    ::CreateFileW,
    ::CloseHandle,
    ::ReadFile,
    ::WriteFile,
    ::SetFilePointerEx,
    ::FlushFileBuffers,
    ::DeviceIoControl,
    ::GetLogicalDrives,
    ::GetDriveTypeW,
    ::GetVolumeInformationW,
    ::QueryDosDeviceW,
    ::GetWindowsDirectoryW,
    ::GetVolumePathNameW,
    ::SetupDiGetClassDevsW,
    ::SetupDiEnumDeviceInterfaces,
    ::SetupDiGetDeviceInterfaceDetailW,
    ::SetupDiDestroyDeviceInfoList,
    ::CreateProcessW,
    ::WaitForSingleObject,
    ::GetExitCodeProcess,
    ::ShellExecuteExW,
};

const Api* current = &kSystemApi;

}  // namespace

const Api& TheApi() { return *current; }
const Api& SystemApi() { return kSystemApi; }

ScopedApi::ScopedApi(const Api& api) : previous_(std::exchange(current, &api)) {}
ScopedApi::~ScopedApi() { current = previous_; }

ApiHandle& ApiHandle::operator=(ApiHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

HANDLE ApiHandle::Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

bool ApiHandle::Close() {
  if (!Valid()) return true;
  return TheApi().CloseHandle(Release()) != FALSE;
}

}  // namespace platform::win32
