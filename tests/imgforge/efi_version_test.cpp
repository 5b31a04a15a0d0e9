// The EFI application's version reader (plain C, no C library) against vxmp's
// GetDiagVersion: both must read every version file alike, down to the line splits.
#include <gtest/gtest.h>

#include <string>

#include "app/common.h"
#include "diag_version.h"
#include "support/disk_image.h"

namespace {

// The text is held by reference, so it has to outlive the reader. The position only moves forward,
// so one Bytes serves one read.
struct Bytes {
  const std::string& text;
  size_t position = 0;
};

int NextByte(void* context) {
  Bytes* bytes = static_cast<Bytes*>(context);
  if (bytes->position == bytes->text.size()) return -1;
  // Going through unsigned char, a byte of 0xFF comes back as 255; as a signed char it would be -1
  // and look like the end of the file.
  return static_cast<unsigned char>(bytes->text[bytes->position++]);
}

struct VersionCase {
  const char* name;
  std::string file;
  std::string version;  // "Unknown": no version (the banner's unknown form)
};

// GoogleTest finds this overload by argument lookup and shows the name when it prints a parameter.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class EfiDiagVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(EfiDiagVersionTest, ReadsAsVxmpDoes) {
  const VersionCase& c = GetParam();
  Bytes bytes{c.file};
  char version[DIAG_VERSION_SIZE];
  const int found = DiagVersionRead(NextByte, &bytes, version);
  // The buffer is looked at only when a version was found, which keeps "Unknown" apart from an
  // empty version line, whose result is "".
  EXPECT_EQ(found ? std::string(version) : "Unknown", c.version);

  fixture::TempDir dir;
  fixture::WriteFile(dir.File("VornDiag.ini"), c.file);
  std::string vxmpVersion;
  // A file without a version is no error here: the call still has to return 0, with "Unknown" as
  // the text.
  ASSERT_EQ(app::GetDiagVersion(dir.File("VornDiag.ini"), vxmpVersion), 0u);
  EXPECT_EQ(vxmpVersion, c.version);
}

// Fills one read of 255 characters exactly, so whatever follows it in a file starts a new line for
// the reader.
const std::string kLong(255, 'x');

// "[DiagVersion]" is 13 characters, so with 242 blanks the header fills a 255-character read; its
// CR LF is left over as the next line and gives the version "". In CutThenTrimmed, 29 v, three
// blanks and a z are cut to 31 characters, and the two blanks then at the end are removed.
INSTANTIATE_TEST_SUITE_P(
    VornDiag, EfiDiagVersionTest,
    ::testing::Values(
        VersionCase{"CommentsAndTrailingBlanks", "; c\n[DiagVersion]\nA123  \n", "A123"},
        VersionCase{"CrLfLines", "# c\r\n[DiagVersion]\r\nA05\r\n", "A05"},
        VersionCase{"Empty", "", "Unknown"},
        VersionCase{"NoHeader", "; c\nA123\n", "Unknown"},
        VersionCase{"HeaderIsLastLine", "[DiagVersion]", "Unknown"},
        VersionCase{"HeaderIsLastLineWithItsEnd", "[DiagVersion]\r\n", "Unknown"},
        VersionCase{"HeaderIndentedAnyCaseWithTail", "   [dIAGvERSION] x\r\nV2\r\n", "V2"},
        VersionCase{"TabIsNoIndent", "\t[DiagVersion]\nX\n", "Unknown"},
        VersionCase{"ShortHeaderIsNoHeader", "[DiagVersio\nX\n", "Unknown"},
        VersionCase{"CommentedHeadersSkipped", "#[DiagVersion]\nX\n;[DiagVersion]\nY\n[DiagVersion]\nZ\n", "Z"},
        VersionCase{"IndentedCommentIsNoComment", " ;\n [DiagVersion]\nW\n", "W"},
        VersionCase{"FirstHeaderWins", "[DiagVersion]\nA1\n[DiagVersion]\nA2\n", "A1"},
        VersionCase{"VersionLineTakenUnchanged", "[DiagVersion]\n; not a comment\n", "; not a comment"},
        VersionCase{"EmptyVersionLine", "[DiagVersion]\n\nA1\n", ""},
        VersionCase{"CutTo31Characters", "[DiagVersion]\n" + std::string(40, 'v') + "\n", std::string(31, 'v')},
        VersionCase{"CutThenTrimmed", "[DiagVersion]\n" + std::string(29, 'v') + "   z\n", std::string(29, 'v')},
        VersionCase{"HighBytesAndControlsAtEndRemoved", "[DiagVersion]\nA1\xE9\xFF\t\x01\n", "A1"},
        VersionCase{"HighBytesInsideKept", "[DiagVersion]\nA\xE9" "1\n", "A\xE9" "1"},
        VersionCase{"LoneCrStaysInTheLine", "[DiagVersion]\rA1\nB2\n", "B2"},
        // Lines are read 255 characters at a time, so a long line's rest is a line of its own.
        VersionCase{"RestOfALongLineIsAHeader", kLong + "[DiagVersion]\nL1\n", "L1"},
        VersionCase{"HeaderFillingTheBufferEndsAtItsLineFeed",
                    "[DiagVersion]" + std::string(242, ' ') + "\r\nL2\n", ""},
        VersionCase{"LongLineThenHeader", kLong + kLong + "\n[DiagVersion]\nL3\n", "L3"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
