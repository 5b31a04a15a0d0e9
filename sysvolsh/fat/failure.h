// How the FAT engine reports that an operation failed: one of the shell's codes (700 to
// 766) and the one-line explanation a command shows for it ("" when there is none). A code
// of 0 is success.
#pragma once

#include <string>
#include <utility>

struct Failure {
  int code = 0;
  std::string message;

  explicit operator bool() const { return code != 0; }
};

inline Failure Fail(int code, std::string message = "") { return Failure{code, std::move(message)}; }
