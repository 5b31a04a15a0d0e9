// The SCSI pass-through of a real Windows drive through the platform seam:
// the block the system gets (its own 64-bit layout, the sense behind it), the
// CDB, direction and length of each MMC command of a burn in it, buffers the
// adapter cannot reach at their address, and the status, sense and failures
// as the layer's results.
#include "burn/io.h"
#include "platform/pass_through.h"
#include "platform/system.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "fake_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56, "the 64-bit system's block");
static_assert(offsetof(platform::PassThroughBlock, sense) == 60, "the sense behind the filler");

class PassThrough : public ::testing::Test {
 protected:
  // A drive whose commands handler answers, opened as a flow opens it.
  platform::DeviceHandle Drive(fake::ScsiHandler handler, DWORD alignmentMask = 0) {
    fake::Drive d;
    d.name = "PhysicalDrive1";
    d.path = L"\\\\.\\PhysicalDrive1";
    d.number = 1;
    d.alignmentMask = alignmentMask;
    d.scsi = std::move(handler);
    system_.AddDrive(d);
    HANDLE h = platform::win32::TheApi().CreateFileW(d.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                     nullptr, OPEN_EXISTING, 0, nullptr);
    platform::BlockDevice device;
    device.name = d.name;
    return platform::DeviceHandle(device, platform::MakePassThroughTarget(h));
  }
  // The blocks sent, as the system's structure.
  std::vector<platform::PassThroughBlock> Sent() const {
    std::vector<platform::PassThroughBlock> blocks;
    for (const std::vector<char>& bytes : system_.PassThroughBlocks()) {
      EXPECT_EQ(bytes.size(), sizeof(platform::PassThroughBlock));
      platform::PassThroughBlock block{};
      std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
      blocks.push_back(block);
    }
    return blocks;
  }
  fake::System system_;
};

