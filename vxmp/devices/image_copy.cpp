#include "devices/image_copy.h"

#include "app/common.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/mounts.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>

namespace devices {

namespace {

// How a phase of the copy ended: no text = well.
struct Outcome {
  unsigned code = 0;
  std::optional<std::string> text;
};

// Reads the last system error at the moment of the call, so it has to follow the failed operation
// before another call can replace the code.
Outcome SystemFailure(const char* text) {
  return {platform::GetLastSystemError(), text};
}

void PostProgress(const ui::TaskContext& task, uint64_t done, uint64_t size, const char* status) {
  task.Post(ui::TaskProgress{static_cast<unsigned>(done * 100 / size),
                             status != nullptr ? std::optional<std::string>(status) : std::nullopt});
}

// The progress of a copy in 32 KiB steps, whatever the pieces it moves: the
// step at 0 is told before anything, and each later step once the bytes
// before it have gone, so that a percentage is never ahead of the copy.
class Steps {
 public:
  Steps(const ui::TaskContext& task, uint64_t size, const char* status) : task_(task), size_(size), status_(status) {
    PostProgress(task_, 0, size_, status_);
  }
  // The bytes up to done have gone.
  void Reached(uint64_t done) {
    for (; next_ <= done && next_ < size_; next_ += kCopyStep) PostProgress(task_, next_, size_, status_);
  }

 private:
  const ui::TaskContext& task_;
  uint64_t size_;
  const char* status_;
  uint64_t next_ = kCopyStep;  // the next step to tell
};

Outcome WriteImage(const CopyParams& params, const ui::TaskContext& task, platform::BinaryFile& image, uint64_t size,
                   std::span<char> buffer) {
  platform::RawDevice& device = *params.device;
  device.Rewind();  // a copy started again after "Media not present" starts over too
  Steps steps(task, size, nullptr);
  for (uint64_t done = 0; done < size;) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
    std::optional<size_t> read = image.Read(buffer.first(piece));
    if (!read || *read != piece) return SystemFailure(kReadImageFailed);
    if (device.Write(buffer.first(piece)) != piece) return SystemFailure(kWriteDeviceFailed);
    done += piece;
    steps.Reached(done);
  }
  // Not done before the device has taken it all.
  return device.Flush() ? Outcome{} : SystemFailure(kWriteDeviceFailed);
}

// A difference fails with its first offset.
Outcome VerifyImage(const CopyParams& params, const ui::TaskContext& task, platform::BinaryFile& image, uint64_t size,
                    std::span<char> expected) {
  platform::PageBuffer readBack;
  if (!readBack.Allocate(expected.size())) return SystemFailure(kBufferFailed);
  std::span<char> actual = readBack.Bytes();
  platform::RawDevice& device = *params.device;
  Outcome outcome;
  if (!image.Rewind()) outcome = SystemFailure(kReadImageFailed);
  device.Rewind();
  Steps steps(task, size, kVerifyStatus);
  for (uint64_t done = 0; !outcome.text && done < size;) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(expected.size(), size - done));
    std::optional<size_t> read = image.Read(expected.first(piece));
    if (!read || *read != piece) {
      outcome = SystemFailure(kReadImageFailed);
      break;
    }
    std::optional<size_t> back = device.Read(actual.first(piece));
    if (!back || *back != piece) {
      outcome = SystemFailure(kReadBackFailed);
      break;
    }
    if (std::memcmp(expected.data(), actual.data(), piece) != 0) {
      size_t at = 0;
      while (expected[at] == actual[at]) ++at;
      unsigned long long offset = done + at;
      std::string text;
      SAFE_FORMAT(text, 160, false,
                  "Copy failed. The data read back from the device differs from the image at byte offset %llu "
                  "(0x%llX).",
                  offset, offset);
      outcome = {ui::kNoSystemError, text};
      break;
    }
    done += piece;
    steps.Reached(done);
  }
  if (!readBack.Release()) app::ReportFreeError();
  return outcome;
}

// The copy with its buffer; the buffer is released before the end is told.
Outcome Copy(const CopyParams& params, const ui::TaskContext& task, platform::BinaryFile& image) {
  std::optional<uint64_t> size = image.Size();
  if (!size) return SystemFailure(kReadImageFailed);
  platform::PageBuffer buffer;
  if (!buffer.Allocate(CopyPieceSize(*size))) return SystemFailure(kBufferFailed);
  Outcome outcome;
  if (params.capacity != 0 && *size > params.capacity) {
    outcome = {ui::kNoSystemError, kTooLargeFailed};
  } else if (*size > 0) {
    outcome = WriteImage(params, task, image, *size, buffer.Bytes());
    if (!outcome.text && params.verify) outcome = VerifyImage(params, task, image, *size, buffer.Bytes());
  }
  if (!buffer.Release()) app::ReportFreeError();
  return outcome;
}

}  // namespace

size_t CopyPieceSize(uint64_t imageSize) {
  uint64_t steps = imageSize / 100 / kCopyStep;  // about a percent of the image
  return static_cast<size_t>(std::clamp<uint64_t>(steps, 1, kLargestCopyPiece / kCopyStep)) * kCopyStep;
}

unsigned ImageCopyThread(const CopyParams& params, const ui::TaskContext& task) {
  Outcome outcome;
  {
    platform::BinaryFile image;  // closed before the end is told: the flow deletes it then
    outcome = image.OpenRead(params.imagePath) ? Copy(params, task, image) : SystemFailure(kOpenImageFailed);
  }
  bool copied = !outcome.text;
  task.Post(ui::TaskDone{copied ? 0 : outcome.code, std::move(outcome.text)});
  return copied ? 1 : 0;
}

bool StartImageCopyThread(ui::Task& task, ui::WindowHandle window, const CopyParams& params) {
  unsigned error = task.Start(window, [params](const ui::TaskContext& context) { ImageCopyThread(params, context); });
  if (error != 0) platform::SetLastSystemError(error);
  return error == 0;
}

bool SetVolumeLock(platform::RawDevice& device, bool lock) {
  if (lock ? device.Lock() : device.Unlock()) return true;
  app::ReportLastError(true, "DeviceIoControl", lock ? "Lock volume failed" : "Unlock volume failed");
  return false;
}

void VolumeLock::Lock(platform::RawDevice& device) {
  Unlock();
  SetVolumeLock(device, true);
  device_ = &device;
}

void VolumeLock::Unlock() {
  if (device_ == nullptr) return;
  SetVolumeLock(*device_, false);
  device_ = nullptr;
}

bool UpdateDiskProperties(platform::RawDevice& device) {
  if (device.RereadPartitionTable()) return true;
  app::ReportLastError(true, "DeviceIoControl", "Update disk properties failed");
  return false;
}

std::optional<std::string> FindVolumeOfDisk(const std::string& disk) {
  return platform::FindRemovableVolume(disk);
}

}  // namespace devices
