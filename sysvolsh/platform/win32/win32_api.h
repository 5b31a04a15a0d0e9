// The Win32 calls whose order and arguments matter and that wine cannot stand in for (the
// physical drive, its geometry, the volume dismount through the native API) go through this
// table, with the single-instance mutex, the console control handlers and the local files'
// guarded opens: unit tests put fakes in to watch and answer them. The program uses the
// system's own.
#pragma once

#include <windows.h>
#include <winternl.h>

namespace platform::win32 {

struct Api {
  decltype(&::CreateFileA) CreateFileA;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::DeviceIoControl) DeviceIoControl;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::SetFilePointer) SetFilePointer;
  decltype(&::SetErrorMode) SetErrorMode;
  decltype(&::GetVersionExA) GetVersionExA;
  decltype(&::GetModuleHandleA) GetModuleHandleA;
  decltype(&::GetProcAddress) GetProcAddress;
  decltype(&::OpenMutexA) OpenMutexA;
  decltype(&::CreateMutexA) CreateMutexA;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::GetFileType) GetFileType;
  decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
};

// The system's own calls.
const Api& SystemApi();
// The calls in use.
const Api& Calls();
// Puts a table in place of the system's (a test's fakes); null puts the system's back.
void UseCalls(const Api* api);

// The native calls the dismount resolves from ntdll.dll at run time.
using NtOpenFileCall = NTSTATUS(NTAPI*)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                        PIO_STATUS_BLOCK status, ULONG share, ULONG options);
using NtCloseCall = NTSTATUS(NTAPI*)(HANDLE handle);
using RtlInitUnicodeStringCall = VOID(NTAPI*)(PUNICODE_STRING target, PCWSTR source);

// Forgets that the dismount has run (tests run several in one process).
void ResetDismount();

}  // namespace platform::win32
