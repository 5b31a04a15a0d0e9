// The raw copy of a finished image file onto a device: ImageCopyThread with
// its parameter block, and the volume helpers the USB and diskette flows
// prepare and release the device with.
//
// The thread speaks the workers' protocol: WM_TASK_PROGRESS(percentage, 0)
// before each 32 KiB chunk, never 100; then WM_TASK_DONE(0, 0) on success, or
// WM_TASK_DONE(system error or kNoSystemError, failure text). When the block
// asks for it, the copy is read back and compared before success is posted;
// those progress messages carry kVerifyStatus as their status text.
#pragma once

#include "platform/rawdevice.h"
#include "ui/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace devices {

constexpr uint32_t kDisketteCapacity = 1474560;
constexpr size_t kCopyBufferSize = 32768;
constexpr unsigned kNoSystemError = 0xFFFFFFFF;  // WM_TASK_DONE: a failure without a system error

// The texts WM_TASK_DONE carries in lParam; they live as long as the program.
extern const char* const kOpenImageFailed;    // "Copy failed. Opening the image file for reading"
extern const char* const kBufferFailed;       // "Copy failed. Copy buffer memory allocation"
extern const char* const kTooLargeFailed;     // "Copy failed. The image size is greater than the device capacity."
extern const char* const kReadImageFailed;    // "Copy failed. A read of the image file"
extern const char* const kWriteDeviceFailed;  // "Copy failed. A write to the device"
extern const char* const kReadBackFailed;     // "Copy failed. A read back from the device"
// The status text of the read-back's progress messages.
extern const char* const kVerifyStatus;

// What a flow hands to ImageCopyThread, on the heap. The flow owns the block,
// the device and the path and leaves them alone until it has handled
// WM_TASK_DONE; the thread only reads them, except mismatchText, which it
// fills when the read-back differs and whose text then travels as lParam.
// The same block may start the thread again after WM_TASK_DONE.
struct CopyParams {
  ui::WindowHandle window = ui::kNoWindow;  // receives the messages
  platform::RawDevice* device = nullptr;    // opened for writing; never closed by the thread
  const std::string* imagePath = nullptr;   // DOS path of the image file
  uint32_t capacity = 0;                    // bytes; 0 = no capacity test
  bool verify = false;                      // read the copy back and compare
  std::string mismatchText;
};

// The worker: copies the image to the device from its offset 0, flushes it
// (a failed flush is a failed write) and, with verify, reads it back. A
// zero-length image succeeds without a write or a progress message; one
// larger than a non-zero capacity is refused before anything is written.
// Returns 1 when the image was copied completely, else 0.
unsigned ImageCopyThread(CopyParams* params);

// Starts ImageCopyThread on a thread of its own (normal priority, default
// stack); false, with the last system error set, when it cannot start.
bool StartImageCopyThread(CopyParams* params);

// Locks (lock true) or unlocks the device's volume. A failure is shown in
// verbose mode only ("DeviceIoControl", caption "Lock volume failed" or
// "Unlock volume failed"); callers go on either way.
bool SetVolumeLock(platform::RawDevice& device, bool lock);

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
