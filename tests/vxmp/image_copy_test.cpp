// The raw copy thread on substitute devices: what it posts, what lands on the
// device, the capacity test, every failure text, the read-back, and that the
// device stays open whatever happens.
#include "app/common.h"
#include "device_fixture.h"
#include "devices/image_copy.h"
#include "platform/rawdevice.h"

#include <gtest/gtest.h>

namespace {

using vxmp_test::kDisketteBytes;
using vxmp_test::Pattern;
using vxmp_test::SimRoot;
using vxmp_test::TempFolder;
namespace fs = std::filesystem;

// A window for the thread's messages.
class Receiver : public ui::Dialog {
 public:
  // Handles nothing itself; it only provides a window handle to post to, and RunTask returns the
  // messages.
  Receiver() : ui::Dialog(110) {}
};

// What one copy left behind, sorted from its messages. The exit code is 1 for success and 0 for
// failure. doneCode is 0 on success, a system error number, or kNoSystemError for a failure the
// system did not report, such as an image that is too large.
struct CopyRun {
  unsigned exitCode = 0;
  std::vector<unsigned> percents;        // the copy's progress
  std::vector<unsigned> verifyPercents;  // the read-back's
  unsigned doneCode = 0;
  std::string doneText;  // "" = success
  int doneCount = 0;
};

class ImageCopyTest : public vxmp_test::HeadlessFixture {
 protected:
  // The window has to exist before Copy passes its handle on. EXPECT is used because gtest's
  // ASSERT macros return from the function, which a constructor does not allow.
  ImageCopyTest() { EXPECT_TRUE(receiver_.Create()); }

  // A substitute disk sdb of size zero bytes, opened.
  void MakeDevice(size_t size, const std::string& faults = "") {
    // Tests call this repeatedly in a loop, so the previous handle is closed before the contents
    // and the faults are replaced. The disk itself is added only once. Filling it with zeros lets
    // a test tell bytes the copy wrote from bytes it left alone.
    device_.Close();
    if (!fs::exists(root_.Dev("sdb"))) root_.AddDisk("sdb", vxmp_test::SysfsDisk{});
    root_.Write(root_.Dev("sdb"), std::string(size, '\0'));
    vxmp_test::SetFaults(root_, "sdb", faults);
    std::optional<platform::BlockDevice> sdb = platform::ReadBlockDevice("sdb");
    ASSERT_TRUE(sdb);
    ASSERT_TRUE(device_.Open(*sdb));
  }
  void MakeImage(const std::string& bytes) { folder_.Write("image.img", bytes); }

  // Runs the copy to its end and sorts its messages. A capacity of 0 switches the capacity test
  // off. The thread gets a pointer to device_, which stays the fixture's and can be used again
  // after the copy.
  CopyRun Copy(uint32_t capacity, bool verify = false) {
    devices::CopyParams params{&device_, image_, capacity, verify};
    CopyRun run;
    std::vector<ui::TaskMessage> messages = vxmp_test::RunTask(
        backend_, receiver_.Handle(),
        [&](const ui::TaskContext& task) { run.exitCode = devices::ImageCopyThread(params, task); });
    for (const ui::TaskMessage& message : messages) {
      if (const auto* progress = std::get_if<ui::TaskProgress>(&message)) {
        // The status text is what tells the two passes apart: the read-back carries kVerifyStatus,
        // and the writing pass must carry no status at all.
        bool verifying = progress->status == std::optional<std::string>(devices::kVerifyStatus);
        (verifying ? run.verifyPercents : run.percents).push_back(progress->percent);
        if (!verifying) {
          EXPECT_EQ(progress->status, std::nullopt);
        }
      } else if (const auto* done = std::get_if<ui::TaskDone>(&message)) {
        ++run.doneCount;
        run.doneCode = done->code;
        run.doneText = done->failure.value_or("");
        EXPECT_EQ(done->Succeeded(), !done->failure);
      }
    }
    return run;
  }
  // Reads the file behind the substitute disk rather than going through device_, so a corrupt-read
  // fault does not show up here.
  std::string DeviceBytes() const { return root_.Read(root_.Dev("sdb")); }

