// The display and utility commands run by the built shell on fixture images, with the
// exact console output and the exit code (the error level, modulo 256).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/disk_image.h"
#include "support/exit_code.h"
#include "support/shell_runner.h"
#include "support/tools.h"

namespace {

using fixture::Seen;

// Builders at the top make the file contents and, separately, the text the shell should print for
// them, so expected dumps are computed here and not copied from a run. One volume holds all the
// test files and is wrapped in a disk image at sector 63; both are built once per suite and handed
// to a runner before each test. Two parameterized suites take tables of cases, one comparing
// output and exit code, the other checking only the error level left after a command fed through
// the input. The remaining tests work out what they expect from the image bytes or from an
// independent tool.
constexpr uint32_t kFirstSector = 63;

// The lines end in carriage return and line feed here, while Lines1K builds the same lines with
// bare line feeds as TYPE should print them. The two format strings must stay identical, or the
// text cases fail for no fault of the shell.
std::string Text1K() {
  std::string text;
  for (int i = 0; i < 16; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %02d %053d", i, i);  // 62 characters
    text += std::string(line) + "\r\n";
  }
  return text;  // 1,024 bytes
}

std::string Lines1K() {
  std::string text;
  for (int i = 0; i < 16; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %02d %053d", i, i);
    text += std::string(line) + "\n";
  }
  return text;
}

// As 37 is odd, each run of 256 bytes goes through all byte values, and i / 256 shifts each run by
// one: byte 0 is 00, byte 256 is 01, byte 512 is 02. No two sectors are therefore alike, and one
// shown twice or out of order changes the dump.
std::string BigBinary() {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>((i * 37 + i / 256) & 0xFF);
  return data;  // three clusters of 2,048 bytes
}

// The zero byte is appended as a single char because a literal converted to a string would end at
// it. The bytes 00, 01 and FF must show as dots in the text column and the exclamation mark as
// itself.
const std::string kTwenty = std::string("0123456789ABCDEF") + '\0' + "\x01\xFF!";

// The order of the calls matters: TEXT1K.TXT comes first so that it gets cluster 2, which the
// DUMPC tests read. LONGNAME.TXT is exactly twelve characters long with its dot, as the case with
// the overlong name needs.
fixture::Fat16Volume MakeVolume() {
  fixture::Fat16Volume volume;
  volume.AddFile("\\TEXT1K.TXT", Text1K());  // cluster 2
  volume.AddFile("\\EMPTY.TXT", "");
  volume.AddFile("\\TWENTY.BIN", kTwenty);
  volume.AddFile("\\CRLF.TXT", "one\r\ntwo\r\nthree\r\n");
  volume.AddFile("\\LF.TXT", "one\ntwo\nthree\n");
  volume.AddFile("\\CR.TXT", "one\rtwo\rthree\r");
  volume.AddFile("\\LONG.TXT", std::string(200, 'a'));
  volume.AddFile("\\BIG.BIN", BigBinary());
  volume.AddDirectory("\\DIAGS");
  volume.AddFile("\\DIAGS\\LONGNAME.TXT", "found by its first twelve\r\n");
  return volume;
}

// The hex layout: rows of 16 with an extra blank after the eighth byte, the text column
// padded with blanks, and an empty line after every 256 bytes.
std::string ExpectedHexDump(const std::string& bytes, uint32_t base) {
  // The base only shifts the printed addresses; the grouping of rows counts from the start of the
  // given bytes. Empty input gives an empty string.
  std::string out;
  for (size_t row = 0; row * 16 < bytes.size(); ++row) {
    // The empty line goes in front of the next row, so none follows the last one: 512 bytes give
    // 32 rows with one empty line between them, and 256 bytes give none.
    if (row != 0 && row % 16 == 0) out += "\n";
    char address[16];
    std::snprintf(address, sizeof address, "%08X ", static_cast<unsigned>(base + 16 * row));
    out += address;
    std::string text;
    for (size_t col = 0; col < 16; ++col) {
      size_t i = row * 16 + col;
      if (i < bytes.size()) {
        // Without the unsigned cast a byte such as FF could be negative as a char, print as
        // FFFFFFFF and be cut off by the four-byte buffer.
        auto b = static_cast<unsigned char>(bytes[i]);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        out += hex;
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        out += "   ";
        text += ' ';
      }
      // This stands outside the branch above so that a short last row gets the extra blank too and
      // its text column stays aligned.
      if (col == 7) out += " ";
    }
    out += " " + text + "\n";
  }
  return out;
}

// A comma goes in wherever the number of digits still to come is a multiple of three: 1234567 gets
// one before the 2 and one before the 5. The test for i != 0 keeps 123456 from starting with a
// comma.
std::string Thousands(uint64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ",";
    out += digits[i];
  }
  return out;
}

