#include "platform/sg_io.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>

namespace platform {

namespace {

// Host and driver codes of the SCSI midlayer (include/scsi/scsi.h in the
// kernel; user space has no header for them).
constexpr unsigned short kDidOk = 0x00;
constexpr unsigned short kDidNoConnect = 0x01;
constexpr unsigned short kDidBusBusy = 0x02;
constexpr unsigned short kDidTimeOut = 0x03;
constexpr unsigned short kDidBadTarget = 0x04;
constexpr unsigned short kDriverTimeout = 0x06;
constexpr unsigned short kDriverSense = 0x08;

unsigned HostError(unsigned short host) {
  switch (host) {
    case kDidOk: return 0;
    case kDidTimeOut: return ETIMEDOUT;
    case kDidBusBusy: return EBUSY;
    case kDidNoConnect:
    case kDidBadTarget: return ENXIO;
    default: return EIO;
  }
}

unsigned DriverError(unsigned short driver) {
  // Only the low four bits count, so 0x18 is handled like 0x08. Sense data is no transport
  // failure: the device answered, and its status and sense bytes carry the result.
  switch (driver & 0x0F) {
    case 0:
    case kDriverSense: return 0;
    case kDriverTimeout: return ETIMEDOUT;
    default: return EIO;
  }
}

class SgIoTarget : public ScsiTarget {
 public:
  explicit SgIoTarget(int fd) : fd_(fd) {}

  unsigned Send(ScsiRequest& request) override {
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = request.cdbLength;
    header.cmdp = request.cdb.data();
    header.mx_sb_len = static_cast<unsigned char>(request.sense.size());
    header.sbp = request.sense.data();
    // SG_IO takes milliseconds, so 30 becomes 30000.
    header.timeout = request.timeOutValue * 1000;
    switch (request.dataIn) {
      case SCSI_IOCTL_DATA_OUT: header.dxfer_direction = SG_DXFER_TO_DEV; break;
      case SCSI_IOCTL_DATA_IN: header.dxfer_direction = SG_DXFER_FROM_DEV; break;
      default: header.dxfer_direction = SG_DXFER_NONE; break;
    }
    if (header.dxfer_direction != SG_DXFER_NONE) {
      header.dxfer_len = request.dataTransferLength;
      header.dxferp = request.dataBuffer;
    }
    if (request.cdbLength == 0 || request.cdbLength > request.cdb.size()) return EINVAL;
    if (ioctl(fd_, SG_IO, &header) < 0) return static_cast<unsigned>(errno);
    return MapSgIoResult(header, request);
  }

 private:
  int fd_;
};

}  // namespace

unsigned MapSgIoResult(const sg_io_hdr_t& header, ScsiRequest& request) {
  if (unsigned error = HostError(header.host_status)) return error;
  if (unsigned error = DriverError(header.driver_status)) return error;
  request.scsiStatus = header.status;
  int resid = std::clamp(header.resid, 0, static_cast<int>(header.dxfer_len));
  request.dataTransferLength = header.dxfer_len - static_cast<unsigned>(resid);
  size_t written = std::min<size_t>(header.sb_len_wr, request.sense.size());
  if (header.sbp != request.sense.data()) {
    std::copy_n(static_cast<const uint8_t*>(header.sbp), written, request.sense.begin());
  }
  ToFixedFormatSense(request.sense, written);
  return 0;
}

std::unique_ptr<ScsiTarget> MakeSgIoTarget(int fd) { return std::make_unique<SgIoTarget>(fd); }

}  // namespace platform
