#include "platform/win32/win32_api.h"

namespace platform::win32 {

namespace {

const Api kSystemApi = {
    ::CreateFileA, ::CloseHandle, ::DeviceIoControl, ::ReadFile, ::WriteFile,
    ::SetFilePointer, ::SetErrorMode, ::GetVersionExA, ::GetModuleHandleA, ::GetProcAddress,
    ::OpenMutexA, ::CreateMutexA, ::GetFileInformationByHandle, ::GetFileType, ::SetConsoleCtrlHandler,
    ::FlushFileBuffers,
};

const Api* in_use = &kSystemApi;

}  // namespace

const Api& SystemApi() { return kSystemApi; }
const Api& Calls() { return *in_use; }
void UseCalls(const Api* api) { in_use = api ? api : &kSystemApi; }

}  // namespace platform::win32
