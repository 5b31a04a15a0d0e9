// Windows only: the SCSI pass-through of a real drive, one command per
// IOCTL_SCSI_PASS_THROUGH_DIRECT (0x4D014) with the system's
// SCSI_PASS_THROUGH_DIRECT, a filler and the 32 sense bytes. The program's
// ScsiRequest (scsi.h) keeps the block's 32-bit values (Length 44, sense at
// 48, 80 bytes); the system takes the block of the program's own width, so a
// 64-bit program sends Length 56 with the sense at 60. The results are the
// SG_IO transport's: 0 with status, sense (fixed format) and the bytes moved,
// or the system error of a request that was not carried out.
#pragma once

#include "platform/scsi.h"

#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <memory>

namespace platform {

struct PassThroughBlock {
  SCSI_PASS_THROUGH_DIRECT sptd;
  ULONG filler;
  UCHAR sense[32];
};

// A data buffer the adapter cannot reach at its address (AlignmentMask of
// its STORAGE_ADAPTER_DESCRIPTOR; a page when the adapter does not say)
// travels through an aligned copy.
std::unique_ptr<ScsiTarget> MakePassThroughTarget(HANDLE handle);

}  // namespace platform
