/*
 * Copies an image file raw onto a device from a worker thread and tells a window how it goes by
 * posted messages. The write phase and the optional verify phase share one image handle and one
 * buffer; each returns an Outcome instead of posting, so one done message goes out after the image
 * is closed. Messages carry bare pointers, so a text must be a constant or live in the parameter
 * block. The window may free that block once it has the done message, so nothing here touches it
 * after that post.
 */
#include "devices/image_copy.h"

#include "app/common.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/mounts.h"
#include "platform/system.h"
#include "ui/layer.h"

#include <cstring>
#include <system_error>
#include <thread>

namespace devices {

const char* const kOpenImageFailed = "Copy failed. Opening the image file for reading";
const char* const kBufferFailed = "Copy failed. Copy buffer memory allocation";
const char* const kTooLargeFailed = "Copy failed. The image size is greater than the device capacity.";
const char* const kReadImageFailed = "Copy failed. A read of the image file";
const char* const kWriteDeviceFailed = "Copy failed. A write to the device";
const char* const kReadBackFailed = "Copy failed. A read back from the device";
const char* const kVerifyStatus = "Verifying the copy";

namespace {

unsigned PostDone(const CopyParams* params, unsigned code, const char* text) {
  ui::PostMessage(params->window, app::WM_TASK_DONE, code, reinterpret_cast<intptr_t>(text));
  return text == nullptr ? 1 : 0;
}

void PostProgress(const CopyParams* params, uint64_t done, uint64_t size, const char* status) {
  // size is never 0 here, because ImageCopyThread finishes an empty image before either phase.
  // done is below size, so the result stays under 100: the last chunk of a 1474560-byte image
  // starts at 1441792 and gives 97.
  ui::PostMessage(params->window, app::WM_TASK_PROGRESS, static_cast<uintptr_t>(done * 100 / size),
                  reinterpret_cast<intptr_t>(status));
}

// How a phase of the copy ended: text nullptr = well.
struct Outcome {
  unsigned code = 0;
  const char* text = nullptr;
};

// Reads the last system error at the moment of the call, so it has to follow the failed operation
// before another call can replace the code.
Outcome SystemFailure(const char* text) {
  return {platform::GetLastSystemError(), text};
}

Outcome WriteImage(const CopyParams* params, platform::BinaryFile& image, uint64_t size, std::span<char> buffer) {
  platform::RawDevice& device = *params->device;
  device.Rewind();  // a copy started again after "Media not present" starts over too
  for (uint64_t remaining = size; remaining > 0;) {
    PostProgress(params, size - remaining, size, nullptr);
    // The last chunk takes what is left: 100000 bytes go as three chunks of 32768 and one of 1696.
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining));
    std::optional<size_t> read = image.Read(buffer.first(chunk));
    if (!read || *read != chunk) return SystemFailure(kReadImageFailed);
    if (device.Write(buffer.first(chunk)) != chunk) return SystemFailure(kWriteDeviceFailed);
    remaining -= chunk;
  }
  // Not done before the device has taken it all.
  return device.Flush() ? Outcome{} : SystemFailure(kWriteDeviceFailed);
}

// A difference fills params->mismatchText with its first offset.
Outcome VerifyImage(CopyParams* params, platform::BinaryFile& image, uint64_t size, std::span<char> expected) {
  platform::PageBuffer readBack;
  if (!readBack.Allocate(expected.size())) return SystemFailure(kBufferFailed);
  std::span<char> actual = readBack.Bytes();
  platform::RawDevice& device = *params->device;
  Outcome outcome;
  // WriteImage left both positions behind the data, so image and device go back to the start. A
  // failed rewind sets outcome, which keeps the loop from running but still reaches the release of
  // the second buffer.
  if (!image.Rewind()) outcome = SystemFailure(kReadImageFailed);
  device.Rewind();
  for (uint64_t done = 0; outcome.text == nullptr && done < size;) {
    PostProgress(params, done, size, kVerifyStatus);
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
      // This search needs no bound, since memcmp has just found a difference within the chunk.
      // With done at 65536 and at stopping at 10, the reported offset is 65546 (0x1000A).
      size_t at = 0;
      while (expected[at] == actual[at]) ++at;
      unsigned long long offset = done + at;
      SAFE_FORMAT(params->mismatchText, 160, false,
                  "Copy failed. The data read back from the device differs from the image at byte offset %llu "
                  "(0x%llX).",
                  offset, offset);
      // The pointer leads into the block, so whoever handles the done message must copy the text
      // before freeing the block. A set text also ends the loop at its next test.
      outcome = {kNoSystemError, params->mismatchText.c_str()};
    }
    done += chunk;
  }
  if (!readBack.Release()) app::ReportFreeError();
  return outcome;
}

}  // namespace

unsigned ImageCopyThread(CopyParams* params) {
  platform::BinaryFile image;
  if (!image.OpenRead(*params->imagePath)) return PostDone(params, platform::GetLastSystemError(), kOpenImageFailed);
  platform::PageBuffer buffer;
  if (!buffer.Allocate(kCopyBufferSize)) {
    // The code is saved before Close, which could set an error of its own.
    unsigned code = platform::GetLastSystemError();
    image.Close();
    return PostDone(params, code, kBufferFailed);
  }

  unsigned result = 0;
  std::optional<uint64_t> size = image.Size();
  if (!size) {
    unsigned code = platform::GetLastSystemError();
    image.Close();
    result = PostDone(params, code, kReadImageFailed);
  } else if (params->capacity != 0 && *size > params->capacity) {
    image.Close();
    result = PostDone(params, kNoSystemError, kTooLargeFailed);
  } else if (*size == 0) {
    image.Close();
    result = PostDone(params, 0, nullptr);
  } else {
    Outcome outcome = WriteImage(params, image, *size, buffer.Bytes());
    if (outcome.text == nullptr && params->verify) outcome = VerifyImage(params, image, *size, buffer.Bytes());
    image.Close();
    result = PostDone(params, outcome.text == nullptr ? 0 : outcome.code, outcome.text);
  }
  if (!buffer.Release()) app::ReportFreeError();
  return result;
}

// The thread is detached and nobody joins it, so the done message is the sole sign that it has
// finished with params. After false no message comes, and the caller has to clean up itself.
bool StartImageCopyThread(CopyParams* params) {
  try {
    std::thread([params] { ImageCopyThread(params); }).detach();
    return true;
  } catch (const std::system_error& e) {
    platform::SetLastSystemError(static_cast<unsigned>(e.code().value()));
    return false;
  }
}

bool SetVolumeLock(platform::RawDevice& device, bool lock) {
  if (lock ? device.Lock() : device.Unlock()) return true;
  app::ReportLastError(true, "DeviceIoControl", lock ? "Lock volume failed" : "Unlock volume failed");
  return false;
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
