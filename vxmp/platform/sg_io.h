// The SG_IO transport of real SCSI devices (sd, sr) and the mapping of the
// kernel's answer onto the pass-through block.
#pragma once

#include "platform/scsi.h"

#include <memory>
#include <scsi/sg.h>

namespace platform {

// Fills a completed request from the kernel's header: status, bytes moved
// (the transfer less the residual) and the sense bytes, descriptor-format
// sense turned into fixed format. Returns 0, or the system error that stands
// for a request the transport could not finish (ETIMEDOUT for a time-out,
// EIO for other host or driver failures).
unsigned MapSgIoResult(const sg_io_hdr_t& header, ScsiRequest& request);

// A target that sends through SG_IO on fd (not owned).
std::unique_ptr<ScsiTarget> MakeSgIoTarget(int fd);

}  // namespace platform
