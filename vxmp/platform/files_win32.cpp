#include "platform/files.h"

#include "platform/wide_text.h"

#include <windows.h>

namespace platform {

// The system takes DOS paths as they are: it resolves drive letters, "." and
// ".." and ignores case itself.
std::string MapDosPath(std::string_view dosPath) {
  std::string path(dosPath);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path.empty() ? std::string(".") : path;
}

// The C runtime's open leaves the system's error as the last error.
std::FILE* OpenLocalStream(std::string_view dosPath, const char* mode) {
  return _wfopen(WideText(MapDosPath(dosPath)).c_str(), WideText(mode).c_str());
}

}  // namespace platform