  TempFolder folder_;
  SimRoot root_;
  Receiver receiver_;
  platform::RawDevice device_;
  // Has to be declared after folder_, since members are initialised in that order and this one
  // uses the folder's path.
  std::string image_ = (folder_.Path() / "image.img").string();
};

TEST_F(ImageCopyTest, ZeroLengthImageSucceedsWithoutAWriteOrProgress) {
  MakeDevice(4096, "fail-write 0 5\n");  // any write would fail
  MakeImage("");
  CopyRun run = Copy(4096, true);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.percents.empty());
  EXPECT_TRUE(run.verifyPercents.empty());
  EXPECT_EQ(run.doneCount, 1);
  EXPECT_EQ(run.doneCode, 0u);
  EXPECT_EQ(run.doneText, "");
  EXPECT_TRUE(DeviceBytes() == std::string(4096, '\0'));
}

TEST_F(ImageCopyTest, CapacityTest) {
  struct Case {
    size_t image;
    uint32_t capacity;
    bool written;
  } cases[] = {
      {65536, 65536, true},   // exactly the capacity
      {65537, 65536, false},  // one byte more: refused before any write
      {65536, 0, true},       // 0 switches the test off
      {512, 1, false},
  };
  // The device holds 131072 bytes in each case, more than any of the images, so a refusal can come
  // only from the capacity passed in. The row with 512 and 1 shows that the limit is counted in
  // bytes.
  for (const Case& c : cases) {
    MakeDevice(131072);
    std::string bytes = Pattern(c.image, static_cast<unsigned>(c.image + c.capacity));
    MakeImage(bytes);
    CopyRun run = Copy(c.capacity);
    EXPECT_EQ(run.exitCode, c.written ? 1u : 0u) << c.image << " " << c.capacity;
    if (c.written) {
      EXPECT_EQ(run.doneText, "");
      EXPECT_TRUE(DeviceBytes().compare(0, c.image, bytes) == 0);
    } else {
      EXPECT_EQ(run.doneCode, ui::kNoSystemError);
      EXPECT_EQ(run.doneText, "Copy failed. The image size is greater than the device capacity.");
      EXPECT_TRUE(run.percents.empty());
      EXPECT_TRUE(DeviceBytes() == std::string(131072, '\0'));
    }
  }
}

TEST_F(ImageCopyTest, DisketteImageGoesIn45ChunksAndProgressNeverReaches100) {
  MakeDevice(kDisketteBytes);
  std::string bytes = Pattern(kDisketteBytes);
  MakeImage(bytes);
  CopyRun run = Copy(devices::kDisketteCapacity, true);
  std::vector<unsigned> expected;
  // Each chunk's percentage is that of the bytes before it, rounded down: chunk 1 gives 3276800 /
  // 1474560 = 2, and the last, chunk 44, gives 97.
  for (uint64_t i = 0; i < 45; ++i) expected.push_back(static_cast<unsigned>(i * 32768 * 100 / kDisketteBytes));
  EXPECT_EQ(run.percents, expected);
  EXPECT_EQ((std::vector<unsigned>(run.percents.begin(), run.percents.begin() + 4)),
            (std::vector<unsigned>{0, 2, 4, 6}));
  EXPECT_EQ(run.verifyPercents, expected);  // the read-back goes chunk by chunk too
  EXPECT_EQ(run.doneCount, 1);
  EXPECT_EQ(run.doneText, "");
  EXPECT_TRUE(DeviceBytes() == bytes);
}

