// The simulated drives against the meaning MMC gives each command: a table of
// command sequences sent through the SCSI layer, the answers they get and the
// state the description holds afterwards; the description format, the CDB
// log and the files the simulation refuses.
#include "burn/io.h"
#include "platform/local_fs.h"
#include "platform/simulated_drive.h"
#include "platform/system.h"
#include "sim_root.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using burn::DeviceHandle;
using platform::DeviceKind;
using vxmp_test::SimRoot;
using vxmp_test::SysfsDisk;
namespace fs = std::filesystem;

// Each CD case appends its own lines to this text, and a line given again later wins: ReaderOnly
// adds "writes = none" and page 2A then shows no write bits. No medium is named here, so the cases
// add one.
constexpr const char* kWriter = "vendor = VORNSIM\nproduct = CDRW 4000\nrevision = 1.0\nwrites = cd-r cd-rw\n";

// Upper-case and padded with zeros on the left to at least the given digits: Hex(0x3A00, 4) is
// "3A00", Hex(5, 2) is "05". The buffer holds any 32-bit value, but digits must stay below 16 or
// the text is cut.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// A page 5 in description form with its bytes 2 to 4 given, the rest 0.
std::string Page5Text(uint8_t writeType, uint8_t trackMode, uint8_t blockType) {
  // 0x32 is the page length, 50 bytes after the two of the header, so the page has 52 bytes. Five
  // are written here and the loop adds the other 47; a page cut short is refused by
  // ParseDescription.
  std::string text = "05 32 " + Hex(writeType, 2) + " " + Hex(trackMode, 2) + " " + Hex(blockType, 2);
  for (int i = 5; i < 52; ++i) text += " 00";
  return text;
}

// Block n of the data a sequence writes: its number in every byte.
std::vector<char> Pattern(uint32_t first, uint32_t blocks) {
  std::vector<char> data(size_t{blocks} * 2048);
  // The + 1 keeps block 0 from being all zeros, so it can't be mistaken for data that was never
  // written. The value depends on the absolute block number, not on the call: Pattern(8, 3) holds
  // 9, 10 and 11, the same as blocks 8 to 10 of Pattern(0, 19). That lets one read check several
  // writes. It wraps after 256 blocks.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(first + i / 2048 + 1);
  return data;
}

