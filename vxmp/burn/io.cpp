/*
 * Builds SCSI command blocks and sends them to a drive, one small function per command. Command()
 * fills the common fields, the caller adds the CDB bytes that differ from zero, and
 * ScsiPassThrough sends the block through the handle and turns the outcome into a number that
 * Succeeds() reduces to true or false. The request goes by reference all the way, so its sense
 * bytes and transfer length can be read afterwards; WaitUnitReady and CloseSession decide from
 * those bytes whether to try again. The replaceable sleep function of these two loops is the one
 * piece of state shared here.
 */
#include "burn/io.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "platform/system.h"
#include "ui/layer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace burn {

using platform::SCSI_IOCTL_DATA_IN;
using platform::SCSI_IOCTL_DATA_OUT;
using platform::SCSI_IOCTL_DATA_UNSPECIFIED;

namespace {

constexpr uint16_t kPassThroughLength = 44;
// With no pause after the last attempt there are at most 80 pauses of 500 ms, 40 seconds, plus the
// time of the commands themselves.
constexpr unsigned kUnitReadyAttempts = 81;
constexpr unsigned kUnitReadyPauseMs = 500;
constexpr unsigned kCloseAttempts = 21;
constexpr unsigned kClosePauseMs = 1000;
constexpr uint8_t kSenseNotReady = 0x02;

// The setter and Pause() share this one object through the reference. As a local static it is
// constructed at first use, so it exists even when another static initialiser sets it; later
// assignments are not locked.
SleepFunction& RetrySleep() {
  static SleepFunction sleep;
  return sleep;
}

void Pause(unsigned milliseconds) {
  if (RetrySleep()) {
    RetrySleep()(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void VerboseBox(const std::string& text, const char* caption) {
  if (app::VerboseMode()) ui::MessageBox(ui::MainWindow(), text, caption, ui::MB_ICONEXCLAMATION);
}

// Bits above the 16th are dropped: 0x12345 would be stored as 23 45. Length fields therefore need
// a range check before the call, while PutBe32 relies on the cut for its lower half.
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}

// n bytes, most significant first.
uint32_t Be(const uint8_t* p, int n) {
  // n may be at most 4, since a fifth byte would push the first out of the 32 bits. Bytes 00 05 7E
  // 3F give 359999.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// A zeroed block for one command.
ScsiRequest Command(uint8_t cdbLength, uint8_t opcode, uint8_t dataIn, void* data, uint32_t length,
                    uint32_t timeout) {
  // Only the opcode is put into the CDB here. Callers leave reserved and unused bytes alone, so
  // they depend on the rest being zero from the start.
  ScsiRequest request;
  request.cdbLength = cdbLength;
  request.cdb[0] = opcode;
  request.dataIn = dataIn;
  request.dataBuffer = data;
  request.dataTransferLength = length;
  request.timeOutValue = timeout;
  return request;
}

bool Succeeds(ScsiRequest& request, DeviceHandle& handle) { return ScsiPassThrough(request, handle) == 0; }

// A command without data.
bool Simple(DeviceHandle& handle, uint8_t cdbLength, uint8_t opcode, uint32_t timeout,
            std::initializer_list<std::pair<int, uint8_t>> fields = {}) {
  ScsiRequest request = Command(cdbLength, opcode, SCSI_IOCTL_DATA_UNSPECIFIED, nullptr, 0, timeout);
  // Each pair is a CDB index and its value. The index is not checked and must lie within
  // cdbLength; index 0 would overwrite the opcode.
  for (auto [at, value] : fields) request.cdb[static_cast<size_t>(at)] = value;
  return Succeeds(request, handle);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

void SetRetrySleep(SleepFunction sleep) { RetrySleep() = std::move(sleep); }

int ScsiPassThrough(ScsiRequest& request, DeviceHandle& handle) {
  // A transfer shorter than asked for then leaves zeros, not stale bytes, in the part it did not
  // fill. Only dataTransferLength bytes are cleared, so a caller that lowers the length keeps what
  // lies behind it.
  if (request.dataIn == SCSI_IOCTL_DATA_IN && request.dataBuffer != nullptr) {
    std::fill_n(static_cast<uint8_t*>(request.dataBuffer), request.dataTransferLength, 0);
  }
  request.length = kPassThroughLength;
  request.senseInfoOffset = platform::kSenseInfoOffset;
  request.senseInfoLength = platform::kSenseInfoLength;
  // WaitUnitReady reads the sense bytes even after a command that succeeded, so values from an
  // earlier use must not survive.
  request.sense.fill(0);
  if (unsigned error = handle.SendScsi(request)) {
    // ReportLastError has no argument for the code, so it must be stored as the last system error
    // first.
    platform::SetLastSystemError(error);
    app::ReportLastError(true, "DeviceIoControl", "SCSI pass-through command failed");
    return static_cast<int>(error);
  }
  std::string text;
  int result = 0;
  switch (request.scsiStatus) {
    case platform::SCSI_STATUS_GOOD:
      return 0;
    case platform::SCSI_STATUS_CHECK_CONDITION:
      // Fixed-format sense data: byte 2 carries the sense key, bytes 12 and 13 the additional code
      // and its qualifier. A TEST UNIT READY on an empty drive may read "Cmd: 0x00, Check
      // Condition (02-3A00)".
      SAFE_FORMAT(text, 128, false,
                  "Target error trying to execute a SCSI pass through command: Cmd: 0x%02X, Check Condition "
                  "(%02X-%02X%02X).",
                  request.cdb[0], request.sense[2], request.sense[12], request.sense[13]);
      result = -1;
      break;
    case platform::SCSI_STATUS_BUSY:
      SAFE_FORMAT(text, 128, false, "Target error trying to execute a SCSI pass through command: Target is busy.");
      result = -2;
      break;
    case platform::SCSI_STATUS_RESERVATION_CONFLICT:
      SAFE_FORMAT(text, 128, false,
                  "Target error trying to execute a SCSI pass through command: Reservation conflict.");
      result = -3;
      break;
    default:
      SAFE_FORMAT(text, 128, false, "Target error trying to execute a SCSI pass through command: Unknown error (%d).",
                  request.scsiStatus);
      result = -4;
      break;
  }
  VerboseBox(text, "Error");
  return result;
}

uint16_t WaitUnitReady(DeviceHandle& handle) {
  uint16_t code = 0;
  for (unsigned attempt = 1; attempt <= kUnitReadyAttempts; ++attempt) {
    ScsiRequest request = Command(6, 0x00, SCSI_IOCTL_DATA_UNSPECIFIED, nullptr, 0, kTestUnitReadyTimeout);
    // The result is dropped on purpose of the loop: only the sense bytes decide whether to go on.
    ScsiPassThrough(request, handle);
    code = static_cast<uint16_t>(request.sense[12] << 8 | request.sense[13]);
    // Any other code ends the wait at once, success and lasting errors alike, so the caller has to
    // look at the value. No medium, 3A/00, comes back as 0x3A00 after the first attempt.
    if (code != 0x0401 && code != 0x2800) break;
    if (attempt < kUnitReadyAttempts) Pause(kUnitReadyPauseMs);
  }
  return code;
}

uint64_t ReadCapacity(DeviceHandle& handle, uint32_t* lastLba) {
  std::array<uint8_t, 8> data{};
  ScsiRequest request = Command(10, 0x25, SCSI_IOCTL_DATA_IN, data.data(), data.size(), kReadCapacityTimeout);
  // *lastLba is left as it was when the command fails.
  if (!Succeeds(request, handle)) return 0;
  uint32_t last = Be(&data[0], 4);
  if (lastLba != nullptr) *lastLba = last;
  // Widening before the addition keeps a last LBA of 0xFFFFFFFF from wrapping to 0 blocks. With a
  // last LBA of 359999 and 2048-byte blocks the result is 360000 * 2048 = 737,280,000.
  return (uint64_t{last} + 1) * Be(&data[4], 4);
}

bool ReadDiscInfo(DeviceHandle& handle, std::array<uint8_t, 4>& info) {
  ScsiRequest request = Command(10, 0x51, SCSI_IOCTL_DATA_IN, info.data(), info.size(), kReadDiscInfoTimeout);
  // The allocation length in the CDB must match the buffer, as it is what limits the drive's
  // answer to these 4 bytes.
  PutBe16(&request.cdb[7], info.size());
  return Succeeds(request, handle);
}

bool IsDiscBlank(DeviceHandle& handle) {
  std::array<uint8_t, 4> info{};
  // A status byte of 0x10 (erasable, empty) masks to 0 and counts as blank; 0x1E masks to 2, a
  // complete disc, and does not. A failed read also counts as blank.
  return !(ReadDiscInfo(handle, info) && (info[2] & 0x03) != 0);
}

uint16_t GetCurrentProfile(DeviceHandle& handle) {
  std::array<uint8_t, 8> data{};
  ScsiRequest request = Command(10, 0x46, SCSI_IOCTL_DATA_IN, data.data(), data.size(), kGetConfigurationTimeout);
  request.cdb[1] = 0x02;  // the header and the one feature named
  PutBe16(&request.cdb[7], data.size());
  uint16_t profile = kProfileCdRw;  // a drive that cannot tell is taken for CD-RW
  if (Succeeds(request, handle)) {
    // The first four bytes give the length of what follows them, hence + 4. The sum is made in 64
    // bits because 0xFFFFFFFF + 4 would wrap to 3 in 32; the minimum then keeps the second request
    // within the 8-byte buffer.
    uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{Be(&data[0], 4)} + 4, data.size()));
    request.dataTransferLength = length;
    // The length stands in the request and in the CDB; both have to change together.
    PutBe16(&request.cdb[7], length);
    if (Succeeds(request, handle)) profile = static_cast<uint16_t>(Be(&data[6], 2));
  }
  if (app::VerboseMode()) {
    std::string text;
    SAFE_FORMAT(text, 32, false, "Current profile: 0x%04X", profile);
    ui::MessageBox(ui::MainWindow(), text, "Verbose message", ui::MB_ICONEXCLAMATION);
  }
  return profile;
}

bool ModeSense10(DeviceHandle& handle, uint8_t pageCode, std::span<uint8_t> buffer) {
  // The CDB has 16 bits for the length, and PutBe16 would silently cut a larger one.
  if (buffer.size() > 0xFFFF) return false;
  uint32_t length = static_cast<uint32_t>(buffer.size());
  ScsiRequest request = Command(10, 0x5A, SCSI_IOCTL_DATA_IN, buffer.data(), length, kModeSenseTimeout);
  request.cdb[1] = 0x08;                                      // no block descriptors
  // The top two bits select which values are returned, so pageCode must fit in the lower six: page
  // 0x05 becomes 0x85, page 0x2A becomes 0xAA.
  request.cdb[2] = static_cast<uint8_t>(0x80 | pageCode);     // default values
  PutBe16(&request.cdb[7], length);
  return Succeeds(request, handle);
}

bool ModeSelect10(DeviceHandle& handle, std::array<uint8_t, kModeSelectLength>& buffer) {
  ScsiRequest request = Command(10, 0x55, SCSI_IOCTL_DATA_OUT, buffer.data(), buffer.size(), kModeSelectTimeout);
  request.cdb[1] = 0x10;  // page format
  PutBe16(&request.cdb[7], buffer.size());
  return Succeeds(request, handle);
}

bool SetWriteParameters(DeviceHandle& handle) {
  // Read, change, write back: fields of the page not touched below keep the drive's defaults. A
  // failed sense stops here, before anything is sent to the drive.
  std::array<uint8_t, kModeSelectLength> buffer{};
  if (!ModeSense10(handle, 0x05, buffer)) return false;
  // The page starts right behind the 8-byte header only because ModeSense10 asks for no block
  // descriptors.
  uint8_t* page = &buffer[8];
  buffer[0] = buffer[1] = 0;  // mode data length: reserved for a select
  page[0] &= 0x3F;            // PS and SPF off
  page[2] = 0x01;             // track-at-once; no test write, LS_V or BUFE
  page[3] = 0x04;             // no next session, data track, uninterrupted
  page[4] = 0x08;             // mode 1, 2048-byte blocks
  std::fill(page + 5, page + 10, 0);  // link size, application code, session format CD-DA/CD-ROM
  return ModeSelect10(handle, buffer);
}

// The immediate bit (0x10 in byte 1) stays clear, so the command returns when blanking has ended
// and the time-out has to cover the whole operation.
bool BlankDisc(DeviceHandle& handle) { return Simple(handle, 12, 0xA1, kBlankTimeout, {{1, 0x01}}); }

// Bit 0 of byte 1 makes the drive calibrate itself; the parameter list length stays 0, so no table
// is sent.
bool SendOpc(DeviceHandle& handle) { return Simple(handle, 10, 0x54, kSendOpcTimeout, {{1, 0x01}}); }

bool SetCdSpeed(DeviceHandle& handle) {
  return Simple(handle, 12, 0xBB, kSetCdSpeedTimeout, {{2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}});
}

bool SetMediumLock(DeviceHandle& handle, bool prevent) {
  // A lock has to be paired with a later call with false, or the drive goes on refusing to eject.
  return Simple(handle, 6, 0x1E, kMediumLockTimeout, {{4, prevent ? uint8_t{1} : uint8_t{0}}});
}

// Address and block count stay zero, which names the whole cache and not a range.
bool SyncCache(DeviceHandle& handle) { return Simple(handle, 10, 0x35, kSyncCacheTimeout); }

bool CloseSession(DeviceHandle& handle) {
  for (unsigned attempt = 0; attempt < kCloseAttempts; ++attempt) {
    // The pause also precedes the first attempt, so even a close that works at once takes a
    // second.
    Pause(kClosePauseMs);
    ScsiRequest request = Command(10, 0x5B, SCSI_IOCTL_DATA_UNSPECIFIED, nullptr, 0, kCloseSessionTimeout);
    request.cdb[2] = 0x02;  // close the session
    if (Succeeds(request, handle)) return true;
    // 0x02 is tried again; 0x05 (illegal request) ends the loop immediately, and so does 0x42,
    // where a flag is set beside the same key.
    if (request.sense[2] != kSenseNotReady) return false;  // the whole byte: flags mean something else
  }
  return false;
}

namespace {

// READ(10) and WRITE(10): whole blocks, counted in the CDB's 16 bits.
bool Transfer(DeviceHandle& handle, uint8_t opcode, uint8_t dataIn, uint32_t lba, void* data, size_t bytes,
              uint32_t timeout, uint32_t* moved) {
  // Rounds up: 2049 bytes count as 2 blocks, though the transfer length stays at 2049. Callers
  // should pass multiples of 2048 so that both agree.
  size_t blocks = (bytes + kCdBlockSize - 1) / kCdBlockSize;
  // The limit is 65535 blocks, or 134,215,680 bytes; larger data has to be split by the caller.
  if (blocks > 0xFFFF) return false;
  ScsiRequest request = Command(10, opcode, dataIn, data, static_cast<uint32_t>(bytes), timeout);
  PutBe32(&request.cdb[2], lba);
  PutBe16(&request.cdb[7], static_cast<uint32_t>(blocks));
  if (!Succeeds(request, handle)) return false;
  // Set only on success; after a failure the caller's variable keeps its old value.
  if (moved != nullptr) *moved = request.dataTransferLength;
  return true;
}

}  // namespace

bool WriteBlocks(DeviceHandle& handle, uint32_t lba, std::span<const char> data, uint32_t* written) {
  // The transport only reads an outgoing buffer.
  return Transfer(handle, 0x2A, SCSI_IOCTL_DATA_OUT, lba, const_cast<char*>(data.data()), data.size(), kWriteTimeout,
                  written);
}

bool ReadBlocks(DeviceHandle& handle, uint32_t lba, std::span<char> data, uint32_t* read) {
  // Being an incoming transfer, it has data zeroed before the command goes out, so a failed read
  // does not preserve the old contents.
  return Transfer(handle, 0x28, SCSI_IOCTL_DATA_IN, lba, data.data(), data.size(), kReadTimeout, read);
}

bool QueryStorageDescriptor(StorageDescriptor& descriptor, DeviceHandle& handle) {
  const platform::BlockDevice& device = handle.Device();
  // No command is sent: the fields come from the device entry the handle holds. Either a vendor or
  // a model is enough, and descriptor is untouched when the answer is false.
  if (!handle.IsOpen() || (device.identity.vendor.empty() && device.identity.model.empty())) return false;
  descriptor.deviceType = device.kind == platform::DeviceKind::kCdDrive ? 5 : 0;
  descriptor.removableMedia = device.removable;
  descriptor.vendorId = device.identity.vendor;
  descriptor.productId = device.identity.model;
  descriptor.productRevision = device.revision;
  descriptor.busType = device.usb ? kBusTypeUsb : kBusTypeUnknown;
  return true;
}

int EnumCdWriters(const CdWriterCallback& callback) {
  int count = 0;
  for (const platform::BlockDevice& drive : platform::ListCdDrives()) {
    DeviceHandle handle;
    // A drive that cannot be opened or does not return the page is skipped without ending the
    // search.
    if (!handle.Open(drive, DeviceHandle::Sharing::kReadWrite)) continue;
    // Header (8 bytes) plus the first 4 bytes of the capabilities page, so index 11 is byte 3 of
    // the page. Its bits 0 and 1 stand for writing CD-R and CD-RW.
    std::array<uint8_t, 12> capabilities{};
    if (!ModeSense10(handle, 0x2A, capabilities) || (capabilities[11] & 0x03) == 0) continue;
    std::string description;
    SAFE_FORMAT(description, 64, false, "(%s)", drive.name.c_str());
    StorageDescriptor descriptor;
    if (QueryStorageDescriptor(descriptor, handle)) {
      std::string piece;
      SAFE_FORMAT(piece, 64, false, " %.8s", descriptor.vendorId.c_str());
      // Trimming after each piece removes padding before the next is added: "ABC     " and "XYZ"
      // give "(sr0) ABC XYZ", and an empty vendor leaves no double space.
      description = TrimRight(description + piece);
      SAFE_FORMAT(piece, 64, false, " %.16s", descriptor.productId.c_str());
      description = TrimRight(description + piece);
    }
    ++count;
    // The handle is still open during the callback and closes only at the end of this round.
    if (callback) callback(description, drive);
  }
  return count;
}

}  // namespace burn