// A large image goes in pieces of about a percent, its progress still told
// step by step, each step only once the bytes before it are written.
TEST_F(ImageCopyTest, LargeImagesGoInPiecesAndTellEveryStepOnceWritten) {
  EXPECT_EQ(devices::CopyPieceSize(kDisketteBytes), 32768u);  // a diskette step by step
  // One percent of 16 MiB is 167772 bytes, which holds five whole chunks of 32768. A diskette's
  // percent is less than one chunk, so one chunk is the least, and the image of about 2 GB below
  // stops at 4 MiB.
  EXPECT_EQ(devices::CopyPieceSize(16 << 20), 5u * 32768);
  EXPECT_EQ(devices::CopyPieceSize(2113929216), size_t(4) << 20);
  constexpr size_t kSize = 16 << 20, kPiece = 5 * 32768;
  std::string bytes = Pattern(kSize, 5);
  MakeImage(bytes);
  auto steps = [](size_t count) {
    std::vector<unsigned> percents;
    for (uint64_t i = 0; i < count; ++i) percents.push_back(static_cast<unsigned>(i * 32768 * 100 / kSize));
    return percents;
  };
  MakeDevice(kSize);
  CopyRun whole = Copy(0, true);
  EXPECT_EQ(whole.doneText, "");
  // 512 steps for about a hundred percentages, so the same number is told several times in a row;
  // the last is 99.
  EXPECT_EQ(whole.percents, steps(kSize / 32768));
  EXPECT_EQ(whole.verifyPercents, steps(kSize / 32768));
  EXPECT_TRUE(DeviceBytes() == bytes);
  // A write that fails in the seventh piece: the steps told are those whose
  // bytes before them are written, the six pieces' 30 steps and the one after.
  MakeDevice(kSize, "fail-write 1048676 5\n");
  CopyRun failed = Copy(0);
  EXPECT_EQ(failed.doneText, "Copy failed. A write to the device");
  // Six pieces end at 983040, and the fault at 1048676 lies inside the seventh. Steps 0 to 30 are
  // told, 31 in all. Step 31 is not, although its offset lies before the fault, because the bytes
  // ahead of it belong to the piece that failed.
  EXPECT_EQ(failed.percents, steps(6 * kPiece / 32768 + 1));
}

TEST_F(ImageCopyTest, ShortLastChunkIsWrittenWithItsOwnLength) {
  MakeDevice(200 * 512, "fail-write 102400 28\n");  // nothing beyond the image may be touched
  std::string bytes = Pattern(100 * 512);
  MakeImage(bytes);
  CopyRun run = Copy(0);
  // The image is 51200 bytes: one full chunk and a rest of 18432. The second step is 32768 * 100 /
  // 51200 = 64.
  EXPECT_EQ(run.percents, (std::vector<unsigned>{0, 64}));
  EXPECT_EQ(run.doneText, "");
  // The second half must still be zero, which shows that the last chunk was not padded to its full
  // 32768 bytes.
  EXPECT_TRUE(DeviceBytes() == bytes + std::string(100 * 512, '\0'));
}

// Each failure: its text, its code, what is on the device, and the device
// handle still open and usable afterwards.
TEST_F(ImageCopyTest, FailuresPostTheirTextAndLeaveTheDeviceOpen) {
  struct Case {
    const char* name;
    const char* faults;
    bool verify;
    bool missingImage;
    unsigned code;
    const char* text;
    // Also the point from which the device must still be zero. An error at 70000 falls in the
    // third chunk, whose first 4464 bytes still land. Failures of the flush or the read-back come
    // after all 262144 bytes are written.
    size_t writtenBytes;  // of the image, from the start
  } cases[] = {
      {"missing image", "", false, true, ENOENT, "Copy failed. Opening the image file for reading", 0},
      {"write error mid-copy", "fail-write 70000 5\n", false, false, EIO, "Copy failed. A write to the device", 70000},
      {"device ends early", "", false, false, ENOSPC, "Copy failed. A write to the device", 196608},
      {"no medium", "no-medium\n", false, false, ENOMEDIUM, "Copy failed. A write to the device", 0},
      {"flush fails", "fail-flush 5\n", false, false, EIO, "Copy failed. A write to the device", 262144},
      {"read-back error", "fail-read 100000 5\n", true, false, EIO, "Copy failed. A read back from the device", 262144},
      {"corrupt read-back", "corrupt-read 100000\n", true, false, ui::kNoSystemError,
       "Copy failed. The data read back from the device differs from the image at byte offset 100000 (0x186A0).",
       262144},
  };
  std::string bytes = Pattern(262144, 7);
  for (const Case& c : cases) {
    // "device ends early": a drive smaller than the image, with the capacity
    // test off.
    MakeDevice(std::string(c.name) == "device ends early" ? 196608 : 262144, c.faults);
    if (c.missingImage) {
      // This is the first row, so there is no image yet; fs::remove then just returns false.
      fs::remove(folder_.Path() / "image.img");
    } else {
      MakeImage(bytes);
    }
    // Capacity 0 keeps the capacity test from refusing the image before the failure under test can
    // happen.
    CopyRun run = Copy(0, c.verify);
    EXPECT_EQ(run.exitCode, 0u) << c.name;
    EXPECT_EQ(run.doneCount, 1) << c.name;
    EXPECT_EQ(run.doneCode, c.code) << c.name;
    EXPECT_EQ(run.doneText, c.text) << c.name;
    std::string device = DeviceBytes();
    EXPECT_TRUE(device.compare(0, c.writtenBytes, bytes, 0, c.writtenBytes) == 0) << c.name;
    EXPECT_EQ(device.find_first_not_of('\0', c.writtenBytes), std::string::npos) << c.name;
    for (unsigned p : run.percents) EXPECT_LT(p, 100u) << c.name;
    EXPECT_TRUE(device_.IsOpen()) << c.name;
    std::array<char, 512> sector;
    // Reading the first sector proves more than IsOpen does: the handle still works. The read
    // faults in the table lie at offset 100000, well beyond this sector.
    EXPECT_TRUE(device_.Rewind());
    EXPECT_EQ(device_.Read(sector), 512u) << c.name << ": the handle was closed";
  }
}