// Runs the words of script against handle and returns "word=answer ...".
std::string RunScript(DeviceHandle& h, const std::string& script) {
  // Words are split at blanks. "write:8" gives op "write" and n 8, while a word without a colon
  // gets n 1. Text after the colon that is no number makes std::stoul throw, which ends the test.
  std::istringstream words(script);
  std::string trace;
  // It moves only after a successful write, so the step after a failed one tries the same address
  // again. FailOnce needs this: its second write:1 goes to LBA 0 like the first.
  uint32_t next = 0;  // the next LBA the sequence writes
  for (std::string word; words >> word;) {
    std::string answer;
    std::string op = word.substr(0, word.find(':'));
    uint32_t n = word.find(':') == std::string::npos ? 1 : std::stoul(word.substr(word.find(':') + 1));
    auto flag = [](bool ok) { return std::string(ok ? "1" : "0"); };
    if (op == "tur") {
      // The answer combines the additional sense code and its qualifier: 3A00 is sense 3A/00, no
      // medium, and 0000 means ready.
      answer = Hex(burn::WaitUnitReady(h), 4);
    } else if (op == "profile") {
      answer = Hex(burn::GetCurrentProfile(h), 4);
    } else if (op == "blank?") {
      answer = flag(burn::IsDiscBlank(h));
    } else if (op == "info") {
      std::array<uint8_t, 4> info{};
      // Byte 2 holds the disc status in bits 0 and 1, the last session's state in bits 2 and 3,
      // and the erasable flag in bit 4. A complete CD-R gives 2 + 3 * 4 = 0E, a complete CD-RW
      // adds 0x10 and gives 1E, and an appendable CD-R gives 1 + 1 * 4 = 05.
      answer = burn::ReadDiscInfo(h, info) ? Hex(info[2], 2) : "fail";
    } else if (op == "cap") {
      answer = std::to_string(burn::ReadCapacity(h));
    } else if (op == "caps") {  // page 2A: write bits, lock state
      // The answer starts with the 8-byte MODE SENSE(10) header, so indexes 11 and 14 are bytes 3
      // and 6 of the page. Byte 3 has the CD-R and CD-RW write bits (03 for both); bit 1 of byte 6
      // is the lock state, which turns 21 into 23.
      std::array<uint8_t, 16> page{};
      answer = burn::ModeSense10(h, 0x2A, page) ? Hex(page[11], 2) + "/" + Hex(page[14], 2) : "fail";
    } else if (op == "lock" || op == "unlock") {
      answer = flag(burn::SetMediumLock(h, op == "lock"));
    } else if (op == "speed") {
      answer = flag(burn::SetCdSpeed(h));
    } else if (op == "opc") {
      answer = flag(burn::SendOpc(h));
    } else if (op == "params") {
      answer = flag(burn::SetWriteParameters(h));
    } else if (op == "erase") {
      answer = flag(burn::BlankDisc(h));
    } else if (op == "sync") {
      answer = flag(burn::SyncCache(h));
    } else if (op == "close") {
      answer = flag(burn::CloseSession(h));
    } else if (op == "write" || op == "writeat") {
      uint32_t lba = op == "write" ? next : n;
      // "write:n" appends n blocks at next; "writeat:n" writes a single block at LBA n, which lets
      // a case aim at an address the drive must refuse.
      uint32_t blocks = op == "write" ? n : 1;
      std::vector<char> data = Pattern(lba, blocks);
      uint32_t written = 0;
      bool ok = burn::WriteBlocks(h, lba, data, &written);
      if (ok) next = lba + blocks;
      // A write that reports success but a short byte count also answers 0.
      answer = flag(ok && written == data.size());
    } else if (op == "read") {  // the first n blocks, against what was written
      std::vector<char> data(size_t{n} * 2048);
      uint32_t read = 0;
      // A short read counts as a failure, so the comparison below always has n full blocks on both
      // sides.
      if (!burn::ReadBlocks(h, 0, data, &read) || read != data.size()) {
        answer = "fail";
      } else {
        std::vector<char> expected = Pattern(0, n);
        auto diff = std::mismatch(data.begin(), data.end(), expected.begin());
        // The offset of the first wrong byte divided by the block size names the block, so one bad
        // block 9 gives "differs@9".
        answer = diff.first == data.end() ? "same" : "differs@" + std::to_string((diff.first - data.begin()) / 2048);
      }
    } else if (op == "select-multi" || op == "select-ps") {
      // Page 5 as the burn sets it, but with a next session allowed or PS left on.
      std::array<uint8_t, 60> list{};
      // 60 bytes are the 8-byte header and the 52 bytes of page 5, so list[8] is the page's first
      // byte and list[10] to list[12] are its bytes 2 to 4, the three that Page5Text takes.
      bool ok = burn::ModeSense10(h, 0x05, list);
      // The mode data length is reserved in MODE SELECT and has to be zero, though MODE SENSE
      // fills it in.
      list[0] = list[1] = 0;
      // 0x3F clears PS (bit 7) and the reserved bit 6 beside it; 0xFF leaves the byte as the drive
      // returned it, which select-ps expects to be refused.
      list[8] &= op == "select-ps" ? 0xFF : 0x3F;
      list[10] = 0x01;
      // Track mode 4 is a data track. The top two bits, 0xC0, allow a next session, so closing
      // leaves the disc appendable.
      list[11] = op == "select-multi" ? 0xC4 : 0x04;
      list[12] = 0x08;
      // When the page could not be read, ok is false and nothing is sent.
      answer = flag(ok && burn::ModeSelect10(h, list));
    } else {
      // The run goes on after this with an empty answer, so the trace comparison fails as well.
      ADD_FAILURE() << "no such step " << word;
    }
    trace += (trace.empty() ? "" : " ") + word + "=" + answer;
  }
  return trace;
}

