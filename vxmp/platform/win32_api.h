// Windows only: the system calls of the Win32 units that reach drives, start
// programs and ask for rights, as one table the units call through. The
// program runs on the system's own functions; a test puts its own table in
// place (ScopedApi) and sees every call the units make, with the structures
// they pass, which wine cannot stand in for (SetupAPI disk lists, volume
// locks, SCSI pass-through, raw physical drives, a consent prompt).
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <shellapi.h>

namespace platform::win32 {

struct Api {
  // Files and devices.
  HANDLE(WINAPI* CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* CloseHandle)(HANDLE);
  BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* SetFilePointerEx)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE);
  BOOL(WINAPI* DeviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  // Drive letters and volumes.
  DWORD(WINAPI* GetLogicalDrives)();
  UINT(WINAPI* GetDriveTypeW)(LPCWSTR);
  BOOL(WINAPI* GetVolumeInformationW)(LPCWSTR, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
  DWORD(WINAPI* QueryDosDeviceW)(LPCWSTR, LPWSTR, DWORD);
  UINT(WINAPI* GetWindowsDirectoryW)(LPWSTR, UINT);
  BOOL(WINAPI* GetVolumePathNameW)(LPCWSTR, LPWSTR, DWORD);
  // The disks of the device manager.
  HDEVINFO(WINAPI* SetupDiGetClassDevsW)(const GUID*, PCWSTR, HWND, DWORD);
  BOOL(WINAPI* SetupDiEnumDeviceInterfaces)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                            PSP_DEVICE_INTERFACE_DATA);
  BOOL(WINAPI* SetupDiGetDeviceInterfaceDetailW)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD, PDWORD, PSP_DEVINFO_DATA);
  BOOL(WINAPI* SetupDiDestroyDeviceInfoList)(HDEVINFO);
  // Programs and rights.
  BOOL(WINAPI* CreateProcessW)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                               LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  DWORD(WINAPI* WaitForSingleObject)(HANDLE, DWORD);
  BOOL(WINAPI* GetExitCodeProcess)(HANDLE, LPDWORD);
  BOOL(WINAPI* ShellExecuteExW)(SHELLEXECUTEINFOW*);
};

// The table in force: the system's functions unless a ScopedApi replaces it.
const Api& TheApi();
// The system's own table, for a test that lets some calls through.
const Api& SystemApi();

// Puts api in force for its own life (tests, on one thread, before the units
// are used).
class ScopedApi {
 public:
  explicit ScopedApi(const Api& api);
  ~ScopedApi();
  ScopedApi(const ScopedApi&) = delete;
  ScopedApi& operator=(const ScopedApi&) = delete;

 private:
  const Api* previous_;
};

// Closes a handle of the table's CreateFileW when it goes.
class ApiHandle {
 public:
  ApiHandle() = default;
  explicit ApiHandle(HANDLE handle) : handle_(handle) {}
  ~ApiHandle() { Close(); }
  ApiHandle(ApiHandle&& other) noexcept : handle_(other.Release()) {}
  ApiHandle& operator=(ApiHandle&& other) noexcept;
  ApiHandle(const ApiHandle&) = delete;
  ApiHandle& operator=(const ApiHandle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  HANDLE Release();
  // False with the last error set when closing fails; closed either way.
  bool Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform::win32
