// The SCSI layer against a scripted target: every command's CDB, direction,
// length and time-out; the results of each status; the retry loops on a fake
// clock; the operations that read answers.
#include "app/runmodes.h"
#include "burn/io.h"
#include "test_util.h"

#include <cerrno>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using burn::DeviceHandle;
using platform::ScsiRequest;

// One scripted answer; without any left the target answers GOOD.
struct Answer {
  // Any value but 0 makes Send return it at once, leaving status, sense, data and length of the
  // request untouched.
  unsigned error = 0;  // a request the transport could not carry out
  // 2 is CHECK CONDITION and the one status for which Send fills in sense; with another status,
  // such as 0x08 for busy, key, asc and ascq are ignored.
  uint8_t status = 0;
  uint8_t key = 0, asc = 0, ascq = 0;
  std::vector<uint8_t> data;      // copied into a data-in buffer
  std::optional<uint32_t> moved;  // bytes moved (default: all)
};

// Check(0x02, 0x3A, 0x01) is a CHECK CONDITION that the verbose box shows as 02-3A01.
Answer Check(uint8_t key, uint8_t asc, uint8_t ascq) { return Answer{0, 2, key, asc, ascq, {}, {}}; }

// Stands in for the drive. A request is answered from the front of answers, then from always once
// the queue is empty, and with GOOD if that is not set either. The three recording vectors grow by
// one entry per Send, so one index refers to the same request in each of them.
class FakeTarget : public platform::ScsiTarget {
 public:
  unsigned Send(ScsiRequest& request) override {
    // Copied before anything is written back, so sent holds the request as it arrived, with its
    // original length. The data pointer is copied too but may dangle once the operation has
    // returned; the tests read outData for the bytes.
    sent.push_back(request);
    // What ScsiPassThrough handed over: a data-in buffer already zeroed.
    bool zeroed = true;
    const auto* bytes = static_cast<const uint8_t*>(request.dataBuffer);
    for (uint32_t i = 0; bytes != nullptr && i < request.dataTransferLength; ++i) zeroed = zeroed && bytes[i] == 0;
    inputZeroed.push_back(zeroed);
    // Added for data-in and no-data commands as well, where it stays empty, to keep the index in
    // step with sent.
    outData.emplace_back();
    if (request.dataIn == platform::SCSI_IOCTL_DATA_OUT && bytes != nullptr) {
      outData.back().assign(bytes, bytes + request.dataTransferLength);
    }
    Answer answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    } else if (always) {
      answer = *always;
    }
    if (answer.error != 0) return answer.error;
    request.scsiStatus = answer.status;
    if (answer.status == 2) {
      // Fixed-format sense data: response code 0x70, the key in byte 2, ASC in byte 12 and ASCQ in
      // byte 13.
      request.sense[0] = 0x70;
      request.sense[2] = answer.key;
      request.sense[12] = answer.asc;
      request.sense[13] = answer.ascq;
    }
    if (request.dataIn == platform::SCSI_IOCTL_DATA_IN) {
      // The copy is cut to what the request asked for, and an answer shorter than that leaves the
      // rest of the buffer as it was. The ShortHeader case below depends on the cut.
      size_t n = std::min<size_t>(answer.data.size(), request.dataTransferLength);
      std::copy_n(answer.data.begin(), n, static_cast<uint8_t*>(request.dataBuffer));
    }
    // The length is an output here as well: the caller finds the number of bytes moved in it. With
    // moved unset, the requested length stands.
    request.dataTransferLength = answer.moved.value_or(request.dataTransferLength);
    return 0;
  }

  std::vector<ScsiRequest> sent;
  std::vector<bool> inputZeroed;
  std::vector<std::vector<uint8_t>> outData;
  std::deque<Answer> answers;
  std::optional<Answer> always;
};