// One row of the table. Every word of script appears in trace with its answer, in the same order,
// and the lines in after must be spelled as FormatDescription writes them.
struct MmcCase {
  const char* name;
  std::string description;  // besides kWriter
  std::string script;
  std::string trace;               // the answers
  std::vector<std::string> after;  // lines the description holds afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages, where
// it would otherwise dump the struct's bytes.
void PrintTo(const MmcCase& c, std::ostream* os) { *os << c.name; }

class MmcTest : public ::testing::TestWithParam<MmcCase> {
 protected:
  MmcTest() {
    // The waits between retries do nothing here, so cases such as BecomingReady don't spend real
    // time. The hook is global, which is why the destructor sets it back to an empty function.
    burn::SetRetrySleep([](unsigned) {});
  }
  ~MmcTest() override { burn::SetRetrySleep({}); }
};

TEST_P(MmcTest, AnswersAsMmcSaysAndKeepsTheState) {
  const MmcCase& c = GetParam();
  // This has to come before ListCdDrives, because its constructor sets the variable that points
  // the platform layer at the simulated tree.
  SimRoot root;
  root.AddCdDrive("sr0", std::string(kWriter) + c.description);
  auto drives = platform::ListCdDrives();
  ASSERT_EQ(drives.size(), 1u);
  DeviceHandle handle;
  ASSERT_TRUE(handle.Open(drives[0], DeviceHandle::Sharing::kReadOnly)) << platform::GetLastSystemError();
  EXPECT_EQ(RunScript(handle, c.script), c.trace);
  // The state is parsed from the file, not taken from the handle, so this checks what the commands
  // really stored. Formatting it again gives the spelling that the lines in after are compared
  // with.
  auto state = root.State("sr0", DeviceKind::kCdDrive);
  ASSERT_TRUE(state);
  std::string description = platform::FormatDescription(*state);
  // The added newline pins the end of the line: "medium = cd-r" must not match "medium = cd-rw".
  for (const std::string& line : c.after)
    EXPECT_NE(description.find(line + "\n"), std::string::npos) << line << " in\n" << description;
}

// The expected numbers follow from the steps. BurnOneSession writes 8 + 8 + 3 = 19 blocks, so the
// capacity is 19 * 2048 = 38912. In WritesGoToTheNextWritableAddress LBA 5 is refused on a blank
// disc, write:2 fills 0 and 1, LBA 1 is then refused as already written, and LBA 2 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MmcTest,
    ::testing::Values(
        MmcCase{"EmptyTray",
                "medium = none\n",
                "tur profile info blank? cap",
                "tur=3A00 profile=0000 info=fail blank?=1 cap=0",
                {"medium = none"}},
        MmcCase{"BecomingReady",
                "medium = cd-r\nbecoming-ready = 3\n",
                "info tur info",
                "info=fail tur=0000 info=00",
                {"becoming-ready = 0"}},
        MmcCase{"NotReadyToReadyChange",
                "medium = cd-r\nready-change = yes\n",
                "profile tur tur",
                "profile=0009 tur=0000 tur=0000",
                {"ready-change = no"}},
        MmcCase{"Profiles", "medium = cd-rw\n", "profile", "profile=000A", {}},
        MmcCase{"DvdProfile", "medium = dvd-r\n", "profile", "profile=0011", {}},
        MmcCase{"ProfileFallback",
                "medium = dvd-rom\nfail = 46 02 05 20 00 always\n",
                "profile profile",
                "profile=000A profile=000A",
                {"fail = 46 02 05 20 00 always"}},
        MmcCase{"DiscStatus", "medium = cd-r\ndisc = appendable\n", "info blank?", "info=05 blank?=0", {}},
        MmcCase{"FinalisedCdR",
                "medium = cd-r\ndisc = complete\n",
                "info blank? erase write:1",
                "info=0E blank?=0 erase=0 write:1=0",
                {"disc = complete"}},
        MmcCase{"ErasableCdRw",
                "medium = cd-rw\ndisc = complete\n",
                "info erase info blank? cap",
                "info=1E erase=1 info=10 blank?=1 cap=2048",
                {"disc = blank"}},
        MmcCase{"BurnOneSession",
                "medium = cd-r\n",
                "tur lock speed opc params write:8 write:8 write:3 sync close info cap read:19 unlock",
                "tur=0000 lock=1 speed=1 opc=1 params=1 write:8=1 write:8=1 write:3=1 sync=1 close=1 info=0E "
                "cap=38912 read:19=same unlock=1",
                {"disc = complete", "cache = clean", "locked = no"}},
        MmcCase{
            "WritesNeedTheirWriteParameters", "medium = cd-r\n", "write:1 info", "write:1=0 info=00", {"disc = blank"}},
        MmcCase{"WritesGoToTheNextWritableAddress",
                "medium = cd-r\n",
                "params writeat:5 write:2 writeat:1 writeat:2",
                "params=1 writeat:5=0 write:2=1 writeat:1=0 writeat:2=1",
                {"disc = appendable", "cache = dirty"}},
        MmcCase{"CloseKeepsANextSessionOpen",
                "medium = cd-r\n",
                "select-multi write:1 close info",
                "select-multi=1 write:1=1 close=1 info=05",
                {"disc = appendable"}},
        MmcCase{"NothingToClose", "medium = cd-r\n", "close", "close=0", {"disc = blank"}},
        MmcCase{"SavedPagesCannotBeSelected", "medium = cd-r\n", "select-ps write:1", "select-ps=0 write:1=0", {}},
        MmcCase{"TestWriteRecordsNothing",
                "medium = cd-r\npage5 = " + Page5Text(0x11, 0x04, 0x08) + "\n",
                "write:2 info",
                "write:2=1 info=00",
                {"disc = blank"}},
        MmcCase{"LockStateKept",
                "medium = none\n",
                "caps lock caps unlock caps",
                "caps=03/21 lock=1 caps=03/23 unlock=1 caps=03/21",
                {"locked = no"}},
        MmcCase{"ReaderOnly", "medium = cd-r\nwrites = none\n", "caps", "caps=00/21", {"writes = none"}},
        MmcCase{"FailOnce",
                "medium = cd-r\nfail = 2A 02 03 0C 00 once\n",
                "params write:1 write:1",
                "params=1 write:1=0 write:1=1",
                {"disc = appendable"}},
        MmcCase{"BadBlockReadsBackWrong",
                "medium = cd-r\nbad-block = 9\n",
                "params write:8 write:8 read:16",
                "params=1 write:8=1 write:8=1 read:16=differs@9",
                {"bad-block = 9"}}),
    [](const ::testing::TestParamInfo<MmcCase>& info) { return info.param.name; });

