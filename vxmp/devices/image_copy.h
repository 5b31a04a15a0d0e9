// The raw copy of a finished image file onto a device: ImageCopyThread with
// its parameter block, and the volume helpers the USB and diskette flows
// prepare and release the device with.
//
// The thread sends TaskProgress(percentage) for each 32 KiB step of the image,
// the first (0) before anything is written and each later one once the bytes
// before it have gone, never 100; then TaskDone: success, or the system error (or ui::kNoSystemError)
// with the failure's text. When the block asks for it, the copy is read back
// and compared before success is sent; those progress messages carry
// kVerifyStatus as their status text.
#pragma once

#include "platform/rawdevice.h"
#include "ui/task.h"
#include "ui/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace devices {

constexpr uint32_t kDisketteCapacity = 1474560;
// The copy's progress step: one TaskProgress per 32 KiB of the image.
constexpr size_t kCopyStep = 32768;
constexpr size_t kLargestCopyPiece = size_t(4) << 20;

// The pieces the copy reads and writes: whole steps, about a percent of the
// image (so that the progress still moves in steps of at most about a
// percent), at least one step and at most 4 MiB. A diskette goes step by step.
size_t CopyPieceSize(uint64_t imageSize);

// The failure texts of TaskDone.
constexpr const char* kOpenImageFailed = "Copy failed. Opening the image file for reading";
constexpr const char* kBufferFailed = "Copy failed. Copy buffer memory allocation";
constexpr const char* kTooLargeFailed = "Copy failed. The image size is greater than the device capacity.";
constexpr const char* kReadImageFailed = "Copy failed. A read of the image file";
constexpr const char* kWriteDeviceFailed = "Copy failed. A write to the device";
constexpr const char* kReadBackFailed = "Copy failed. A read back from the device";
// The status text of the read-back's progress messages.
constexpr const char* kVerifyStatus = "Verifying the copy";

// What a flow hands to ImageCopyThread. The flow owns the device and leaves
// it alone while the copy runs; the same block may start a copy again after
// its TaskDone.
struct CopyParams {
  platform::RawDevice* device = nullptr;  // opened for writing; never closed by the thread
  std::string imagePath;                  // DOS path of the image file
  uint32_t capacity = 0;                  // bytes; 0 = no capacity test
  bool verify = false;                    // read the copy back and compare
};

// The worker: copies the image to the device from its offset 0, flushes it
// (a failed flush is a failed write) and, with verify, reads it back. A
// zero-length image succeeds without a write or a progress message; one
// larger than a non-zero capacity is refused before anything is written.
// Returns 1 when the image was copied completely, else 0.
unsigned ImageCopyThread(const CopyParams& params, const ui::TaskContext& task);

// Starts ImageCopyThread on task for the dialog window; false, with the last
// system error set, when it cannot start.
bool StartImageCopyThread(ui::Task& task, ui::WindowHandle window, const CopyParams& params);

// Locks (lock true) or unlocks the device's volume. A failure is shown in
// verbose mode only ("DeviceIoControl", caption "Lock volume failed" or
// "Unlock volume failed"); callers go on either way.
bool SetVolumeLock(platform::RawDevice& device, bool lock);

// SetVolumeLock for as long as the object holds it: Lock locks, Unlock (or
// the object's end) unlocks, once. The device must outlive the hold.
class VolumeLock {
 public:
  VolumeLock() = default;
  ~VolumeLock() { Unlock(); }
  VolumeLock(const VolumeLock&) = delete;
  VolumeLock& operator=(const VolumeLock&) = delete;

  void Lock(platform::RawDevice& device);
  void Unlock();

 private:
  platform::RawDevice* device_ = nullptr;
};

// Asks the system to read the disk's partition table again. A failure with a
// system error is shown in verbose mode only ("DeviceIoControl", caption
// "Update disk properties failed").
bool UpdateDiskProperties(platform::RawDevice& device);

// The volume of a disk that a drive letter would name on Windows: the node
// of a removable disk's first partition, or of the disk itself without a
// partition table; nothing for a substitute disk. disk is the kernel name
// ("sdb").
std::optional<std::string> FindVolumeOfDisk(const std::string& disk);

}  // namespace devices
