/*
 * Carries SCSI commands to a Windows drive through a handle that it borrows and does not close.
 * Send fills a zeroed system block from the request, detours misaligned data through a page
 * buffer, and writes status, length and sense back into the same request.
 */
#include "platform/pass_through.h"

#include "platform/drive_queries.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/win32_api.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

using win32::TheApi;

constexpr uintptr_t kPageMask = 0xFFF;

// The adapter's alignment mask for data buffers; a page when it says nothing.
uintptr_t AlignmentMask(HANDLE handle) {
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  std::optional<DWORD> returned = win32::QueryStorageProperty(handle, StorageAdapterProperty, &adapter, sizeof adapter);
  // A driver may return a shorter descriptor, so the mask counts only if the returned bytes reach
  // its end.
  if (!returned || *returned < offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask) + sizeof adapter.AlignmentMask) {
    return kPageMask;
  }
  // The bounce pages are page-aligned, which satisfies any mask up to this cap.
  return std::min<uintptr_t>(adapter.AlignmentMask, kPageMask);
}

class PassThroughTarget : public ScsiTarget {
 public:
  explicit PassThroughTarget(HANDLE handle) : handle_(handle), mask_(AlignmentMask(handle)) {}

  unsigned Send(ScsiRequest& request) override {
    if (request.cdbLength == 0 || request.cdbLength > request.cdb.size()) return kErrorInvalid;
    PassThroughBlock block{};
    SCSI_PASS_THROUGH_DIRECT& sptd = block.sptd;
    sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    sptd.PathId = request.pathId;
    sptd.TargetId = request.targetId;
    sptd.Lun = request.lun;
    sptd.CdbLength = request.cdbLength;
    sptd.SenseInfoLength = sizeof block.sense;
    sptd.DataIn = request.dataIn;
    sptd.DataTransferLength = request.dataTransferLength;
    sptd.TimeOutValue = request.timeOutValue;
    sptd.SenseInfoOffset = offsetof(PassThroughBlock, sense);
    std::copy_n(request.cdb.begin(), request.cdbLength, sptd.Cdb);

    PageBuffer bounce;
    bool moved = request.dataTransferLength > 0 && request.dataBuffer != nullptr;
    // With mask 3, an address ending in 4 gives 0 and is used directly; one ending in 2 gives 2
    // and needs the copy.
    bool aligned = (reinterpret_cast<uintptr_t>(request.dataBuffer) & mask_) == 0;
    if (moved && !aligned) {
      if (!bounce.Allocate(request.dataTransferLength)) return GetLastSystemError();
      if (request.dataIn == SCSI_IOCTL_DATA_OUT) {
        std::memcpy(bounce.Bytes().data(), request.dataBuffer, request.dataTransferLength);
      }
      sptd.DataBuffer = bounce.Bytes().data();
    } else {
      sptd.DataBuffer = moved ? request.dataBuffer : nullptr;
    }

    DWORD returned = 0;
    if (!TheApi().DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block,
                                  &returned, nullptr)) {
      unsigned error = GetLastSystemError();
      return error != 0 ? error : kErrorIo;
    }
    // A command the drive itself rejected still arrives here and returns 0, so callers must also
    // look at scsiStatus.
    request.scsiStatus = sptd.ScsiStatus;
    // Clamped before the copy below, so a larger count from the driver cannot overrun the caller's
    // buffer.
    request.dataTransferLength = std::min<uint32_t>(sptd.DataTransferLength, request.dataTransferLength);
    if (moved && !aligned && request.dataIn == SCSI_IOCTL_DATA_IN) {
      std::memcpy(request.dataBuffer, bounce.Bytes().data(), request.dataTransferLength);
    }
    std::copy_n(block.sense, request.sense.size(), request.sense.begin());
    ToFixedFormatSense(request.sense, request.sense.size());  // the block was zeroed: unwritten bytes are 0
    return 0;
  }

 private:
  HANDLE handle_;
  uintptr_t mask_;
};

}  // namespace

std::unique_ptr<ScsiTarget> MakePassThroughTarget(HANDLE handle) { return std::make_unique<PassThroughTarget>(handle); }

}  // namespace platform