class SimulatedDriveTest : public ::testing::Test {
 protected:
  SimulatedDriveTest() {
    burn::SetRetrySleep([](unsigned) {});
  }
  ~SimulatedDriveTest() override { burn::SetRetrySleep({}); }
  // The one drive of the list of its kind, opened.
  DeviceHandle OpenOnly(DeviceKind kind) {
    // The checks here are EXPECT, since ASSERT can't be used in a function that returns a value.
    // With an empty list the caller gets a handle that was never opened.
    auto list = kind == DeviceKind::kCdDrive ? platform::ListCdDrives() : platform::ListWholeDisks();
    DeviceHandle handle;
    EXPECT_EQ(list.size(), 1u);
    if (!list.empty()) {
      EXPECT_TRUE(handle.Open(list[0], DeviceHandle::Sharing::kReadWrite));
    }
    return handle;
  }
  // Built before the test body and destroyed after it, so handles local to a test close while the
  // simulated files still exist.
  SimRoot root_;
};

// A log line is the CDB, the transfer direction and length, then the outcome: a SCSI status,
// followed on a check condition by sense key/ASC/ASCQ, or the system error. The whole log is
// compared, so it also shows that WaitUnitReady sends one TEST UNIT READY and does not retry when
// there is no medium.
TEST_F(SimulatedDriveTest, TheLogHoldsEveryCdbWithItsOutcome) {
  root_.AddCdDrive("sr0", std::string(kWriter) + "medium = none\nfail = 35 errno 5 once\n");
  DeviceHandle handle = OpenOnly(DeviceKind::kCdDrive);
  // The array's size becomes the allocation length, the 0C in the logged CDB. AA there is page 2A
  // with page control bits 10b above it.
  std::array<uint8_t, 12> page{};
  burn::ModeSense10(handle, 0x2A, page);
  burn::WaitUnitReady(handle);
  burn::SyncCache(handle);
  EXPECT_EQ(root_.Log("sr0"), (std::vector<std::string>{
                                  "5A 08 AA 00 00 00 00 00 0C 00 in 12 -> 00",
                                  "00 00 00 00 00 00 none 0 -> 02 02/3A/00",
                                  "35 00 00 00 00 00 00 00 00 00 none 0 -> errno 5",
                              }));
}