class ScsiIoTest : public vxmp_test::HeadlessFixture {
 protected:
  ScsiIoTest() {
    auto target = std::make_unique<FakeTarget>();
    // The handle takes ownership of the target, so the plain pointer has to be taken before the
    // move; it is good for as long as handle_ keeps the target.
    fake_ = target.get();
    platform::BlockDevice device;
    device.name = "sr0";
    device.kind = platform::DeviceKind::kCdDrive;
    handle_ = DeviceHandle(device, std::move(target));
    // Records the pauses instead of sleeping, so a loop that would last 40 seconds runs at once
    // and its pauses can be counted.
    burn::SetRetrySleep([this](unsigned ms) { sleeps_.push_back(ms); });
  }
  // The sleep hook captures this and the run modes are shared by the whole program, so both are
  // reset here; otherwise a later test would call into a dead fixture or start out verbose.
  ~ScsiIoTest() override {
    burn::SetRetrySleep({});
    app::SetRunModes({});
  }
  void Verbose() {
    app::RunModes modes;
    modes.verbose = true;
    app::SetRunModes(modes);
  }
  const ScsiRequest& Sent(size_t i = 0) const { return fake_->sent.at(i); }

  FakeTarget* fake_ = nullptr;
  DeviceHandle handle_;
  std::vector<unsigned> sleeps_;
};

// ---- the CDBs ----

constexpr uint8_t kIn = platform::SCSI_IOCTL_DATA_IN;
constexpr uint8_t kOut = platform::SCSI_IOCTL_DATA_OUT;
constexpr uint8_t kNone = platform::SCSI_IOCTL_DATA_UNSPECIFIED;

struct CdbCase {
  const char* name;
  std::function<void(DeviceHandle&)> run;
  // Leave no trailing bytes out: the size of this list is also the cdbLength expected.
  std::vector<uint8_t> cdb;  // the CDB as sent, cdbLength bytes
  uint8_t dataIn;
  uint32_t length;
  uint32_t timeout;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const CdbCase& c, std::ostream* os) { *os << c.name; }

class CdbTest : public ScsiIoTest, public ::testing::WithParamInterface<CdbCase> {};

TEST_P(CdbTest, SendsTheCommandsBytesDirectionLengthAndTimeOut) {
  const CdbCase& c = GetParam();
  c.run(handle_);
  ASSERT_FALSE(fake_->sent.empty());
  // Only the first request is compared. Operations that send more, such as GetCurrentProfile, get
  // the default GOOD answer here and have tests of their own for the rest.
  const ScsiRequest& r = Sent();
  EXPECT_EQ(r.length, 44);
  EXPECT_EQ(r.senseInfoOffset, 48u);
  EXPECT_EQ(r.senseInfoLength, 32);
  EXPECT_EQ(r.pathId | r.targetId | r.lun, 0);
  EXPECT_EQ(r.cdbLength, c.cdb.size());
  // Padded with zeros to the full 16 bytes, so stray values behind the command's own bytes fail
  // the comparison too.
  std::array<uint8_t, 16> expected{};
  std::copy(c.cdb.begin(), c.cdb.end(), expected.begin());
  EXPECT_EQ(r.cdb, expected);
  EXPECT_EQ(r.dataIn, c.dataIn);
  EXPECT_EQ(r.dataTransferLength, c.length);
  EXPECT_EQ(r.timeOutValue, c.timeout);
  EXPECT_EQ(r.dataBuffer != nullptr, c.length != 0);
  // Several cases pass uninitialised arrays, so the zeros have to come from the SCSI layer and not
  // from the caller.
  if (c.dataIn == kIn) {
    EXPECT_TRUE(fake_->inputZeroed.at(0));
  }
}

