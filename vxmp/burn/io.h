// Drives below the file system: single SCSI/MMC commands sent to an opened CD
// drive or disk, their status and sense data decoded, one small operation per
// command for the CD burn and the USB flash drive flows; the CD writer list
// and the storage device descriptor. Every operation works on a handle the
// caller opened and closes; nothing is kept between calls. Details of a
// failure are shown only in verbose mode (message boxes owned by the main
// window); the caller decides what to tell the user.
#pragma once

#include "platform/block_devices.h"
#include "platform/scsi.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace burn {

using platform::DeviceHandle;
using platform::ScsiRequest;

// Time-outs of the commands, in seconds.
constexpr uint32_t kTestUnitReadyTimeout = 10;
constexpr uint32_t kReadCapacityTimeout = 2;
constexpr uint32_t kReadDiscInfoTimeout = 2;
constexpr uint32_t kGetConfigurationTimeout = 10;
constexpr uint32_t kModeSenseTimeout = 10;
constexpr uint32_t kModeSelectTimeout = 10;
constexpr uint32_t kBlankTimeout = 120;
constexpr uint32_t kCloseSessionTimeout = 480;
constexpr uint32_t kSendOpcTimeout = 60;
constexpr uint32_t kSetCdSpeedTimeout = 30;
constexpr uint32_t kMediumLockTimeout = 480;
constexpr uint32_t kSyncCacheTimeout = 120;
constexpr uint32_t kWriteTimeout = 60;
constexpr uint32_t kReadTimeout = 60;

constexpr uint32_t kCdBlockSize = 2048;
constexpr size_t kModeSelectLength = 60;  // header, no block descriptors, page 5

// Profiles of GET CONFIGURATION that the burn accepts.
constexpr uint16_t kProfileCdR = 0x0009;
constexpr uint16_t kProfileCdRw = 0x000A;

// ScsiPassThrough: sends request (CDB, dataIn, dataTransferLength,
// dataBuffer, timeOutValue filled in by the caller) after setting length,
// senseInfoOffset and senseInfoLength, zeroing the sense bytes and, for data
// from the device, the data buffer. Results: 0 GOOD; -1 CHECK CONDITION; -2
// BUSY; -3 RESERVATION CONFLICT; -4 any other status; > 0 the system error of
// a request that could not be carried out. Each failure is shown in verbose
// mode only.
int ScsiPassThrough(ScsiRequest& request, DeviceHandle& handle);

// TEST UNIT READY, up to 81 attempts 500 ms apart while the drive reports
// "becoming ready" (04/01) or a not-ready-to-ready change (28/00). Returns
// ASC * 256 + ASCQ of the last attempt: 0 when it succeeded (or failed without
// sense data).
uint16_t WaitUnitReady(DeviceHandle& handle);

// READ CAPACITY(10): (last LBA + 1) * block length in bytes, 0 when the
// command fails; the last LBA goes to *lastLba when asked for.
uint64_t ReadCapacity(DeviceHandle& handle, uint32_t* lastLba = nullptr);

// READ DISC INFORMATION, its first 4 bytes: byte 2 holds the disc status
// (bits 0-1) and the erasable flag (bit 4).
bool ReadDiscInfo(DeviceHandle& handle, std::array<uint8_t, 4>& info);

// False only when the disc information reads and says the disc is not empty.
bool IsDiscBlank(DeviceHandle& handle);

// GET CONFIGURATION's current profile; 0x000A (CD-RW) when the drive cannot
// tell. Shows "Current profile: 0x%04X" in verbose mode.
uint16_t GetCurrentProfile(DeviceHandle& handle);

// MODE SENSE(10) of the page's default values, without block descriptors,
// buffer.size() bytes (at most 65535).
bool ModeSense10(DeviceHandle& handle, uint8_t pageCode, std::span<uint8_t> buffer);
// MODE SELECT(10) of a 60-byte parameter list (page format).
bool ModeSelect10(DeviceHandle& handle, std::array<uint8_t, kModeSelectLength>& buffer);

// Page 5 set up for one track-at-once session of 2048-byte mode 1 blocks;
// true only when both the sense and the select succeed.
bool SetWriteParameters(DeviceHandle& handle);

bool BlankDisc(DeviceHandle& handle);      // minimal blank, waits for the end
bool SendOpc(DeviceHandle& handle);        // optimum power calibration
bool SetCdSpeed(DeviceHandle& handle);     // fastest read and write speed
bool SetMediumLock(DeviceHandle& handle, bool prevent);
bool SyncCache(DeviceHandle& handle);      // waits until the data is on the medium

// CLOSE TRACK/SESSION (close the session), up to 21 attempts one second apart
// (a second's pause before each), retried only while the sense key byte is 2
// (NOT READY).
bool CloseSession(DeviceHandle& handle);

// WRITE(10) of data (whole 2048-byte blocks) at lba; *written gets the bytes
// the system moved. Refuses (false) more blocks than one CDB can name.
bool WriteBlocks(DeviceHandle& handle, uint32_t lba, std::span<const char> data, uint32_t* written);
// READ(10) of data.size() bytes (whole 2048-byte blocks) from lba; *read gets
// the bytes moved.
bool ReadBlocks(DeviceHandle& handle, uint32_t lba, std::span<char> data, uint32_t* read);

// STORAGE_DEVICE_DESCRIPTOR, the fields the flows use. Empty strings are
// the absent ones.
constexpr uint8_t kBusTypeUnknown = 0;
constexpr uint8_t kBusTypeUsb = 7;
struct StorageDescriptor {
  uint8_t deviceType = 0;  // SCSI peripheral type: 0 disk, 5 CD/DVD
  bool removableMedia = false;
  std::string vendorId;
  std::string productId;
  std::string productRevision;
  uint8_t busType = kBusTypeUnknown;
};
// The system's descriptor of the drive behind handle; false when it has none.
bool QueryStorageDescriptor(StorageDescriptor& descriptor, DeviceHandle& handle);

// EnumCdWriters: the CD drives that write CD-R or CD-RW media, in name order.
// callback (optional) gets each writer's description, "(sr0) VENDOR PRODUCT",
// and the drive. Returns the number of writers.
using CdWriterCallback = std::function<void(const std::string& description, const platform::BlockDevice& drive)>;
int EnumCdWriters(const CdWriterCallback& callback = {});

// The pause of the retry loops; tests put a fake clock there. Empty = the
// system's sleep. Set before other threads use the layer.
using SleepFunction = std::function<void(unsigned milliseconds)>;
void SetRetrySleep(SleepFunction sleep);

}  // namespace burn