TEST_F(SimulatedDriveTest, AFailureOfTheRequestItselfIsASystemError) {
  root_.AddCdDrive("sr0", std::string(kWriter) + "medium = cd-r\nfail = 00 errno 19 always\nfail = 1E 08 always\n");
  DeviceHandle handle = OpenOnly(DeviceKind::kCdDrive);
  platform::ScsiRequest request;
  request.cdbLength = 6;
  request.dataIn = platform::SCSI_IOCTL_DATA_UNSPECIFIED;
  // The CDB is still all zeros, so this is TEST UNIT READY and meets the first fault; 19 is ENODEV
  // on Linux.
  EXPECT_EQ(burn::ScsiPassThrough(request, handle), ENODEV);
  request.cdb[0] = 0x1E;
  EXPECT_EQ(burn::ScsiPassThrough(request, handle), -2);  // busy
}

// The two formatted texts are compared with each other, not with the input, since formatting may
// spell a value differently or add defaults. Keys left out, such as page5, must come back as their
// defaults.
TEST_F(SimulatedDriveTest, TheDescriptionReadsBackAsItWasWritten) {
  std::string text = std::string(kWriter) +
                     "serial = S1\nmedium = cd-rw\ndisc = appendable\nlocked = yes\n"
                     "becoming-ready = 2\nbad-block = 0x10\nfail = 2A 02 03 0C 00 once\nfail = 46 errno 5 always\n";
  auto state = platform::ParseDescription(text, DeviceKind::kCdDrive);
  ASSERT_TRUE(state);
  // The text gave 0x10, so hexadecimal numbers are accepted.
  EXPECT_EQ(state->badBlock, 16u);
  EXPECT_EQ(state->faults.size(), 2u);
  auto again = platform::ParseDescription(platform::FormatDescription(*state), DeviceKind::kCdDrive);
  ASSERT_TRUE(again);
  EXPECT_EQ(platform::FormatDescription(*again), platform::FormatDescription(*state));
  EXPECT_EQ(again->vendor, "VORNSIM");
  EXPECT_EQ(again->product, "CDRW 4000");
  EXPECT_TRUE(again->locked && again->writesCdR && again->writesCdRw);
  // Faults keep the order of their lines, so index 1 is the errno 5 one.
  EXPECT_EQ(again->faults[1].systemError, 5u);
  EXPECT_EQ(again->page5, platform::DefaultPage5());
}