class DisplayCommandsTest : public ::testing::Test {
 protected:
  // The parameterized suites below inherit this, so it runs again for each of them and for each
  // instantiation. That works with shared pointers because the suites run one after another, each
  // setting them before its tests and deleting the objects after.
  static void SetUpTestSuite() {
    volume_ = new fixture::Fat16Volume(MakeVolume());
    disk_ = new fixture::DiskImage(fixture::DiskImage::WithVolume(*volume_, 2, 0xDE, kFirstSector));
  }
  static void TearDownTestSuite() {
    delete disk_;
    delete volume_;
  }
  void SetUp() override { runner_.SetImage(*disk_); }

  // The arguments are taken by value, so adding the switch in front leaves the caller's list as it
  // was. With an empty list only /UP is passed and the commands come from the input.
  fixture::RunResult Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "/UP");
    return runner_.Run(args, input);
  }

  static fixture::Fat16Volume* volume_;
  static fixture::DiskImage* disk_;
  fixture::ShellRunner runner_;
};

fixture::Fat16Volume* DisplayCommandsTest::volume_ = nullptr;
fixture::DiskImage* DisplayCommandsTest::disk_ = nullptr;

// The exit code is stored already reduced, as in 726 % 256 = 214. The name becomes part of the
// test name, so it must be unique within its table and hold only letters, digits and underscores.
struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
};

// GoogleTest calls this to describe the parameter in its messages; without it the raw bytes of the
// struct would be printed.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ExactOutputTest : public DisplayCommandsTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ExactOutputTest, PrintsExactlyThis) {
  const OutputCase& c = GetParam();
  fixture::RunResult run = Run(c.args);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.exitCode, c.exit_code);
}