// Takes a count of bytes, not of blocks, which allows lengths that end inside a block.
std::vector<char> Blocks(size_t bytes) { return std::vector<char>(bytes, 'x'); }

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CdbTest,
    ::testing::Values(
        CdbCase{"TestUnitReady", [](DeviceHandle& h) { burn::WaitUnitReady(h); }, {0x00, 0, 0, 0, 0, 0}, kNone, 0, 10},
        CdbCase{"ReadCapacity", [](DeviceHandle& h) { burn::ReadCapacity(h); },
                {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 8, 2},
        CdbCase{"ReadDiscInfo",
                [](DeviceHandle& h) {
                  // The buffer's size becomes the allocation length: 4 bytes give 0x00, 0x04 in
                  // CDB bytes 7 and 8 and a transfer length of 4.
                  std::array<uint8_t, 4> info;
                  burn::ReadDiscInfo(h, info);
                },
                {0x51, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0}, kIn, 4, 2},
        CdbCase{"GetConfiguration", [](DeviceHandle& h) { burn::GetCurrentProfile(h); },
                {0x46, 0x02, 0, 0, 0, 0, 0, 0x00, 0x08, 0}, kIn, 8, 10},
        CdbCase{"ModeSense10",
                [](DeviceHandle& h) {
                  // Page 0x2A goes out as 0xAA, because 0x80 is set on top of the page code to ask
                  // for the default values. The 12 bytes of the buffer appear as 0x0C.
                  std::array<uint8_t, 12> page;
                  burn::ModeSense10(h, 0x2A, page);
                },
                {0x5A, 0x08, 0xAA, 0, 0, 0, 0, 0x00, 0x0C, 0}, kIn, 12, 10},
        CdbCase{"ModeSelect10",
                [](DeviceHandle& h) {
                  std::array<uint8_t, 60> list{};
                  burn::ModeSelect10(h, list);
                },
                {0x55, 0x10, 0, 0, 0, 0, 0, 0x00, 0x3C, 0}, kOut, 60, 10},
        CdbCase{"BlankDisc", [](DeviceHandle& h) { burn::BlankDisc(h); },
                {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 120},
        CdbCase{"CloseSession", [](DeviceHandle& h) { burn::CloseSession(h); },
                {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 480},
        CdbCase{"SendOpc", [](DeviceHandle& h) { burn::SendOpc(h); }, {0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 60},
        CdbCase{"SetCdSpeed", [](DeviceHandle& h) { burn::SetCdSpeed(h); },
                {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, kNone, 0, 30},
        CdbCase{"Prevent", [](DeviceHandle& h) { burn::SetMediumLock(h, true); }, {0x1E, 0, 0, 0, 0x01, 0}, kNone, 0, 480},
        CdbCase{"Allow", [](DeviceHandle& h) { burn::SetMediumLock(h, false); }, {0x1E, 0, 0, 0, 0x00, 0}, kNone, 0, 480},
        CdbCase{"SyncCache", [](DeviceHandle& h) { burn::SyncCache(h); }, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 120},
        // 16,384 bytes are 8 blocks; the LBA goes big-endian into bytes 2-5.
        CdbCase{"WriteBlocks",
                [](DeviceHandle& h) {
                  std::vector<char> data = Blocks(16384);
                  uint32_t written = 0;
                  burn::WriteBlocks(h, 0x01020304, data, &written);
                },
                {0x2A, 0, 0x01, 0x02, 0x03, 0x04, 0, 0x00, 0x08, 0}, kOut, 16384, 60},
        CdbCase{"WriteBlocksPartBlock",
                [](DeviceHandle& h) {
                  // One byte over a block: the CDB counts 2 blocks, rounded up, while the transfer
                  // length stays 2049. LBA 70000 is 0x00011170.
                  std::vector<char> data = Blocks(2049);
                  burn::WriteBlocks(h, 70000, data, nullptr);
                },
                {0x2A, 0, 0x00, 0x01, 0x11, 0x70, 0, 0x00, 0x02, 0}, kOut, 2049, 60},
        CdbCase{"ReadBlocks",
                [](DeviceHandle& h) {
                  std::vector<char> data(4096);
                  burn::ReadBlocks(h, 16, data, nullptr);
                },
                {0x28, 0, 0, 0, 0, 0x10, 0, 0x00, 0x02, 0}, kIn, 4096, 60}),
    [](const ::testing::TestParamInfo<CdbCase>& info) { return info.param.name; });

TEST_F(ScsiIoTest, ModeSenseAsksForTheDefaultValuesOfAnyPage) {
  std::array<uint8_t, 60> buffer;
  // 0x05 with 0x80 added is 0x85. CDB byte 8 is the low byte of the allocation length, here 60.
  burn::ModeSense10(handle_, 0x05, buffer);
  EXPECT_EQ(Sent().cdb[2], 0x85);
  EXPECT_EQ(Sent().cdb[8], 60);
  // 65,536 bytes are one more than the 16-bit length field can hold. The count of 1 below is the
  // earlier request, so the large one was refused before Send.
  std::vector<uint8_t> big(0x10000);
  EXPECT_FALSE(burn::ModeSense10(handle_, 0x05, big));  // no CDB can ask for it
  EXPECT_EQ(fake_->sent.size(), 1u);
}

TEST_F(ScsiIoTest, TransfersThatNoCdbCanCountAreRefusedUnsent) {
  // 65,536 blocks of 2048 bytes, one block more than the 16-bit count in the CDB can express; cut
  // to 16 bits it would read as 0.
  std::vector<char> data = Blocks(size_t{0x10000} * 2048);
  EXPECT_FALSE(burn::WriteBlocks(handle_, 0, data, nullptr));
  EXPECT_TRUE(fake_->sent.empty());
}

// ---- results ----

struct ResultCase {
  const char* name;
  Answer answer;
  // 0 for GOOD, -1 for CHECK CONDITION, -2 for busy, -3 for a reservation conflict and -4 for the
  // other failing status tested. A request the transport could not carry out gives its positive
  // system error number.
  int result;
  const char* text;     // the verbose box, "" = none
  const char* caption;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultTest : public ScsiIoTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, MapsTheStatusAndShowsItsTextInVerboseModeOnly) {
  const ResultCase& c = GetParam();
  // The quiet run comes first and both runs get the same answer, so a single box at the end proves
  // that only verbose mode shows one. The returned result must not depend on the mode.
  for (bool verbose : {false, true}) {
    if (verbose) Verbose();
    fake_->answers.push_back(c.answer);
    ScsiRequest request;
    request.cdbLength = 6;
    request.cdb[0] = 0x1E;
    request.dataIn = kNone;
    EXPECT_EQ(burn::ScsiPassThrough(request, handle_), c.result);
  }
  auto boxes = Boxes();
  if (std::string(c.text).empty()) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);  // the quiet run showed nothing
  EXPECT_EQ(boxes[0].text, c.text);
  EXPECT_EQ(boxes[0].caption, c.caption);
  EXPECT_EQ(boxes[0].flags, ui::MB_ICONEXCLAMATION);
}

// The texts follow from the scripted numbers: 0x1E is the opcode set in the test body, and status
// 0x28 is printed in decimal as 40. The numbers 110 and 6 are the Linux values of ETIMEDOUT and
// ENXIO.
INSTANTIATE_TEST_SUITE_P(
    EveryStatus, ResultTest,
    ::testing::Values(
        ResultCase{"Good", Answer{}, 0, "", ""},
        ResultCase{"CheckCondition", Check(0x02, 0x3A, 0x01), -1,
                   "Target error trying to execute a SCSI pass through command: Cmd: 0x1E, Check Condition (02-3A01).",
                   "Error"},
        // The sense key byte is shown whole, flag bits and all.
        ResultCase{"CheckConditionWithFlags", Check(0x25, 0x24, 0x00), -1,
                   "Target error trying to execute a SCSI pass through command: Cmd: 0x1E, Check Condition (25-2400).",
                   "Error"},
        ResultCase{"Busy", Answer{0, 0x08, 0, 0, 0, {}, {}}, -2,
                   "Target error trying to execute a SCSI pass through command: Target is busy.", "Error"},
        ResultCase{"ReservationConflict", Answer{0, 0x18, 0, 0, 0, {}, {}}, -3,
                   "Target error trying to execute a SCSI pass through command: Reservation conflict.", "Error"},
        ResultCase{"TaskSetFull", Answer{0, 0x28, 0, 0, 0, {}, {}}, -4,
                   "Target error trying to execute a SCSI pass through command: Unknown error (40).", "Error"},
        ResultCase{"TimedOut", Answer{ETIMEDOUT, 0, 0, 0, 0, {}, {}}, ETIMEDOUT,
                   "DeviceIoControl failed with error 110: Connection timed out", "SCSI pass-through command failed"},
        ResultCase{"DeviceGone", Answer{ENXIO, 0, 0, 0, 0, {}, {}}, ENXIO,
                   "DeviceIoControl failed with error 6: No such device or address",
                   "SCSI pass-through command failed"}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

TEST_F(ScsiIoTest, EachCommandStartsWithCleanSenseAndAZeroedInputBuffer) {
  fake_->answers.push_back(Check(0x06, 0x28, 0x00));
  std::array<uint8_t, 8> data;
  // A pattern other than zero, so that the check of inputZeroed at the end can only pass if
  // ScsiPassThrough cleared the buffer before sending.
  data.fill(0xEE);
  ScsiRequest request;
  request.cdbLength = 10;
  request.cdb[0] = 0x25;
  request.dataIn = kIn;
  request.dataBuffer = data.data();
  request.dataTransferLength = 8;
  EXPECT_EQ(burn::ScsiPassThrough(request, handle_), -1);
  // The same request is used again with the sense of the first failure still in it. The target
  // writes no sense for busy, so the zeros expected below must come from ScsiPassThrough.
  fake_->always = Answer{0, 0x08, 0, 0, 0, {}, {}};  // busy: no sense this time
  EXPECT_EQ(burn::ScsiPassThrough(request, handle_), -2);
  EXPECT_EQ(request.sense, (std::array<uint8_t, 32>{}));
  EXPECT_TRUE(fake_->inputZeroed.at(0));
}

TEST_F(ScsiIoTest, CommandOperationsReportOneForGoodAndZeroOtherwise) {
  // One answer per call, in order: GOOD, CHECK CONDITION, busy and a transport error. The three
  // kinds of failure all become false.
  fake_->answers = {Answer{}, Check(0x05, 0x20, 0x00), Answer{0, 0x08, 0, 0, 0, {}, {}}, Answer{EIO, 0, 0, 0, 0, {}, {}}};
  EXPECT_TRUE(burn::SyncCache(handle_));
  EXPECT_FALSE(burn::SyncCache(handle_));
  EXPECT_FALSE(burn::SyncCache(handle_));
  EXPECT_FALSE(burn::SyncCache(handle_));
}

TEST(ScsiIoClosed, AHandleWithoutATargetFailsWithASystemError) {
  // A default-constructed handle has no target to send to. The failure comes back as a positive
  // system error, like one from the transport, and ReadCapacity turns it into 0.
  DeviceHandle closed;
  ScsiRequest request;
  request.cdbLength = 6;
  EXPECT_EQ(burn::ScsiPassThrough(request, closed), ENOTTY);
  EXPECT_EQ(burn::ReadCapacity(closed), 0u);
}

// ---- the retry loops ----

TEST_F(ScsiIoTest, WaitUnitReadyGivesUpOnADriveThatStaysBecomingReadyAfter81Attempts) {
  fake_->always = Check(0x02, 0x04, 0x01);
  // The result is ASC and ASCQ of the last answer in one number: 0x04 and 0x01 give 0x0401. The 81
  // attempts are the first one and 80 retries, with a pause of 500 ms between two attempts.
  EXPECT_EQ(burn::WaitUnitReady(handle_), 0x0401);
  EXPECT_EQ(fake_->sent.size(), 81u);
  EXPECT_EQ(sleeps_, std::vector<unsigned>(80, 500));  // about 40 seconds
}

TEST_F(ScsiIoTest, WaitUnitReadyRetriesANotReadyToReadyChangeToo) {
  fake_->always = Check(0x06, 0x28, 0x00);
  EXPECT_EQ(burn::WaitUnitReady(handle_), 0x2800);
  EXPECT_EQ(fake_->sent.size(), 81u);
}

struct WaitCase {
  const char* name;
  std::vector<Answer> answers;
  // ASC in the high byte and ASCQ in the low byte of the last answer. 0 means that there was no
  // sense: the unit is ready, or the command ended busy or in a transport error.
  uint16_t result;
  size_t attempts;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitTest : public ScsiIoTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTest, EndsOnTheFirstAnswerThatIsNotAWait) {
  fake_->answers.assign(GetParam().answers.begin(), GetParam().answers.end());
  EXPECT_EQ(burn::WaitUnitReady(handle_), GetParam().result);
  EXPECT_EQ(fake_->sent.size(), GetParam().attempts);
  // Pauses lie between attempts only, so there is one fewer than attempts and none after the final
  // answer.
  EXPECT_EQ(sleeps_.size(), GetParam().attempts - 1);
}

// Only 02-0401 and 06-2800 are waited out. ReadyAfterSpinUp gets three of them and then GOOD,
// hence 4 attempts and 3 pauses, while 02-0402 ends the loop at once although its key and ASC are
// the same as those of 02-0401.
INSTANTIATE_TEST_SUITE_P(
    Answers, WaitTest,
    ::testing::Values(WaitCase{"ReadyAtOnce", {Answer{}}, 0, 1},
                      WaitCase{"ReadyAfterSpinUp",
                               {Check(0x02, 0x04, 0x01), Check(0x02, 0x04, 0x01), Check(0x06, 0x28, 0x00), Answer{}},
                               0, 4},
                      WaitCase{"EmptyTray", {Check(0x02, 0x3A, 0x00)}, 0x3A00, 1},
                      WaitCase{"IncompatibleMediumAfterSpinUp", {Check(0x02, 0x04, 0x01), Check(0x03, 0x30, 0x02)},
                               0x3002, 2},
                      WaitCase{"OtherNotReadyCause", {Check(0x02, 0x04, 0x02)}, 0x0402, 1},
                      WaitCase{"BusyHasNoSense", {Answer{0, 0x08, 0, 0, 0, {}, {}}}, 0, 1},
                      WaitCase{"TransportFailureHasNoSense", {Answer{EIO, 0, 0, 0, 0, {}, {}}}, 0, 1}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST_F(ScsiIoTest, CloseSessionPausesBeforeEachAttemptAndRetriesWhileNotReady) {
  fake_->answers = {Check(0x02, 0x04, 0x08), Check(0x02, 0x04, 0x08), Answer{}};
  EXPECT_TRUE(burn::CloseSession(handle_));
  EXPECT_EQ(fake_->sent.size(), 3u);
  // Three pauses for three attempts: unlike WaitUnitReady, CloseSession also pauses before the
  // first one.
  EXPECT_EQ(sleeps_, (std::vector<unsigned>{1000, 1000, 1000}));
}

TEST_F(ScsiIoTest, CloseSessionGivesUpAfter21NotReadyAttempts) {
  fake_->always = Check(0x02, 0x04, 0x08);
  EXPECT_FALSE(burn::CloseSession(handle_));
  // The first attempt and 20 retries; with a pause ahead of each, 21 pauses as well.
  EXPECT_EQ(fake_->sent.size(), 21u);
  EXPECT_EQ(sleeps_.size(), 21u);
}

TEST_F(ScsiIoTest, CloseSessionStopsOnAnyOtherFailure) {
  // NOT READY with a flag bit (ILI) is not NOT READY; nor is another key or status.
  for (Answer answer : {Check(0x22, 0x04, 0x08), Check(0x05, 0x2C, 0x00), Answer{0, 0x08, 0, 0, 0, {}, {}},
                        Answer{EIO, 0, 0, 0, 0, {}, {}}}) {
    // Clears what the previous round left, since its second answer was not used. That second
    // answer is GOOD, so a wrong retry would show twice: as a success and as a second request.
    fake_->sent.clear();
    fake_->answers = {answer, Answer{}};
    EXPECT_FALSE(burn::CloseSession(handle_));
    EXPECT_EQ(fake_->sent.size(), 1u);
  }
}

// ---- answers read back ----

TEST_F(ScsiIoTest, ReadCapacityGivesBytesBeyond32BitsAndTheLastLba) {
  // Last LBA 15,624,999 of 512-byte blocks: 8,000,000,000 bytes.
  fake_->answers.push_back(Answer{0, 0, 0, 0, 0, {0x00, 0xEE, 0x6B, 0x27, 0x00, 0x00, 0x02, 0x00}, {}});
  // The scripted bytes are two big-endian numbers: 0x00EE6B27 is 15,624,999 and 0x00000200 is 512.
  // The capacity is (15,624,999 + 1) * 512, which does not fit in 32 bits.
  uint32_t last = 0;
  EXPECT_EQ(burn::ReadCapacity(handle_, &last), 8'000'000'000u);
  EXPECT_EQ(last, 15'624'999u);
  fake_->answers.push_back(Check(0x02, 0x3A, 0x00));
  // A marker value: a failed command returns 0 and must leave the caller's variable alone.
  last = 7;
  EXPECT_EQ(burn::ReadCapacity(handle_, &last), 0u);
  EXPECT_EQ(last, 7u);
}

struct ProfileCase {
  const char* name;
  std::vector<Answer> answers;
  uint16_t profile;
  size_t sends;
  // The length field of the first answer plus the 4 bytes of the field itself, at most 8: 24 gives
  // 28 and is cut to 8, 2 gives 6. It is 0 in the case without a second send, where it is not
  // checked.
  uint32_t secondLength;  // allocation length of the second send
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileTest : public ScsiIoTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, ReadsTheCurrentProfileFromTheSecondAnswer) {
  const ProfileCase& c = GetParam();
  fake_->answers.assign(c.answers.begin(), c.answers.end());
  // Verbose mode is needed for the box with the profile, which is checked below. It appears after
  // a failure too, with the fallback profile 0x000A.
  Verbose();
  EXPECT_EQ(burn::GetCurrentProfile(handle_), c.profile);
  ASSERT_EQ(fake_->sent.size(), c.sends);
  if (c.sends == 2) {
    EXPECT_EQ(Sent(1).dataTransferLength, c.secondLength);
    EXPECT_EQ(Sent(1).cdb[8], c.secondLength);
    EXPECT_EQ(Sent(1).cdb[1], 0x02);
  }
  char text[32];
  std::snprintf(text, sizeof text, "Current profile: 0x%04X", c.profile);
  ASSERT_FALSE(Boxes().empty());  // after the failing command's own box, if any
  EXPECT_EQ(Boxes().back().text, text);
  EXPECT_EQ(Boxes().back().caption, "Verbose message");
}

// Builds the 8-byte feature header with big-endian fields: Header(24, 0x0009) is 00 00 00 18 00 00
// 00 09, the profile in bytes 6 and 7.
std::vector<uint8_t> Header(uint32_t length, uint16_t profile) {
  return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length), 0, 0, static_cast<uint8_t>(profile >> 8), static_cast<uint8_t>(profile)};
}

Answer Data(std::vector<uint8_t> data) { return Answer{0, 0, 0, 0, 0, std::move(data), {}}; }

// In ShortHeader the second request covers bytes 0 to 5 only, so 0x0010 in bytes 6 and 7 of the
// second answer is cut off and 0x0009 from the first one remains. If either send fails, the result
// is 0x000A.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProfileTest,
    ::testing::Values(
        ProfileCase{"CdR", {Data(Header(24, 0x0009)), Data(Header(24, 0x0009))}, 0x0009, 2, 8},
        ProfileCase{"DvdR", {Data(Header(24, 0x0011)), Data(Header(24, 0x0011))}, 0x0011, 2, 8},
        // A short data length shortens the second request, which zeroes only
        // the bytes it asks for: the profile is what the first answer left.
        ProfileCase{"ShortHeader", {Data(Header(2, 0x0009)), Data(Header(2, 0x0010))}, 0x0009, 2, 6},
        ProfileCase{"FirstSendFails", {Check(0x05, 0x20, 0x00)}, 0x000A, 1, 0},
        ProfileCase{"SecondSendFails", {Data(Header(24, 0x0009)), Check(0x05, 0x20, 0x00)}, 0x000A, 2, 8}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// The low two bits of byte 2 hold the disc status, and only 0 is blank. 0x10 is the erasable bit
// and does not count: 0x10 has status 0, 0x1E has status 2.
TEST_F(ScsiIoTest, IsDiscBlankUnlessTheDiscInformationSaysOtherwise) {
  struct {
    Answer answer;
    bool blank;
  } cases[] = {
      {Data({0, 32, 0x00, 1}), true},   // empty
      {Data({0, 32, 0x10, 1}), true},   // empty CD-RW
      {Data({0, 32, 0x01, 1}), false},  // appendable
      {Data({0, 32, 0x1E, 1}), false},  // complete, erasable
      {Check(0x02, 0x3A, 0x00), true},  // cannot be read: taken as blank
  };
  for (const auto& c : cases) {
    fake_->answers.push_back(c.answer);
    EXPECT_EQ(burn::IsDiscBlank(handle_), c.blank);
  }
}

TEST_F(ScsiIoTest, SetWriteParametersEditsPageFiveAndKeepsTheRest) {
  // Filled with ones so that each bit the function clears or sets shows up against those it has to
  // keep.
  std::vector<uint8_t> page(60, 0xFF);
  fake_->answers.push_back(Data(page));
  EXPECT_TRUE(burn::SetWriteParameters(handle_));
  ASSERT_EQ(fake_->sent.size(), 2u);
  EXPECT_EQ(Sent(0).cdb[0], 0x5A);
  EXPECT_EQ(Sent(0).cdb[2], 0x85);
  EXPECT_EQ(Sent(0).dataTransferLength, 60u);
  std::vector<uint8_t> expected(60, 0xFF);
  // Bytes 0 to 7 are the mode parameter header, whose length field is zeroed for the select. The
  // page itself starts at byte 8, where 0xFF becomes 0x3F as the top two bits are cleared.
  expected[0] = expected[1] = 0;
  expected[8] = 0x3F;
  expected[10] = 0x01;
  expected[11] = 0x04;
  expected[12] = 0x08;
  std::fill(expected.begin() + 13, expected.begin() + 18, 0);
  // Entry 1 belongs to the MODE SELECT; entry 0, for the MODE SENSE, is empty because that command
  // sends no data out.
  EXPECT_EQ(fake_->outData.at(1), expected);
}

TEST_F(ScsiIoTest, SetWriteParametersNeedsBothCommands) {
  fake_->answers.push_back(Check(0x05, 0x24, 0x00));
  EXPECT_FALSE(burn::SetWriteParameters(handle_));
  EXPECT_EQ(fake_->sent.size(), 1u);  // nothing selected from a page that did not read
  // The first answer is GOOD without data, so the page reads as zeros and the select is sent; its
  // refusal alone has to make the result false.
  fake_->answers = {Answer{}, Check(0x05, 0x26, 0x00)};
  EXPECT_FALSE(burn::SetWriteParameters(handle_));
}

TEST_F(ScsiIoTest, WriteBlocksReportsTheBytesTheSystemMoved) {
  std::vector<char> data = Blocks(16384);
  // The target reports half of the 16,384 bytes as moved. The status is still GOOD, so WriteBlocks
  // returns true, and a caller learns of the short transfer only from written.
  fake_->answers.push_back(Answer{0, 0, 0, 0, 0, {}, 8192});
  uint32_t written = 0;
  EXPECT_TRUE(burn::WriteBlocks(handle_, 8, data, &written));
  EXPECT_EQ(written, 8192u);
  EXPECT_EQ(fake_->outData.at(0), std::vector<uint8_t>(16384, 'x'));
  fake_->answers.push_back(Check(0x03, 0x0C, 0x00));
  // Another marker: after a failed write the count keeps its old value, so it means something only
  // when WriteBlocks returned true.
  written = 5;
  EXPECT_FALSE(burn::WriteBlocks(handle_, 16, data, &written));
  EXPECT_EQ(written, 5u);
}

}  // namespace