TEST_F(PassThrough, TheBlockIsTheSystemsOwnWithTheSenseBehindIt) {
  platform::DeviceHandle drive = Drive([](const SCSI_PASS_THROUGH_DIRECT&) {
    // Last LBA 15,624,999 of 512-byte blocks.
    return fake::ScsiAnswer{0, {}, {0x00, 0xEE, 0x6B, 0x27, 0x00, 0x00, 0x02, 0x00}, {}};
  });
  uint32_t last = 0;
  EXPECT_EQ(burn::ReadCapacity(drive, &last), 8000000000u);
  EXPECT_EQ(last, 15624999u);
  std::vector<platform::PassThroughBlock> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const SCSI_PASS_THROUGH_DIRECT& s = sent[0].sptd;
  EXPECT_EQ(s.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
  EXPECT_EQ(s.SenseInfoOffset, offsetof(platform::PassThroughBlock, sense));
  EXPECT_EQ(s.SenseInfoLength, 32);
  EXPECT_EQ(s.PathId, 0);
  EXPECT_EQ(s.TargetId, 0);
  EXPECT_EQ(s.Lun, 0);
  EXPECT_EQ(s.CdbLength, 10);
  EXPECT_EQ(s.Cdb[0], 0x25);
  EXPECT_EQ(s.DataIn, SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(s.DataTransferLength, 8u);
  EXPECT_EQ(s.TimeOutValue, 2u);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(s.Cdb[i], 0) << i;
  // The adapter was asked for its alignment once, when the drive was opened.
  EXPECT_EQ(system_.Calls({"IOCTL_STORAGE_QUERY_PROPERTY"}),
            std::vector<std::string>{"DeviceIoControl PhysicalDrive1 IOCTL_STORAGE_QUERY_PROPERTY adapter"});
}

// A block as the simulated writer logs a command (platform/simulated_drive.h):
// the CDB bytes, the direction and the length.
std::string Logged(const SCSI_PASS_THROUGH_DIRECT& s) {
  std::string line;
  char hex[4];
  for (int i = 0; i < s.CdbLength; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", s.Cdb[i]);
    line += hex;
  }
  const char* direction = s.DataIn == SCSI_IOCTL_DATA_IN ? "in" : s.DataIn == SCSI_IOCTL_DATA_OUT ? "out" : "none";
  return line + direction + " " + std::to_string(s.DataTransferLength);
}

// Each MMC command of a burn reaches the drive as the SG_IO transport sends
// it on Linux: the very lines the burn tests expect of the simulated writer,
// in the system's own block with the sense behind it and the data buffer
// given exactly when data moves.
TEST_F(PassThrough, EachMmcCommandOfABurnIsTheBlockOfItsCdb) {
  burn::SetRetrySleep([](unsigned) {});
  // GOOD to everything; GET CONFIGURATION's header names more data than the 8 bytes asked for, CD-R current.
  platform::DeviceHandle drive = Drive([](const SCSI_PASS_THROUGH_DIRECT& r) {
    if (r.Cdb[0] == 0x46) return fake::ScsiAnswer{0, {}, {0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x09}, {}};
    return fake::ScsiAnswer{};
  });
  std::array<uint8_t, 12> page2A{};
  std::array<uint8_t, 60> page5{};
  std::array<uint8_t, 4> discInfo{};
  std::array<uint8_t, burn::kModeSelectLength> select{};
  std::vector<char> data(8 * burn::kCdBlockSize, 'd');
  uint32_t moved = 0;
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<std::string> blocks;  // what it sends, in order
  };
  const Case cases[] = {
      {"MODE SENSE(10) page 2A", [&] { burn::ModeSense10(drive, 0x2A, page2A); }, {"5A 08 AA 00 00 00 00 00 0C 00 in 12"}},
      {"TEST UNIT READY", [&] { burn::WaitUnitReady(drive); }, {"00 00 00 00 00 00 none 0"}},
      // The header for its length, then as much of it as the drive has (the 8 bytes asked for at most).
      {"GET CONFIGURATION",
       [&] { EXPECT_EQ(burn::GetCurrentProfile(drive), burn::kProfileCdR); },
       {"46 02 00 00 00 00 00 00 08 00 in 8", "46 02 00 00 00 00 00 00 08 00 in 8"}},
      {"READ DISC INFORMATION", [&] { burn::ReadDiscInfo(drive, discInfo); }, {"51 00 00 00 00 00 00 00 04 00 in 4"}},
      {"PREVENT MEDIUM REMOVAL", [&] { burn::SetMediumLock(drive, true); }, {"1E 00 00 00 01 00 none 0"}},
      {"SET CD SPEED", [&] { burn::SetCdSpeed(drive); }, {"BB 00 FF FF FF FF 00 00 00 00 00 00 none 0"}},
      {"SEND OPC", [&] { burn::SendOpc(drive); }, {"54 01 00 00 00 00 00 00 00 00 none 0"}},
      {"BLANK", [&] { burn::BlankDisc(drive); }, {"A1 01 00 00 00 00 00 00 00 00 00 00 none 0"}},
      {"MODE SENSE(10) page 5", [&] { burn::ModeSense10(drive, 0x05, page5); }, {"5A 08 85 00 00 00 00 00 3C 00 in 60"}},
      {"MODE SELECT(10)", [&] { burn::ModeSelect10(drive, select); }, {"55 10 00 00 00 00 00 00 3C 00 out 60"}},
      {"WRITE(10)", [&] { burn::WriteBlocks(drive, 0x123456, data, &moved); }, {"2A 00 00 12 34 56 00 00 08 00 out 16384"}},
      {"SYNCHRONIZE CACHE", [&] { burn::SyncCache(drive); }, {"35 00 00 00 00 00 00 00 00 00 none 0"}},
      {"CLOSE SESSION", [&] { burn::CloseSession(drive); }, {"5B 00 02 00 00 00 00 00 00 00 none 0"}},
      {"READ(10)", [&] { burn::ReadBlocks(drive, 16, std::span<char>(data).first(2 * burn::kCdBlockSize), &moved); },
       {"28 00 00 00 00 10 00 00 02 00 in 4096"}},
      {"ALLOW MEDIUM REMOVAL", [&] { burn::SetMediumLock(drive, false); }, {"1E 00 00 00 00 00 none 0"}},
      {"READ CAPACITY", [&] { burn::ReadCapacity(drive); }, {"25 00 00 00 00 00 00 00 00 00 in 8"}},
  };
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    std::vector<platform::PassThroughBlock> sent = Sent();
    std::vector<std::string> logged;
    for (size_t i = before; i < sent.size(); ++i) {
      const SCSI_PASS_THROUGH_DIRECT& s = sent[i].sptd;
      logged.push_back(Logged(s));
      EXPECT_EQ(s.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
      EXPECT_EQ(s.SenseInfoOffset, offsetof(platform::PassThroughBlock, sense));
      EXPECT_EQ(s.SenseInfoLength, 32);
      EXPECT_EQ(s.DataBuffer != nullptr, s.DataTransferLength > 0);
      EXPECT_GT(s.TimeOutValue, 0u);
    }
    before = sent.size();
    EXPECT_EQ(logged, c.blocks);
  }
  burn::SetRetrySleep({});
}

TEST_F(PassThrough, ABufferTheAdapterCannotReachTravelsThroughAnAlignedCopy) {
  std::vector<uint8_t> seenOut;
  platform::DeviceHandle drive = Drive(
      [&](const SCSI_PASS_THROUGH_DIRECT& r) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.DataBuffer) & 3, 0u);
        if (r.DataIn == SCSI_IOCTL_DATA_OUT) {
          const auto* bytes = static_cast<const uint8_t*>(r.DataBuffer);
          seenOut.assign(bytes, bytes + r.DataTransferLength);
          return fake::ScsiAnswer{};
        }
        std::vector<uint8_t> page(12, 0);
        page[11] = 0x01;
        return fake::ScsiAnswer{0, {}, page, {}};
      },
      3);
  alignas(8) std::array<uint8_t, 13> in{};
  ASSERT_TRUE(burn::ModeSense10(drive, 0x2A, std::span<uint8_t>(in.data() + 1, 12)));  // an odd address
  EXPECT_EQ(in[12], 0x01) << "the answer reached the caller's buffer";
  EXPECT_NE(Sent().at(0).sptd.DataBuffer, in.data() + 1);

  alignas(8) std::array<uint8_t, 61> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
  auto& select = *reinterpret_cast<std::array<uint8_t, burn::kModeSelectLength>*>(out.data() + 1);
  ASSERT_TRUE(burn::ModeSelect10(drive, select));
  ASSERT_EQ(seenOut.size(), burn::kModeSelectLength);
  EXPECT_TRUE(std::equal(seenOut.begin(), seenOut.end(), out.begin() + 1)) << "the drive got the caller's bytes";
}