TEST_F(SimulatedDriveTest, CommentsMayFollowAValue) {
  // The README's example, as a test author would copy it.
  auto state = platform::ParseDescription(
      "vendor = VORNSIM           # identity: vendor, product, revision, serial, removable\n"
      "product = CDRW 4000\n"
      "writes = cd-r cd-rw        # page 2A: a CD-R / CD-RW writer (none: a reader)\n"
      "medium = cd-rw             # none (empty tray), cd-rom, cd-r, cd-rw, dvd-rom, dvd-r\n"
      "disc = complete            # blank, appendable, complete\n"
      "becoming-ready = 3         # TEST UNIT READY answers 04/01 three more times\n"
      "ready-change = yes         # the next command answers 28/00 once\n"
      "locked = no                # PREVENT ALLOW MEDIUM REMOVAL's state\n"
      "cache = clean              # dirty from WRITE(10) to SYNCHRONIZE CACHE\n"
      "bad-block = 9              # WRITE(10) stores block 9 wrong (a read-back fault)\n"
      "fail = 5B 02 02 04 08 once # CLOSE SESSION answers NOT READY 04/08 once (always: each time)\n"
      "fail = 2A errno 5 always   # WRITE(10) fails as a request: system error 5\n",
      DeviceKind::kCdDrive);
  ASSERT_TRUE(state);
  // The blanks before the # must go too, or the vendor would end in spaces.
  EXPECT_EQ(state->vendor, "VORNSIM");
  EXPECT_EQ(state->becomingReady, 3u);
  EXPECT_EQ(state->faults.size(), 2u);
  // The remark after this fault contains the word "always", so a parser that read past the # could
  // get this wrong.
  EXPECT_FALSE(state->faults[0].always);
}

TEST_F(SimulatedDriveTest, AMistypedDescriptionIsRefused) {
  // These cover an unknown key, values outside the known set, a negative number, trailing
  // characters after a number, incomplete faults, a key that belongs to disks only, a page of the
  // wrong length and a line without "=".
  for (const char* text : {"mediun = cd-r\n", "medium = floppy\n", "medium = present\n", "disc = full\n",
                           "becoming-ready = -1\n", "becoming-ready = 010x\n", "fail = 2A 02 03\n", "fail = 2A errno\n",
                           "block-size = 512\n", "page5 = 05 32\n", "locked = maybe\n", "just text\n"}) {
    EXPECT_FALSE(platform::ParseDescription(text, DeviceKind::kCdDrive)) << text;
  }
  // The kind decides which keys and values are valid: block-size and "medium = none" suit a disk,
  // but disc and a CD medium don't. 512 and 4096 are accepted as block sizes, 500 is not.
  EXPECT_FALSE(platform::ParseDescription("block-size = 500\n", DeviceKind::kDisk));
  EXPECT_FALSE(platform::ParseDescription("medium = cd-r\n", DeviceKind::kDisk));
  EXPECT_FALSE(platform::ParseDescription("disc = blank\n", DeviceKind::kDisk));
  EXPECT_TRUE(platform::ParseDescription("# a comment\n\nblock-size = 4096\nmedium = none\n", DeviceKind::kDisk));

  root_.AddCdDrive("sr0", "writes = cd-r\nmedium = cdr\n");
  DeviceHandle handle;
  // The drive is still listed with a bad description; it is Open that refuses it, with EINVAL.
  EXPECT_FALSE(handle.Open(platform::ListCdDrives().at(0), DeviceHandle::Sharing::kReadWrite));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EINVAL));
}