const std::string kTwentyDump =
    "00000000 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  0123456789ABCDEF\n"
    "00000010 00 01 FF 21 " + std::string(4 * 3, ' ') + " " + std::string(8 * 3, ' ') + " ...!" +
    std::string(12, ' ') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Type, ExactOutputTest,
    ::testing::Values(
        OutputCase{"TextOf1024BytesPrintsBothSectorsAndNothingMore", {"TYPE", "TEXT1K.TXT"}, Lines1K() + "\n", 0},
        OutputCase{"EmptyFilePrintsNothing", {"TYPE", "EMPTY.TXT"}, "", 0},
        OutputCase{"HexOf20BytesGivesTwoRows", {"TYPE", "TWENTY.BIN", "-B"}, kTwentyDump, 0},
        OutputCase{"HexSwitchInAnyCaseAndLonger", {"TYPE", "TWENTY.BIN", "-binary"}, kTwentyDump, 0},
        OutputCase{"OtherSecondParameterIsText", {"TYPE", "CRLF.TXT", "-X"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"CarriageReturnLineFeedLines", {"TYPE", "CRLF.TXT"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"BareLineFeedLines", {"TYPE", "LF.TXT"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"BareCarriageReturnLines", {"TYPE", "CR.TXT"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"LongLineGetsNoInsertedLineEnd", {"TYPE", "LONG.TXT"}, std::string(200, 'a') + "\n", 0},
        OutputCase{"NameInAnyCase", {"TYPE", "crlf.txt"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"NameLongerThanTwelveLooksUpItsFirstTwelve", {"TYPE", "\\DIAGS\\LONGNAME.TXTXYZ"},
                   "found by its first twelve\n\n", 0},
        OutputCase{"SysPrefixNamesTheCurrentDirectory", {"TYPE", "SYS:CRLF.TXT"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"SysPrefixWithPath", {"TYPE", "SYS:\\DIAGS\\LONGNAME.TXT"}, "found by its first twelve\n\n", 0},
        OutputCase{"CatIsType", {"CAT", "LF.TXT"}, "one\ntwo\nthree\n\n", 0},
        OutputCase{"MoreWithoutATerminalDoesNotPause", {"MORE", "TEXT1K.TXT"}, Lines1K() + "\n", 0},
        OutputCase{"MissingFile", {"TYPE", "NOPE.TXT"}, "[TYPE] Unable To Locate File: NOPE.TXT\n", Seen(726)},
        OutputCase{"DirectoryIsNoFile", {"TYPE", "DIAGS"}, "[TYPE] Unable To Locate File: DIAGS\n", Seen(726)},
        OutputCase{"MissingDirectoryKeepsItsSeparator", {"TYPE", "\\NODIR\\X.TXT"},
                   "[TYPE] Unable To Locate Directory: \\NODIR\\\n", Seen(718)},
        OutputCase{"MoreOfAMissingFileAsType", {"MORE", "NOPE.TXT"}, "[MORE] Unable To Locate File: NOPE.TXT\n",
                   Seen(726)},
        OutputCase{"NoParameter", {"TYPE"}, "[TYPE] Invalid number of parameters\n  Expected 1 to 2 parameters.\n",
                   Seen(765)}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// ECHO drops the blanks before its text, while ECHO. prints everything after the dot, including
// the blank that separates the arguments: two blanks and an "a" come out as three blanks and an
// "a". ON and OFF are switches only when they stand alone.
INSTANTIATE_TEST_SUITE_P(
    Echo, ExactOutputTest,
    ::testing::Values(
        OutputCase{"DoublePercentIsOnePercent", {"ECHO", "100%%"}, "100%\n", 0},
        OutputCase{"WordsAfterTheCommand", {"ECHO", "a", "b"}, "a b\n", 0},
        OutputCase{"LeadingBlanksDroppedInnerBlanksKept", {"ECHO", "  a  b"}, "a  b\n", 0},
        OutputCase{"TabIsNoBlank", {"ECHO", "a\tb"}, "a\tb\n", 0},
        OutputCase{"UndefinedVariableStays", {"ECHO", "%UNDEFINED%"}, "%UNDEFINED%\n", 0},
        OutputCase{"DotKeepsLeadingBlanks", {"ECHO.", "  a"}, "   a\n", 0},
        OutputCase{"DotAlonePrintsAnEmptyLine", {"ECHO."}, "\n", 0},
        OutputCase{"DotPrintsOnAsText", {"ECHO.", "ON"}, " ON\n", 0},
        OutputCase{"DotTypedInLowerCase", {"echo.", "x"}, " x\n", 0},
        OutputCase{"AloneReportsOn", {"ECHO"}, "[ECHO] ON\n", 0},
        OutputCase{"AloneAfterAtSignReportsOff", {"@ECHO"}, "[ECHO] OFF\n", 0},
        OutputCase{"OffPrintsNothing", {"ECHO", "off"}, "", 0},
        OutputCase{"OnWithMoreWordsIsText", {"ECHO", "ON", "x"}, "ON x\n", 0}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

const std::string kBanner =
    "VERSION:   sysvolsh, Version: A04, 10/04/2006\n"
    "OS:        Windows 2000/XP/Vista/PE/X64\n"
    "Mode:      Diags\n"
    "Target:    32-bit WIN32 Build\n";

INSTANTIATE_TEST_SUITE_P(
    Waits, ExactOutputTest,
    ::testing::Values(
        // Without input every wait for a key ends at once.
        OutputCase{"PauseAlone", {"PAUSE"}, "Press any Key to continue . . . \n", 0},
        OutputCase{"PauseSkipsExactlyOneBlank", {"PAUSE", " two"}, " two\n", 0},
        OutputCase{"PauseWithText", {"PAUSE", "Insert", "disk"}, "Insert disk\n", 0},
        OutputCase{"SleepPrintsNothing", {"SLEEP", "1"}, "", 0},
        OutputCase{"SleepOfNoNumber", {"SLEEP", "abc"}, "", 0},
        OutputCase{"DelayOfZero", {"DELAY", "0"}, "", 0},
        OutputCase{"DelayNegative", {"DELAY", "-3"}, "", 0},
        OutputCase{"Ver", {"VER"}, kBanner, 0},
        OutputCase{"Version", {"version"}, kBanner, 0}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Dump, ExactOutputTest,
    ::testing::Values(
        OutputCase{"NotANumber", {"DUMP", "xyz"}, "[DUMP] Invalid Sector Number: xyz\n", Seen(727)},
        OutputCase{"TrailingJunk", {"DUMP", "12ab"}, "[DUMP] Invalid Sector Number: 12ab\n", Seen(727)},
        OutputCase{"HexPrefixAlone", {"DUMP", "0x"}, "[DUMP] Invalid Sector Number: 0x\n", Seen(727)},
        OutputCase{"BadHexDigit", {"DUMP", "0x1G"}, "[DUMP] Invalid Sector Number: 0x1G\n", Seen(727)},
        OutputCase{"Negative", {"DUMP", "-1"}, "[DUMP] Invalid Sector Number: -1\n", Seen(727)},
        OutputCase{"Beyond32Bits", {"DUMP", "4294967296"}, "[DUMP] Invalid Sector Number: 4294967296\n", Seen(727)},
        OutputCase{"ClusterNotANumber", {"DUMPC", "two"}, "[DUMPC] Invalid Cluster Number: two\n", Seen(727)}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayCommandsTest, TypeHexOfThreeClustersAddressesByFileOffset) {
  // Reading the file back with an independent tool first makes sure that the image holds the
  // intended data, so a later mismatch points to the shell.
  std::string data = fixture::McopyOut(runner_.imagePath(), kFirstSector, "\\BIG.BIN");
  ASSERT_EQ(data, BigBinary());
  // One dump per sector: the empty line after 256 bytes restarts with every sector.
  std::string expected;
  // The 5,000 bytes make nine full sectors and one of 392 bytes, whose last row holds eight. A
  // single call over all the data would put an empty line between sectors as well.
  for (size_t at = 0; at < data.size(); at += 512) expected += ExpectedHexDump(data.substr(at, 512), at);
  fixture::RunResult run = Run({"TYPE", "BIG.BIN", "-B"});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(DisplayCommandsTest, DumpShowsTheAbsoluteSector) {
  const std::vector<uint8_t>& bytes = disk_->bytes();
  std::string mbr(bytes.begin(), bytes.begin() + 512);
  fixture::RunResult run = Run({"DUMP", "0"});
  EXPECT_EQ(run.out, "Sector #: 0\n" + ExpectedHexDump(mbr, 0));
  EXPECT_EQ(run.exitCode, 0);

  // Sector numbers count from the start of the disk, not of the volume, so the boot sector is
  // number 63 and its addresses start at 63 * 512 = 00007E00.
  std::string boot(bytes.begin() + kFirstSector * 512, bytes.begin() + kFirstSector * 512 + 512);
  EXPECT_EQ(Run({"DUMP", "63"}).out, "Sector #: 63\n" + ExpectedHexDump(boot, 63 * 512));
}

TEST_F(DisplayCommandsTest, DumpReadsHexAndDecimalAlike) {
  fixture::RunResult decimal = Run({"DUMP", "16"});
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. Sector 16 starts at byte 8,192, which is 00002000.
  EXPECT_EQ(decimal.out.rfind("Sector #: 16\n00002000 ", 0), 0u) << decimal.out;
  EXPECT_EQ(Run({"DUMP", "0x10"}).out, decimal.out);
  EXPECT_EQ(Run({"DUMP", "0X10"}).out, decimal.out);
  fixture::RunResult one = Run({"DUMP", "1"});
  EXPECT_EQ(one.out.rfind("Sector #: 1\n00000200 ", 0), 0u) << one.out;
}

TEST_F(DisplayCommandsTest, DumpPastTheImageEndReportsAndReturnsTheReadError) {
  std::string beyond = std::to_string(disk_->TotalSectors());
  fixture::RunResult run = Run({"DUMP", beyond});
  EXPECT_EQ(run.out, "Error 761, Reading Sector #: " + beyond + "\n");
  EXPECT_EQ(run.exitCode, Seen(761));
  EXPECT_EQ(Run({"DUMP", "4294967295"}).out, "Error 761, Reading Sector #: 4294967295\n");
}

TEST_F(DisplayCommandsTest, DumpClusterShowsTheClusterAtItsDriveOffset) {
  uint32_t bytes = volume_->BytesPerCluster();
  std::string cluster(volume_->bytes().begin() + volume_->ClusterOffset(2),
                      volume_->bytes().begin() + volume_->ClusterOffset(2) + bytes);
  // ClusterOffset counts from the start of the volume, but the printed addresses count from the
  // start of the disk, so the 63 sectors in front are added. Cluster 2 is the first one in the
  // data area of a FAT volume. The whole cluster is one dump, so the empty lines run on across
  // sectors, unlike with TYPE -B.
  uint32_t base = (kFirstSector + volume_->FirstDataSector()) * 512;
  fixture::RunResult run = Run({"DUMPC", "2"});
  EXPECT_EQ(run.out, "Cluster #: 2\n" + ExpectedHexDump(cluster, base));
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(DisplayCommandsTest, DumpClusterOutsideTheVolumeNamesTheHighestValidCluster) {
  uint32_t highest = volume_->ClusterLimit() - 1;
  char range[96];
  std::snprintf(range, sizeof range, "[DUMPC] Invalid Cluster Number. Valid Are 2 to %u(0x%X)\n", highest, highest);
  // 65538 is 65536 + 2 and would pass as cluster 2 if the number were cut to 16 bits. A number out
  // of range still exits with 0, while text that is no number gives 727.
  for (std::string number : {std::string("1"), std::string("0"), std::to_string(highest + 1), std::string("65538")}) {
    fixture::RunResult run = Run({"DUMPC", number});
    EXPECT_EQ(run.out, range) << number;
    EXPECT_EQ(run.exitCode, 0) << number;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", highest);
  fixture::RunResult last = Run({"DUMPC", hex});
  EXPECT_EQ(last.out.rfind("Cluster #: " + std::to_string(highest) + "\n", 0), 0u) << last.out.substr(0, 80);
  EXPECT_EQ(last.exitCode, 0);
}

TEST_F(DisplayCommandsTest, FreeAgreesWithMdir) {
  fixture::ToolResult mdir = fixture::Mdir(runner_.imagePath(), kFirstSector);
  ASSERT_EQ(mdir.exitCode, 0) << mdir.output;
  size_t at = mdir.output.find("bytes free");
  ASSERT_NE(at, std::string::npos) << mdir.output;
  // Only digits between the start of this line and the words are collected, which drops any
  // grouping the tool prints; Thousands then groups them the way the shell does.
  size_t start = mdir.output.rfind('\n', at) + 1;
  std::string digits;
  for (size_t i = start; i < at; ++i) {
    if (mdir.output[i] >= '0' && mdir.output[i] <= '9') digits += mdir.output[i];
  }
  fixture::RunResult run = Run({"FREE"});
  EXPECT_EQ(run.out, "[FREE] Disk Free Space: " + Thousands(std::stoull(digits)) + "\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(DisplayCommandsTest, FreeAfterACleanMountExitsZeroUnderTheTypeSwitch) {
  // This calls the runner directly because Run would put /UP in front.
  fixture::RunResult run = runner_.Run({"/TDE", "FREE"});
  EXPECT_EQ(run.out.rfind("[FREE] Disk Free Space: ", 0), 0u) << run.out;
  EXPECT_EQ(run.exitCode, 0);
}

// The error level left behind: commands that only display keep the previous one.
struct LevelCase {
  std::string command;
  // Unlike the exit codes in OutputCase, this is the full level; the test reduces it.
  int level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.command; }

class ErrorLevelTest : public DisplayCommandsTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ErrorLevelTest, LeavesThisErrorLevel) {
  fixture::RunResult run = Run({}, "ERRORLEVEL 5\n" + GetParam().command + "\n");
  EXPECT_EQ(run.exitCode, Seen(GetParam().level)) << run.out;
}

// FREE exits with 0 when run alone, but here it must keep the 5. The x after PAUSE is the key that
// answers its wait.
INSTANTIATE_TEST_SUITE_P(
    DisplayOnly, ErrorLevelTest,
    ::testing::Values(LevelCase{"ECHO x", 5}, LevelCase{"ECHO", 5}, LevelCase{"ECHO OFF", 5}, LevelCase{"ECHO. x", 5},
                      LevelCase{"FREE", 5}, LevelCase{"VER", 5}, LevelCase{"VERSION", 5}, LevelCase{"SHOWBOOT", 5},
                      LevelCase{"SLEEP 1", 5}, LevelCase{"DELAY 0", 5}, LevelCase{"PAUSE\nx", 5}));

// DUMPC 1 is refused and yet sets the level to 0, so it belongs here and not among the commands
// that keep it.
INSTANTIATE_TEST_SUITE_P(
    Results, ErrorLevelTest,
    ::testing::Values(LevelCase{"HELP", 0}, LevelCase{"?", 0}, LevelCase{"HELP TYPE", 0}, LevelCase{"MBR", 0},
                      LevelCase{"DUMP 0", 0}, LevelCase{"DUMPC 2", 0}, LevelCase{"DUMPC 1", 0},
                      LevelCase{"TYPE CRLF.TXT", 0}, LevelCase{"TYPE EMPTY.TXT", 0}, LevelCase{"MORE CRLF.TXT", 0},
                      LevelCase{"DUMP xyz", 727}, LevelCase{"TYPE NOPE.TXT", 726}, LevelCase{"TYPE \\NO\\X", 718}));

TEST_F(DisplayCommandsTest, EchoOffLastsForTheFollowingLines) {
  fixture::RunResult run = Run({}, "ECHO OFF\nECHO\nECHO ON\nECHO\n");
  EXPECT_NE(run.out.find("[ECHO] OFF\n"), std::string::npos) << run.out;
  EXPECT_LT(run.out.find("[ECHO] OFF\n"), run.out.find("[ECHO] ON\n")) << run.out;
}

TEST_F(DisplayCommandsTest, EchoReportsTheEchoStateOfItsOwnLineInABatchFile) {
  runner_.WriteWorkFile("STATE.F16", "ECHO\n@ECHO\n");
  fixture::RunResult run = Run({"CALL", "STATE"});
  // The second search starts where the first one matched, so the order is checked too: the plain
  // line reports ON, and the at sign turns echo off for its own line.
  size_t on = run.out.find("[ECHO] ON\n");
  ASSERT_NE(on, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[ECHO] OFF\n", on), std::string::npos) << run.out;
}

TEST_F(DisplayCommandsTest, PauseStoresTheKeyInUpperCase) {
  // PAUSE takes a single key without a line end, so the next command follows directly after the
  // "a" and the "7". The variable holds the character code as a decimal number: "a" is stored as
  // "A", which is 65, and "7" has no upper case and stays 55.
  fixture::RunResult run = Run({}, "PAUSE Hit a key\naECHO %UKEY%\nPAUSE\n7ECHO %UKEY%\n");
  EXPECT_NE(run.out.find("PAUSE Hit a key\nHit a key\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ECHO %UKEY%\n65\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("PAUSE\nPress any Key to continue . . . \n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ECHO %UKEY%\n55\n"), std::string::npos) << run.out;
}

}  // namespace
