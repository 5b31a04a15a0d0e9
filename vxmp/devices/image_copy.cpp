#include "devices/image_copy.h"

#include "app/common.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/mounts.h"
#include "platform/system.h"

#include <cstring>

namespace devices {

namespace {

// How a phase of the copy ended: no text = well.
struct Outcome {
  unsigned code = 0;
  std::optional<std::string> text;
};

Outcome SystemFailure(const char* text) {
  return {platform::GetLastSystemError(), text};
}

void PostProgress(const ui::TaskContext& task, uint64_t done, uint64_t size, const char* status) {
  task.Post(ui::TaskProgress{static_cast<unsigned>(done * 100 / size),
                             status != nullptr ? std::optional<std::string>(status) : std::nullopt});
}

Outcome WriteImage(const CopyParams& params, const ui::TaskContext& task, platform::BinaryFile& image, uint64_t size,
                   std::span<char> buffer) {
  platform::RawDevice& device = *params.device;
  device.Rewind();  // a copy started again after "Media not present" starts over too
  for (uint64_t remaining = size; remaining > 0;) {
    PostProgress(task, size - remaining, size, nullptr);
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining));
    std::optional<size_t> read = image.Read(buffer.first(chunk));
    if (!read || *read != chunk) return SystemFailure(kReadImageFailed);
    if (device.Write(buffer.first(chunk)) != chunk) return SystemFailure(kWriteDeviceFailed);
    remaining -= chunk;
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
  for (uint64_t done = 0; !outcome.text && done < size;) {
    PostProgress(task, done, size, kVerifyStatus);
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(expected.size(), size - done));
    std::optional<size_t> read = image.Read(expected.first(chunk));
    if (!read || *read != chunk) {
      outcome = SystemFailure(kReadImageFailed);
      break;
    }
    std::optional<size_t> back = device.Read(actual.first(chunk));
    if (!back || *back != chunk) {
      outcome = SystemFailure(kReadBackFailed);
      break;
    }
    if (std::memcmp(expected.data(), actual.data(), chunk) != 0) {
      size_t at = 0;
      while (expected[at] == actual[at]) ++at;
      unsigned long long offset = done + at;
      std::string text;
      SAFE_FORMAT(text, 160, false,
                  "Copy failed. The data read back from the device differs from the image at byte offset %llu "
                  "(0x%llX).",
                  offset, offset);
      outcome = {ui::kNoSystemError, text};
    }
    done += chunk;
  }
  if (!readBack.Release()) app::ReportFreeError();
  return outcome;
}

// The copy with its buffer; the buffer is released before the end is told.
Outcome Copy(const CopyParams& params, const ui::TaskContext& task, platform::BinaryFile& image) {
  platform::PageBuffer buffer;
  if (!buffer.Allocate(kCopyBufferSize)) return SystemFailure(kBufferFailed);
  Outcome outcome;
  std::optional<uint64_t> size = image.Size();
  if (!size) {
    outcome = SystemFailure(kReadImageFailed);
  } else if (params.capacity != 0 && *size > params.capacity) {
    outcome = {ui::kNoSystemError, kTooLargeFailed};
  } else if (*size > 0) {
    outcome = WriteImage(params, task, image, *size, buffer.Bytes());
    if (!outcome.text && params.verify) outcome = VerifyImage(params, task, image, *size, buffer.Bytes());
  }
  if (!buffer.Release()) app::ReportFreeError();
  return outcome;
}

}  // namespace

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
