// Windows takes DOS-form names as they are: drive letters, backslashes and names that
// ignore case are its own.
#include "platform/local_path.h"

#include <algorithm>

std::string HostPath(const std::string& dos_path) {
  if (dos_path.empty()) return ".";
  std::string native = dos_path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

std::string HostPathAsGiven(const std::string& dos_path) { return HostPath(dos_path); }
