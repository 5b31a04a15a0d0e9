#include "platform/system.h"

#include <windows.h>

namespace platform {

// The thread's own last error of Windows.
unsigned GetLastSystemError() { return GetLastError(); }

void SetLastSystemError(unsigned code) { SetLastError(code); }

// A failed call of the C runtime has left the system's error as the last one.
unsigned SetLastErrorFromErrno() { return GetLastError(); }

}  // namespace platform