TEST_F(PassThrough, StatusSenseAndFailuresAreTheLayersResults) {
  struct Case {
    const char* name;
    fake::ScsiAnswer answer;
    int result;
    uint8_t key, asc, ascq;  // as the layer reads the sense
  };
  const Case cases[] = {
      {"good", {0x00, {}, {}, {}}, 0, 0, 0, 0},
      {"check condition, fixed sense", {0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00}, {}, {}}, -1, 0x05, 0x24, 0x00},
      {"check condition, descriptor sense", {0x02, {0x72, 0x06, 0x28, 0x00}, {}, {}}, -1, 0x06, 0x28, 0x00},
      {"busy", {0x08, {}, {}, {}}, -2, 0, 0, 0},
      {"reservation conflict", {0x18, {}, {}, {}}, -3, 0, 0, 0},
      {"another status", {0x40, {}, {}, {}}, -4, 0, 0, 0},
      {"time-out", {0, {}, {}, ERROR_SEM_TIMEOUT}, ERROR_SEM_TIMEOUT, 0, 0, 0},
      // A request the system refuses without saying why is still a failure.
      {"refused without a code", {0, {}, {}, 0}, static_cast<int>(platform::kErrorIo), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::System system;
    fake::Drive d;
    d.name = "CD";
    d.path = L"\\\\.\\D:";
    d.scsi = [answer = c.answer](const SCSI_PASS_THROUGH_DIRECT&) { return answer; };
    system.AddDrive(d);
    HANDLE h = platform::win32::TheApi().CreateFileW(d.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                     nullptr);
    platform::DeviceHandle handle(platform::BlockDevice{}, platform::MakePassThroughTarget(h));
    platform::ScsiRequest request;
    request.cdbLength = 6;
    request.dataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    request.timeOutValue = 10;
    EXPECT_EQ(burn::ScsiPassThrough(request, handle), c.result);
    EXPECT_EQ(request.sense[2], c.key);
    EXPECT_EQ(request.sense[12], c.asc);
    EXPECT_EQ(request.sense[13], c.ascq);
  }
}

}  // namespace