TEST_F(ImageCopyTest, WithoutVerificationACorruptReadBackGoesUnnoticed) {
  MakeDevice(65536, "corrupt-read 10\n");
  MakeImage(Pattern(65536));
  EXPECT_EQ(Copy(0, false).doneText, "");
  // The same device is used without MakeDevice, so the fault is still in force, since it has no
  // count, and the copy starts again at the beginning of the device. The offset is given in
  // decimal and in hexadecimal.
  EXPECT_EQ(Copy(0, true).doneText,
            "Copy failed. The data read back from the device differs from the image at byte offset 10 (0xA).");
}

TEST_F(ImageCopyTest, CountedHooksAreSpentAndASecondCopySucceeds) {
  // The last number on a fault line is how often it strikes. The first copy uses up no-medium, the
  // second gets as far as byte 40000 and fails there, and the third finds both spent.
  MakeDevice(65536, "no-medium 1\n# a comment\nfail-write 40000 5 1\n");
  std::string bytes = Pattern(65536, 3);
  MakeImage(bytes);
  CopyRun first = Copy(0, true);
  EXPECT_EQ(first.doneCode, unsigned(ENOMEDIUM));
  // The step for 0 percent is told before the first write, so it appears even though nothing could
  // be written.
  EXPECT_EQ(first.percents, (std::vector<unsigned>{0}));
  CopyRun second = Copy(0, true);
  EXPECT_EQ(second.doneCode, unsigned(EIO));
  CopyRun third = Copy(0, true);
  EXPECT_EQ(third.doneText, "");
  EXPECT_TRUE(DeviceBytes() == bytes);
  // The counts are brought down in the faults file itself, with the comment line kept.
  EXPECT_EQ(root_.Read(root_.Dev("sdb.faults")), "no-medium 0\n# a comment\nfail-write 40000 5 0\n");
}

// Only a value that says no (No, off, FALSE or 0, in either case) turns verification off; a
// missing file, a missing key and an empty value all leave it on. The key may stand under a
// section or before any, with '=' or ':'.
TEST(VerifyWritesWanted, OnUnlessMediaCfgSaysNo) {
  TempFolder folder;
  struct Case {
    const char* media;  // nullptr: no media.cfg
    bool wanted;
  } cases[] = {
      {nullptr, true},
      {"[FLASH]\n", true},
      {"VerifyWrites = Yes\n", true},
      {"VerifyWrites = No\n", false},
      {"verifywrites: off\n", false},
      {"[HDD]\nVerifyWrites = FALSE\n", false},
      {"VerifyWrites = 0\n", false},
      {"VerifyWrites = 1\n", true},
      {"VerifyWrites =\n", true},
  };
  for (const Case& c : cases) {
    // Clears the file of the previous row, so that a row with nullptr really runs without one.
    fs::remove(folder.Path() / "media.cfg");
    if (c.media) folder.Write("media.cfg", c.media);
    EXPECT_EQ(app::VerifyWritesWanted(), c.wanted) << (c.media ? c.media : "none");
  }
}

}  // namespace
