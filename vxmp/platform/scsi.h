// One SCSI command sent to an opened drive: the pass-through request block
// and the transport that carries it (SG_IO for a real Linux device,
// IOCTL_SCSI_PASS_THROUGH_DIRECT for a real Windows one, the simulation for a
// drive of a substitute system root).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

// Values of ScsiRequest::dataIn, as SCSI_PASS_THROUGH_DIRECT names them.
constexpr uint8_t SCSI_IOCTL_DATA_OUT = 0;          // data to the device
constexpr uint8_t SCSI_IOCTL_DATA_IN = 1;           // data from the device
constexpr uint8_t SCSI_IOCTL_DATA_UNSPECIFIED = 2;  // no data

// SCSI status bytes the layer tells apart.
constexpr uint8_t SCSI_STATUS_GOOD = 0x00;
constexpr uint8_t SCSI_STATUS_CHECK_CONDITION = 0x02;
constexpr uint8_t SCSI_STATUS_BUSY = 0x08;
constexpr uint8_t SCSI_STATUS_RESERVATION_CONFLICT = 0x18;

constexpr uint32_t kSenseInfoOffset = 48;  // where the sense bytes stand in the Windows block
constexpr uint8_t kSenseInfoLength = 32;

// The pass-through block: SCSI_PASS_THROUGH_DIRECT followed by a filler and
// the sense buffer, both input and output of one request. A zeroed block is
// the starting point of every command.
struct ScsiRequest {
  uint16_t length = 0;     // 44, set by the sender
  uint8_t scsiStatus = 0;  // out: the target's status byte
  uint8_t pathId = 0, targetId = 0, lun = 0;
  uint8_t cdbLength = 0;            // 6, 10 or 12
  uint8_t senseInfoLength = 0;      // 32, set by the sender
  uint8_t dataIn = 0;               // SCSI_IOCTL_DATA_*
  uint32_t dataTransferLength = 0;  // in: bytes to move; out: bytes moved
  uint32_t timeOutValue = 0;        // seconds
  void* dataBuffer = nullptr;       // the caller's buffer, dataTransferLength bytes
  uint32_t senseInfoOffset = 0;     // 48, set by the sender
  std::array<uint8_t, 16> cdb{};
  uint32_t filler = 0;
  std::array<uint8_t, 32> sense{};  // fixed-format sense data after CHECK CONDITION
};

// The sense bytes of a completed request as the layer reads them, in fixed
// format (key in byte 2, ASC and ASCQ in bytes 12 and 13): the first written
// bytes came from the device, the rest become 0; descriptor-format sense
// (response code 0x72, 0x73) is rewritten in fixed format.
void ToFixedFormatSense(std::array<uint8_t, 32>& sense, size_t written);

// A target that takes pass-through requests.
class ScsiTarget {
 public:
  virtual ~ScsiTarget() = default;
  // Carries out request: on return 0 the command reached the target and
  // scsiStatus, sense and dataTransferLength (bytes moved) are filled in. A
  // request that could not be carried out (device gone, time-out, transport
  // error) returns its system error code instead.
  virtual unsigned Send(ScsiRequest& request) = 0;
};

}  // namespace platform