TEST_F(SimulatedDriveTest, AUsbDiskAnswersReadinessAndCapacityFromItsImage) {
  SysfsDisk disk;
  disk.size = 2'000'000'000;
  disk.description = "vendor = VORNSIM\nproduct = FLASH DISK\nblock-size = 512\nbecoming-ready = 1\n";
  root_.AddDisk("sdb", disk);
  DeviceHandle handle = OpenOnly(DeviceKind::kDisk);
  // The one not-ready answer is used up by the retry inside this call, which is why the stored
  // becoming-ready is 0 at the end.
  EXPECT_EQ(burn::WaitUnitReady(handle), 0);
  uint32_t last = 0;
  EXPECT_EQ(burn::ReadCapacity(handle, &last), 2'000'000'000u);
  // 2,000,000,000 / 512 = 3,906,250 blocks, and the last address is one less.
  EXPECT_EQ(last, 3'906'249u);
  EXPECT_FALSE(burn::SyncCache(handle));  // a disk takes nothing else
  // Sense 05/20/00 is ILLEGAL REQUEST, invalid command operation code.
  EXPECT_EQ(root_.Log("sdb").back(), "35 00 00 00 00 00 00 00 00 00 none 0 -> 02 05/20/00");
  EXPECT_GE(handle.Descriptor(), 0);
  EXPECT_EQ(root_.State("sdb", DeviceKind::kDisk)->becomingReady, 0u);
}

TEST_F(SimulatedDriveTest, ACardReaderWithoutACardHasNoCapacity) {
  SysfsDisk disk;
  disk.size = 0;
  disk.description = "medium = none\n";
  root_.AddDisk("sdb", disk);
  DeviceHandle handle = OpenOnly(DeviceKind::kDisk);
  // The absent medium is reported at once as sense 3A/00, and the capacity query answers 0, not an
  // error code.
  EXPECT_EQ(burn::WaitUnitReady(handle), 0x3A00);
  EXPECT_EQ(burn::ReadCapacity(handle), 0u);
}

TEST_F(SimulatedDriveTest, AnImageWithoutADescriptionTakesNoScsiCommands) {
  SysfsDisk disk;
  disk.size = 1 << 20;
  // With the description left empty, AddDisk writes no sdX.desc file, only the image.
  root_.AddDisk("sda", disk);
  DeviceHandle handle = OpenOnly(DeviceKind::kDisk);
  EXPECT_GE(handle.Descriptor(), 0);  // raw I/O still works
  EXPECT_EQ(burn::ReadCapacity(handle), 0u);
  platform::ScsiRequest request;
  request.cdbLength = 6;
  // ENOTTY is what a file gives for an ioctl it does not support.
  EXPECT_EQ(burn::ScsiPassThrough(request, handle), ENOTTY);
}

TEST_F(SimulatedDriveTest, FilesThatAreLinksOrNotOursAreRefused) {
  root_.AddCdDrive("sr0", std::string(kWriter) + "medium = cd-r\n");
  auto drive = platform::ListCdDrives().at(0);
  // A planted link where the recorded data goes: the write fails, the target stays untouched.
  root_.Write(root_.Root() / "victim", "keep");
  fs::create_symlink(root_.Root() / "victim", root_.Dev("sr0.disc"));
  DeviceHandle handle;
  ASSERT_TRUE(handle.Open(drive, DeviceHandle::Sharing::kReadWrite));
  // Without write parameters the drive refuses any write, so this must succeed for the failure
  // below to come from the link.
  ASSERT_TRUE(burn::SetWriteParameters(handle));
  std::vector<char> data(2048, 'x');
  EXPECT_FALSE(burn::WriteBlocks(handle, 0, data, nullptr));
  EXPECT_EQ(root_.Read(root_.Root() / "victim"), "keep");
  // The description itself as a link.
  fs::rename(root_.Dev("sr0"), root_.Root() / "desc");
  // The link leads to the same valid description, so its being a link is the only reason for the
  // refusal.
  fs::create_symlink(root_.Root() / "desc", root_.Dev("sr0"));
  EXPECT_FALSE(handle.Open(drive, DeviceHandle::Sharing::kReadWrite));
  platform::LocalFile file;
  EXPECT_FALSE(file.Open(root_.Dev("sr0").string(), platform::LocalFile::kRead | platform::LocalFile::kOwnOnly));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ELOOP));
  // A folder or a device in its place.
  EXPECT_FALSE(file.Open("/dev/null", platform::LocalFile::kRead | platform::LocalFile::kOwnOnly));
  // A device gives EPERM, which keeps it apart from the ELOOP that a link gives.
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EPERM));
}

}  // namespace
