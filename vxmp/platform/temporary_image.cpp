// TemporaryImage (places.h): the same on every system, over its
// CreateTempImageFile and DeleteTempImageFile.
#include "platform/places.h"
#include "platform/system.h"

namespace platform {

TemporaryImage& TemporaryImage::operator=(TemporaryImage&& other) noexcept {
  if (this != &other) {
    Delete();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

bool TemporaryImage::Create() {
  Delete();
  std::optional<std::string> made = CreateTempImageFile();
  if (!made) return false;
  path_ = std::move(*made);
  return true;
}

void TemporaryImage::Delete() {
  if (path_.empty()) return;
  unsigned pending = GetLastSystemError();  // a report may still be on its way
  DeleteTempImageFile(path_);
  SetLastSystemError(pending);
  path_.clear();
}

}  // namespace platform
