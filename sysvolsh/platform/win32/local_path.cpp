// Windows takes DOS-form names as they are: drive letters, backslashes and names that
// ignore case are its own.
#include "platform/local_path.h"

#include <algorithm>

std::string SystemFormPath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

std::string HostPath(const std::string& dos_path) { return dos_path.empty() ? "." : SystemFormPath(dos_path); }

std::string HostPathAsGiven(const std::string& dos_path) { return HostPath(dos_path); }
