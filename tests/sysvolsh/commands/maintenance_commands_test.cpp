// DIR, CD, MD, RD, REN, DEL, ATTRIB and TOUCH run as a user runs them: the built shell on
// fixture images, its exact text and exit code, then the real tools on the image.
#include <gtest/gtest.h>

#include <ctime>

#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

// The label is padded to the 11 characters of its directory field. A test that compares a whole
// listing therefore needs a volume with this serial number and label.
constexpr const char* kDirHead =
    "      Serial Number: 1234:5678\n"
    "       Volume Label: FIXTURE    \n\n"
    "attr    date                 size        name\n"
    "------  -------------------  ----------  --------------\n";

// The path is given as DIR prints it: in capitals, starting at the root, and with no closing
// backslash except for the root itself. "sys:diags\\c.*" is headed \DIAGS.
std::string Header(const std::string& path) { return "\nDirectory For Drive: SYS:" + path + "\n" + kDirHead; }

// One entry line of DIR.
std::string Line(const std::string& letters, const std::string& stamp, const std::string& size,
                 const std::string& name) {
  // The six letters stand for directory, read-only, hidden, system, volume label and archive, with
  // a dot for a clear bit: attribute byte 0x21 gives ".r...a". Directories pass an empty size, and
  // labels and long-name pieces a single space as their stamp.
  char text[128];
  std::snprintf(text, sizeof text, "%s  %s %11s  %-14s\n", letters.c_str(), stamp.c_str(), size.c_str(), name.c_str());
  return text;
}
constexpr const char* kStamp = "10/04/2006 14:30:46";  // the fixture's default date and time

// All values arrive as finished text, with commas already in place. The callers' "1 Dir(s) "
// carries a trailing blank that belongs to the output, so it must not be trimmed.
std::string Trailer(const std::string& files, const std::string& bytes, const std::string& allocated,
                    const std::string& dirs, const std::string& free_bytes, const std::string& total) {
  char text[512];
  std::snprintf(text, sizeof text,
                "                             ----------\n"
                "       %15s  %15s (%s) bytes\n"
                "       %15s  %15s bytes free\n"
                "                        %15s Total Partition Size\n",
                files.c_str(), bytes.c_str(), allocated.c_str(), dirs.c_str(), free_bytes.c_str(), total.c_str());
  return text;
}

// A comma goes before a digit when the number of digits left is a multiple of three: in 1234567
// that is at 6 and at 3 left, giving 1,234,567. The test for i > 0 keeps 300 from starting with
// one.
std::string Thousands(uint64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Matches do not overlap, since the search resumes after each one. The text sought must not be
// empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The standard volume: 2,048-byte clusters, label FIXTURE, serial 1234:5678.
Fat16Volume Sample() {
  // Clusters are handed out in the order of these calls: DIAGS gets 2, A.TXT 3 and README.TXT 4
  // and 5, as 3,000 bytes need two. EMPTY.DAT gets none, so four are in use. In the root, slot 0
  // is the label and slot 1 is DIAGS. Later tests depend on these numbers, so add new entries
  // after these.
  Fat16Volume v;
  v.AddDirectory("\\DIAGS");
  v.AddFile("\\DIAGS\\A.TXT", "hello\r\n");
  v.AddFile("\\README.TXT", std::string(3000, 'x'));
  v.AddFile("\\EMPTY.DAT", "");
  return v;
}

// Data clusters are numbered from 2 and ClusterLimit is one past the last, so the volume has
// ClusterLimit - 2 of them. The caller counts the used ones by hand, directories' clusters
// included.
std::string FreeText(const Fat16Volume& v, unsigned used_clusters) {
  return Thousands(static_cast<uint64_t>(v.ClusterLimit() - 2 - used_clusters) * v.BytesPerCluster());
}
std::string TotalText(const Fat16Volume& v) {
  return Thousands(static_cast<uint64_t>(v.ClusterLimit() - 2) * v.BytesPerCluster());
}

// ---- DIR ---------------------------------------------------------------------------

class DirTest : public CommandTest {};

TEST_F(DirTest, RootListsDirectoriesFirstThenFilesWithTotals) {
  Fat16Volume v = Sample();
  Use(v);
  RunResult r = Run("DIR");
  EXPECT_EQ(r.exitCode, 0);
  // Directories keep capitals and gain a backslash, while file names are shown in lower case. The
  // volume label counts as a file, which makes three. README.TXT's 3,000 bytes occupy two
  // clusters, hence 4,096 allocated, and the empty file adds nothing.
  std::string expected = Header("\\") + Line("d.....", kStamp, "", "DIAGS\\") +
                         Line("....v.", " ", "", "FIXTURE") + Line(".....a", kStamp, "3,000", "readme.txt") +
                         Line(".....a", kStamp, "0", "empty.dat") +
                         Trailer("3 File(s)", "3,000", "4,096", "1 Dir(s) ", FreeText(v, 4), TotalText(v));
  EXPECT_EQ(r.out, expected);
}

TEST_F(DirTest, NewSubdirectoryShowsItsDotEntriesAndNoFiles) {
  Fat16Volume v = Sample();
  // The new directory takes one cluster of its own, so five are in use. Its "." and ".." are
  // counted as directories.
  v.AddDirectory("\\NEW");
  Use(v);
  RunResult r = Run("DIR \\NEW");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Header("\\NEW") + Line("d.....", kStamp, "", ".\\") + Line("d.....", kStamp, "", "..\\") +
                       Trailer("0 File(s)", "0", "0", "2 Dir(s) ", FreeText(v, 5), TotalText(v)));
}

TEST_F(DirTest, PatternsStampsAndFailures) {
  Fat16Volume v = Sample();
  // The date word 0x3544 is 26 years after 1980, month 10, day 4. The time word holds seconds in
  // units of two, so 21 is shown as 42. At 2,049 bytes the file is one byte over a cluster and
  // takes two, so with A.TXT the allocation is 6,144, and the volume has seven clusters in use
  // once C.EXE is added.
  v.AddFile("\\DIAGS\\B.TXT", std::string(2049, 'b'), 0x21, 0x3544, (10 << 11) | (15 << 5) | 21);
  v.AddFile("\\DIAGS\\C.EXE", "c", 0x27);
  Use(v);
  // The number in the message tells why the search failed, while the exit code is 726 both times:
  // 751 means that nothing matched in an existing directory, 718 that the path itself was not
  // found.
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"DIR \\DIAGS\\*.TXT", 0,
       Header("\\DIAGS") + Line(".....a", kStamp, "7", "a.txt") + Line(".r...a", "10/04/2006 10:15:42", "2,049", "b.txt") +
           Trailer("2 File(s)", "2,056", "6,144", "0 Dir(s) ", FreeText(v, 7), TotalText(v))},
      {"dir sys:diags\\c.*", 0,
       Header("\\DIAGS") + Line(".rhs.a", kStamp, "1", "c.exe") +
           Trailer("1 File(s)", "1", "2,048", "0 Dir(s) ", FreeText(v, 7), TotalText(v))},
      {"DIR \\DIAGS\\*.BAK", Seen(726), "[DIR] Unable To Locate Directory/File[Error: 751]: \\DIAGS\\*.BAK\n"},
      {"DIR \\NONE\\*.*", Seen(726), "[DIR] Unable To Locate Directory/File[Error: 718]: \\NONE\\*.*\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
}

TEST_F(DirTest, EmptyRootCannotStartItsListing) {
  Fat16Geometry g;
  g.label = "";
  // Nothing is added to this volume, so the first search in the root finds no entry. DIR then
  // fails as it does for an unmatched pattern and prints no totals.
  Use(Fat16Volume(g));
  RunResult r = Run("DIR");
  EXPECT_EQ(r.exitCode, Seen(726));
  EXPECT_EQ(r.out, "[DIR] Unable To Locate Directory/File[Error: 751]: \\\n");
}

TEST_F(DirTest, RecycleBinIsSkippedAndLongNamePiecesAreListed) {
  Fat16Volume v;
  v.AddDirectory("\\RECYCLED");
  v.AddFile("\\A.TXT", "a");
  std::array<uint8_t, 32> piece{};
  // A long-name piece keeps its sequence byte first and then two-byte characters, so every second
  // byte is zero and is shown as a question mark. The dot is put in after the eighth byte, as in a
  // short name.
  const uint8_t bytes[11] = {0x41, 'l', 0, 'o', 0, 'n', 0, 'g', 0, 'e', 0};
  std::copy(bytes, bytes + 11, piece.begin());
  // 0x0F sets read-only, hidden, system and volume label together, which marks a long-name piece
  // and is listed as ".rhsv.".
  piece[11] = 0x0F;
  // Slots 0 to 2 hold the label, RECYCLED and A.TXT, so the piece goes in slot 3. The total of
  // three files is the label, A.TXT and the piece; the skipped directory is not listed.
  v.SetRawEntry("\\", 3, piece);
  Use(v);
  RunResult r = Run("DIR");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("RECYCLED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Line(".rhsv.", " ", "", "Al?o?n?g.?e?")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 File(s)"), std::string::npos) << r.out;
}

// A long name written by another tool: its pieces are entries the listing returns. They are
// listed, never rewritten by ATTRIB or TOUCH, and DEL passes over them and deletes them with
// the entry they name.
TEST_F(DirTest, LongNamesFromOtherToolsAreListedButNeverRewritten) {
  Fat16Volume v;
  v.AddDirectory("\\LFN");
  Use(v);
  ASSERT_EQ(McopyIn(image(), kFirstSector, "\\LFN\\LongFileName.txt", "hello\n").exitCode, 0);
  RunResult dir = Run("DIR \\LFN");
  EXPECT_EQ(dir.exitCode, 0);
  // The tool stamps the file with its own time, so the first nine characters, letters and gaps,
  // are dropped and only size and name are compared.
  EXPECT_NE(dir.out.find(Line(".....a", "", "6", "longfi~1.txt").substr(9)), std::string::npos) << dir.out;
  // A piece holds 13 characters and LongFileName.txt has 16, so there are two. With the short
  // entry they make the three files counted below.
  EXPECT_EQ(Count(dir.out, "\n.rhsv.  "), 2u) << dir.out;
  // The pieces count as entries, but their name bytes are no size.
  EXPECT_NE(dir.out.find("3 File(s)                6 (2,048) bytes"), std::string::npos) << dir.out;

  for (const char* line : {"ATTRIB \\LFN\\*.* +r", "TOUCH \\LFN\\*.*"}) {
    RunResult r = Run(line);
    EXPECT_EQ(r.exitCode, 0) << line << r.out;
    ExpectFsckClean();
    // The long name is still shown only if its pieces survive intact beside the short entry, so
    // this catches a changed attribute or date byte in them.
    EXPECT_NE(Mdir(image(), kFirstSector, "\\LFN").output.find("LongFileName.txt"), std::string::npos) << line;
  }
  // Archive plus the read-only bit set by ATTRIB. TOUCH left it alone, and the DEL below removes
  // the file in spite of it.
  EXPECT_EQ(Entry("\\LFN", "LONGFI~1.TXT")[11], 0x21);

  // DEL passes over the pieces and takes the long name with its file: nothing is left that
  // fsck.fat would call orphaned.
  RunResult del = Run("DEL \\LFN\\*.* -y");
  EXPECT_EQ(del.exitCode, 0) << del.out;
  EXPECT_EQ(del.out, "");
  EXPECT_FALSE(ExistsOnPartition("\\LFN\\LONGFI~1.TXT"));
  ExpectFsckClean();  // no orphaned long-name pieces
}

TEST_F(DirTest, PagingWithoutATerminalListsEverythingAndVerboseShowsChains) {
  Fat16Volume v;
  for (int i = 0; i < 30; ++i) v.AddFile("\\F" + std::to_string(i) + ".TXT", "x");
  Use(v);
  RunResult plain = Run("DIR");
  RunResult paged = Run("DIR -P");
  EXPECT_EQ(paged.exitCode, 0);
  EXPECT_EQ(paged.out, plain.out);

  RunResult verbose = Run("DIR \\F1.TXT -VERBOSE");
  EXPECT_EQ(verbose.exitCode, 0);
  // F0 takes cluster 2 and F1 cluster 3, so the chain printed after the entry is that one cluster
  // followed by the end mark.
  EXPECT_NE(verbose.out.find(Line(".....a", kStamp, "1", "f1.txt") + "0003  {END[FFFF]}\n"), std::string::npos)
      << verbose.out;
}

// DIR writes its listing in large pieces; a stop in the middle of it must still show what was
// listed and the reason, as line-by-line output would.
TEST_F(DirTest, AStopInTheMiddleOfAListingShowsWhatCameBeforeIt) {
  Fat16Volume v;
  uint16_t sub = v.AddDirectory("\\SUB");
  // Sixty-two files and the two dot entries make 64 entries of 32 bytes, exactly 2,048. With one
  // slot free, the listing would meet the end of the directory there and never follow the damaged
  // link.
  for (int i = 0; i < 62; ++i) v.AddFile("\\SUB\\F" + std::to_string(i) + ".TXT", "x");  // its cluster is full
  v.SetFatEntry(sub, 0);  // and links to cluster 0
  Use(v);
  RunResult r = Run("DIR \\SUB");
  EXPECT_EQ(r.exitCode, Seen(763));
  EXPECT_NE(r.out.find("Directory For Drive: SYS:\\SUB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("..\\"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR - Cluster 0, Invalid Cluster Requested.\n"), std::string::npos) << r.out;
}

// ---- CD ----------------------------------------------------------------------------

TEST_F(DirTest, CdShowsAndChangesTheCurrentDirectory) {
  Fat16Volume v = Sample();
  v.AddDirectory("\\DIAGS\\BIN");
  Use(v);
  // SessionOutput picks a command's output by its position, counted from 0, so an inserted command
  // shifts all the indices below.
  RunResult r = Session("CD\nCD DIAGS\nCD\nCD sys:\\diags\\bin\nCD\nCD ..\nCD\nCD NOPE\nCD\n");
  EXPECT_EQ(SessionOutput(r.out, 0), "[CD] SYS:\\\n");
  EXPECT_EQ(SessionOutput(r.out, 1), "");
  // The directory is shown in lower case although it was typed in capitals.
  EXPECT_EQ(SessionOutput(r.out, 2), "[CD] SYS:\\diags\n");
  EXPECT_EQ(SessionOutput(r.out, 4), "[CD] SYS:\\diags\\bin\n");
  EXPECT_EQ(SessionOutput(r.out, 6), "[CD] SYS:\\diags\n");
  EXPECT_EQ(SessionOutput(r.out, 7), "[CD] Unable To Locate Directory: NOPE\n");
  // The prompt carries the current directory, and the command read after it appears on the same
  // line.
  EXPECT_NE(r.out.find("SYS:[UP,2,DE]:\\diags> CD NOPE\n"), std::string::npos) << r.out;
  // Run by itself, so that the exit code is that of the failed CD and not of a command after it.
  RunResult missing = Run("CD NOPE");
  EXPECT_EQ(missing.exitCode, Seen(766));
}

// ---- MD and RD ------------------------------------------------------------------------

class MdRdTest : public CommandTest {};

TEST_F(MdRdTest, RefusalsLeaveThePartitionAlone) {
  Fat16Volume v = Sample();
  Use(v);
  // The whole image is kept and compared once after the loop, so a refusal that had already
  // written a single byte would fail the test.
  std::vector<uint8_t> before = ReadBytes(image());
  // The code depends on what stops the command: 716 and 717 for a name already taken by a
  // directory or a file, 715 for a missing parent, 714 for a missing directory, 737 for one with
  // contents, 752 for a malformed name and 733 for a special name, character or drive. RECYCLED is
  // refused by MD even when no such directory exists, with the message for dot names.
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"MD DIAGS", Seen(716), "[MD] The Specified Directory Already Exists: DIAGS\n"},
      {"MKDIR \\diags", Seen(716), "[MKDIR] The Specified Directory Already Exists: DIAGS\n"},
      {"MD README.TXT", Seen(717), "[MD] A File By That Name Already Exists: README.TXT\n"},
      {"MD .", Seen(733), "[MD] Unable To Create Special Directory: . or ..\n"},
      {"MD \\DIAGS\\..", Seen(733), "[MD] Unable To Create Special Directory: . or ..\n"},
      {"MD RECYCLED", Seen(733), "[MD] Unable To Create Special Directory: . or ..\n"},
      {"MD A*B", Seen(752), "[MD] Invalid Filename: A*B\n"},
      {"MD A+B", Seen(733), "[MD] Unexpected Character '+' Encountered: A+B\n"},
      {"MD X:Y", Seen(733), "[MD] Invalid Drive Reference: X:Y\n"},
      {"MD \\NOPE\\SUB", Seen(715), "[MD] Unable To Locate Parent Directory: \\NOPE\\\n"},
      {"MD \\DIAGS\\", Seen(752), "[MD] Invalid Filename: \\DIAGS\\\n"},
      {"MD A.B.C", Seen(752), "[MD] Invalid Filename: A.B.C\n"},
      {"RD \\NOPE\\SUB", Seen(715), "[RD] Unable To Locate Parent Directory: \\NOPE\\\n"},
      {"RD SUB", Seen(714), "[RD] Unable To Locate Sub-directory: SUB\n"},
      {"RMDIR README.TXT", Seen(714), "[RMDIR] Unable To Locate Sub-directory: README.TXT\n"},
      {"RD DIAGS", Seen(737), "[RD] Directory Not Empty: DIAGS\n"},
      {"RD \\DIAGS\\..", Seen(733), "[RD] Unable To Remove Special Directory: . or ..\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  EXPECT_EQ(ReadBytes(image()), before);
}

TEST_F(MdRdTest, NewDirectoriesHoldDotEntriesPointingAtThemselvesAndTheirParent) {
  Fat16Volume v = Sample();
  Use(v);
  // The order matters: DEEPER can be made only once SUB exists. The last line also shows that a
  // drive prefix, a relative path and lower case are accepted.
  for (const char* line : {"MD \\TOP", "MD \\DIAGS\\SUB", "MKDIR sys:diags\\sub\\deeper"}) {
    RunResult r = Run(line);
    EXPECT_EQ(r.exitCode, 0) << line;
    EXPECT_EQ(r.out, "") << line;
    ExpectFsckClean();
  }
  Fat16Volume d = OnDisk();
  // Bytes 26 and 27 of an entry hold the first cluster, low byte first.
  auto cluster_of = [&](const std::string& dir, const std::string& name) {
    return Load16(Entry(dir, name), 26);
  };
  uint16_t diags = cluster_of("\\", "DIAGS");
  uint16_t top = cluster_of("\\", "TOP");
  uint16_t sub = cluster_of("\\DIAGS", "SUB");
  uint16_t deeper = cluster_of("\\DIAGS\\SUB", "DEEPER");
  // Slots 0 and 1 of each new directory: "." (itself) and ".." (its parent, 0 for the root).
  auto dot = [&](const std::string& dir, size_t slot, const char* name, uint16_t cluster) {
    size_t at = d.DirEntryOffset(dir, slot);
    EXPECT_EQ(std::string(d.bytes().begin() + at, d.bytes().begin() + at + 11), name) << dir;
    // 0x10 is the directory attribute. The size checked two lines down stays 0, because a
    // directory's length is known only from its chain.
    EXPECT_EQ(d.bytes()[at + 11], 0x10) << dir;
    EXPECT_EQ(Load16(d.bytes(), at + 26), cluster) << dir;
    EXPECT_EQ(Load32(d.bytes(), at + 28), 0u) << dir;
  };
  dot("\\TOP", 0, ".          ", top);
  dot("\\TOP", 1, "..         ", 0);
  dot("\\DIAGS\\SUB", 0, ".          ", sub);
  dot("\\DIAGS\\SUB", 1, "..         ", diags);
  dot("\\DIAGS\\SUB\\DEEPER", 0, ".          ", deeper);
  dot("\\DIAGS\\SUB\\DEEPER", 1, "..         ", sub);
  EXPECT_EQ(d.FatEntry(top), 0xFFFF);
  // The second copy of the allocation table must agree with the first: both end the chain after
  // one cluster.
  EXPECT_EQ(d.FatEntry(top, 1), 0xFFFF);
  // The rest of the cluster is zero: no stale entries follow "." and "..".
  size_t at = d.ClusterOffset(deeper);
  // Starts at 64, just after the two 32-byte dot entries.
  for (size_t i = 64; i < d.BytesPerCluster(); ++i) ASSERT_EQ(d.bytes()[at + i], 0) << i;
  EXPECT_EQ(MdirBare("\\DIAGS\\SUB"), "::/DIAGS/SUB/DEEPER/\n");
  EXPECT_NE(MdirBare("\\"), "");
}

TEST_F(MdRdTest, FullSubdirectoryGrowsAndAFullVolumeFailsUntouched) {
  Fat16Geometry g;
  g.sectorsPerCluster = 1;  // one-sector clusters: a subdirectory cluster holds 16 entries
  Fat16Volume v(g);
  v.AddDirectory("\\FULL");
  // Empty files use directory slots but no clusters. With all 16 slots taken, MD needs two
  // clusters: one to lengthen \FULL and one for MORE itself.
  for (int i = 0; i < 14; ++i) v.AddFile("\\FULL\\F" + std::to_string(i), "");  // 16 slots with . and ..
  Use(v);
  RunResult grow = Run("MD \\FULL\\MORE");
  EXPECT_EQ(grow.exitCode, 0) << grow.out;
  ExpectFsckClean();
  EXPECT_NE(MdirBare("\\FULL").find("::/FULL/MORE/\n"), std::string::npos);

  // Take every free cluster: MD must fail before changing anything.
  Fat16Volume full = OnDisk();
  for (uint32_t c = 2; c < full.ClusterLimit(); ++c) {
    if (full.FatEntry(c) == 0) full.SetFatEntry(c, 0xFFF7);  // bad clusters: allocated to no file
  }
  Use(full);
  std::vector<uint8_t> before = ReadBytes(image());
  // The root has a free slot for the entry, so the missing cluster is the only reason to fail. The
  // image comparison shows that no entry was written before the allocation was tried.
  RunResult r = Run("MD \\NEW");
  EXPECT_EQ(r.exitCode, Seen(731));
  EXPECT_EQ(r.out, "[MD] Unable To Allocate A Cluster For The New Directory: NEW\n");
  EXPECT_EQ(ReadBytes(image()), before);
}

TEST_F(MdRdTest, RdFreesTheChainAndMarksTheEntryOnceTheDirectoryIsEmpty) {
  Fat16Volume v = Sample();
  Use(v);
  // Read before RD, because the cluster number is needed afterwards to see that the chain was
  // freed.
  uint16_t diags = Load16(Entry("\\", "DIAGS"), 26);
  RunResult full = Run("RD \\DIAGS");
  EXPECT_EQ(full.exitCode, Seen(737));
  EXPECT_EQ(full.out, "[RD] Directory Not Empty: DIAGS\n");
  RunResult del = Run("DEL \\DIAGS\\A.TXT");
  EXPECT_EQ(del.exitCode, 0);
  RunResult rd = Run("RD \\DIAGS");
  EXPECT_EQ(rd.exitCode, 0) << rd.out;
  EXPECT_EQ(rd.out, "");
  ExpectFsckClean();
  EXPECT_FALSE(ExistsOnPartition("\\DIAGS"));
  Fat16Volume d = OnDisk();
  EXPECT_EQ(d.FatEntry(diags), 0);
  // The second copy of the table must be cleared as well.
  EXPECT_EQ(d.FatEntry(diags, 1), 0);
  // Slot 0 is the label and slot 1 was DIAGS. 0xE5 in the first byte marks a deleted entry.
  EXPECT_EQ(d.bytes()[d.DirEntryOffset("\\", 1)], 0xE5);
}

TEST_F(MdRdTest, SpecialDirectoriesAreRefused) {
  Fat16Volume v = Sample();
  v.AddDirectory("\\RECYCLED");
  Use(v);
  RunResult bin = Run("RD RECYCLED");
  EXPECT_EQ(bin.exitCode, Seen(733));
  EXPECT_EQ(bin.out, "[RD] Unable To Remove Special Directory: RECYCLED\n");
  // The shell's own current directory: removing it would leave the shell inside freed clusters.
  RunResult here = Session("MD \\EMPTY\nCD \\EMPTY\nRD \\EMPTY\nRD ..\n");
  EXPECT_EQ(SessionOutput(here.out, 2), "[RD] Unable To Remove The Current Directory: EMPTY\n");
  EXPECT_EQ(SessionOutput(here.out, 3), "[RD] Unable To Remove Special Directory: . or ..\n");
  EXPECT_TRUE(ExistsOnPartition("\\EMPTY"));
  ExpectFsckClean();
}

// ---- REN -------------------------------------------------------------------------------

class RenTest : public CommandTest {};

TEST_F(RenTest, RefusalsLeaveThePartitionAlone) {
  // B.TXT and OTHER are added only as names to collide with, one a file and one a directory.
  Fat16Volume v = Sample();
  v.AddFile("\\B.TXT", "b");
  v.AddDirectory("\\OTHER");
  Use(v);
  std::vector<uint8_t> before = ReadBytes(image());
  // A special or malformed name is judged by its side: ".." as the new name is an invalid filename
  // (752), while ".." as the source is a special directory (733). A missing path gives 718, a
  // missing file in a good path 719.
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"REN README.TXT B.TXT", Seen(717), "[REN] A File By That Name Already Exists\n"},
      {"RENAME README.TXT other", Seen(716), "[RENAME] A Directory By That Name Already Exists: \\other\n"},
      {"REN \\DIAGS\\A.TXT ..", Seen(752), "[REN] Invalid Filename: ..\n"},
      {"REN README.TXT *.BAK", Seen(752), "[REN] Invalid Filename: *.BAK\n"},
      {"REN README.TXT A+B.TXT", Seen(733), "[REN] Unexpected Character '+' Encountered: A+B.TXT\n"},
      {"REN \\NOPE\\A.TXT B.TXT", Seen(718), "[REN] Directory/Path Not Found: \\NOPE\n"},
      {"REN MISSING.TXT C.TXT", Seen(719), "[REN] Unable To Locate Source File: MISSING.TXT\n"},
      {"REN \\DIAGS\\.. X", Seen(733), "[REN] Unable To Rename Special Directory: . or ..\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  EXPECT_EQ(ReadBytes(image()), before);
}

TEST_F(RenTest, RenamesFilesAndDirectoriesInPlace) {
  Fat16Volume v = Sample();
  v.AddDirectory("\\OTHER");
  Use(v);
  std::vector<uint8_t> old_entry = Entry("\\DIAGS", "A.TXT");
  // The folder in the new name does not move the file: it stays in \DIAGS as B.TXT, and \OTHER is
  // still empty at the end.
  RunResult r = Run("REN \\DIAGS\\A.TXT \\OTHER\\b.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  ExpectFsckClean();
  std::vector<uint8_t> new_entry = Entry("\\DIAGS", "B.TXT");
  // Only the 11 name bytes may change. From offset 11 on, attributes, stamps, first cluster and
  // size must be the same.
  EXPECT_TRUE(std::equal(old_entry.begin() + 11, old_entry.end(), new_entry.begin() + 11));
  EXPECT_EQ(Mcopy("\\DIAGS\\B.TXT"), "hello\r\n");
  EXPECT_EQ(MdirBare("\\OTHER"), "");

  // The file inside is still readable under the new path, since the directory keeps its cluster.
  RunResult dir = Run("RENAME DIAGS TOOLS");
  EXPECT_EQ(dir.exitCode, 0) << dir.out;
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\TOOLS\\B.TXT"), "hello\r\n");
}

// ---- DEL -------------------------------------------------------------------------------

class DelTest : public CommandTest {};

TEST_F(DelTest, StarDotStarAsksAndNoLeavesEverything) {
  Fat16Volume v = Sample();
  Use(v);
  std::vector<uint8_t> before = ReadBytes(image());
  // The question comes for any path ending in *.*, with either kind of slash, and the abort
  // message repeats the command word that was typed, DEL or DELETE.
  for (const char* line : {"DEL *.*", "DELETE \\DIAGS\\*.*", "DEL sys:diags/*.*", "DEL *.* -N"}) {
    RunResult r = Run(line, "n");
    EXPECT_EQ(r.exitCode, Seen(753)) << line;
    EXPECT_EQ(r.out, "Delete *.*, Are You Sure [N/y]? N\n[" + Words(line)[0] + "]  *User Abort*\n") << line;
  }
  // A key that is neither y nor n counts as No.
  RunResult other_key = Run("DEL *.*", "x");
  EXPECT_EQ(other_key.exitCode, Seen(753));
  EXPECT_EQ(ReadBytes(image()), before);
}

TEST_F(DelTest, StarDotStarWithYesOrAnswerDeletesFilesButNoDirectories) {
  Fat16Volume v = Sample();
  // 0x27 makes this a read-only, hidden, system file. Its 5,000 bytes take three clusters.
  v.AddFile("\\HIDDEN.SYS", std::string(5000, 'h'), 0x27);
  Use(v);
  // With -y there is no question, so the output is empty; without it the question and the answer
  // are printed, as in the second half of this test.
  RunResult r = Run("DEL *.* -y");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  ExpectFsckClean();
  EXPECT_EQ(MdirBare("\\"), "::/DIAGS/\n");
  EXPECT_EQ(Mcopy("\\DIAGS\\A.TXT"), "hello\r\n");
  Fat16Volume d = OnDisk();
  EXPECT_EQ(d.FatEntry(4), 0);  // README.TXT's clusters are free again

  RunResult yes = Run("DEL \\DIAGS\\*.*", "y");
  EXPECT_EQ(yes.exitCode, 0);
  EXPECT_EQ(yes.out, "Delete *.*, Are You Sure [N/y]? Y\n");
  ExpectFsckClean();
  EXPECT_EQ(MdirBare("\\DIAGS"), "");
}

TEST_F(DelTest, PatternsAndFailures) {
  Fat16Volume v = Sample();
  v.AddFile("\\DIAGS\\B.TXT", "b");
  v.AddFile("\\DIAGS\\C.EXE", "c");
  Use(v);
  // The cases share one image and run in order. The first removes A.TXT and B.TXT, so the same
  // line then finds nothing. "*." matches no file in the root, where DIAGS is a directory and both
  // files have extensions.
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"DEL \\DIAGS\\*.TXT", 0, ""},
      {"DEL \\DIAGS\\*.TXT", Seen(726), "[DEL] Unable To Locate File[Error: 751]: \\DIAGS\\*.TXT\n"},
      {"DEL \\NOPE\\X.TXT", Seen(726), "[DEL] Unable To Locate File[Error: 718]: \\NOPE\\X.TXT\n"},
      {"DEL *.", Seen(726), "[DEL] Unable To Locate File[Error: 751]: *.\n"},
      {"DELETE diags\\c.exe", 0, ""},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    ExpectFsckClean();
  }
  EXPECT_EQ(MdirBare("\\DIAGS"), "");
  EXPECT_EQ(MdirBare("\\"), "::/DIAGS/\n::/README.TXT\n::/EMPTY.DAT\n");
}

TEST_F(DelTest, ADirectoryNameDeletesItsFilesAndKeepsIt) {
  Fat16Volume v = Sample();
  v.AddDirectory("\\DIAGS\\SUB");
  v.AddFile("\\DIAGS\\B.TXT", "b");
  Use(v);
  // No question is asked for a plain directory name, although its files all go. SUB survives
  // because DEL does not remove directories.
  RunResult r = Run("DEL \\DIAGS");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  ExpectFsckClean();
  EXPECT_EQ(MdirBare("\\DIAGS"), "::/DIAGS/SUB/\n");
}

// ---- ATTRIB ------------------------------------------------------------------------------

class AttribTest : public CommandTest {};

TEST_F(AttribTest, StringsChangeTheByteOnlyWhenWholeAndValid) {
  Fat16Volume v = Sample();
  v.AddFile("\\X.TXT", "x", 0x26);  // archive, hidden, system
  Use(v);
  // Each case starts from the byte the one before it left. The bits are 1 read-only, 2 hidden, 4
  // system and 0x20 archive: from 0x27, -hs+r clears 6 and gives 0x21. "-a+h-x" fails on its last
  // letter, so the parts before it must not be applied. Attribute letters must be lower case,
  // while file names may be either. A lone + is valid and changes nothing.
  struct Case {
    std::string line;
    int code;
    std::string out;
    uint8_t attributes;  // of X.TXT afterwards
  } cases[] = {
      {"ATTRIB X.TXT +r", 0, "", 0x27},
      {"ATTRIB X.TXT +R", Seen(727), "[ATTRIB] Illegal Attribute: +/-R\n", 0x27},
      {"ATTRIB X.TXT r", Seen(727), "[ATTRIB] Invalid Attribute String. Must Start +/-.\n", 0x27},
      {"ATTRIB X.TXT -hs+r", 0, "", 0x21},
      {"ATTRIB X.TXT -a+h-x", Seen(727), "[ATTRIB] Illegal Attribute: +/-X\n", 0x21},
      {"ATTRIB x.txt -ar+s", 0, "", 0x04},
      {"ATTRIB X.TXT +", 0, "", 0x04},
      {"ATTRIB MISSING.TXT +r", Seen(726), "[ATTRIB] Unable To Locate File: MISSING.TXT\n", 0x04},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(Entry("\\", "X.TXT")[11], c.attributes) << c.line;
    ExpectFsckClean();
  }
  ToolResult mattrib = RunTool({"mattrib", "-i", MtoolsImage(image(), kFirstSector), "::/X.TXT"});
  // A tool other than the shell confirms the final 0x04: system only.
  EXPECT_EQ(mattrib.output, "     S       ::/X.TXT\n");
}

TEST_F(AttribTest, WithoutAStringListsFilesAndWithOneChangesEveryMatch) {
  Fat16Volume v = Sample();
  v.AddFile("\\DIAGS\\B.TXT", "b", 0x03);
  Use(v);
  RunResult list = Run("ATTRIB \\DIAGS\\*.*");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, ".....a  a.txt         \n.rh...  b.txt         \n");
  // A bare directory name stands for its contents, as with DEL.
  RunResult dirs_only = Run("ATTRIB \\DIAGS");
  EXPECT_EQ(dirs_only.out, ".....a  a.txt         \n.rh...  b.txt         \n");
  RunResult change = Run("ATTRIB \\DIAGS\\*.TXT +s-h");
  EXPECT_EQ(change.exitCode, 0);
  // +s-h turns A.TXT's 0x20 into 0x24 and B.TXT's 0x03 into 0x05.
  EXPECT_EQ(Entry("\\DIAGS", "A.TXT")[11], 0x24);
  EXPECT_EQ(Entry("\\DIAGS", "B.TXT")[11], 0x05);
  EXPECT_EQ(Entry("\\", "DIAGS")[11], 0x10);
  ExpectFsckClean();
  // The pattern matches only a directory, which ATTRIB does not change, so it reports that no file
  // was found.
  RunResult only_dirs = Run("ATTRIB DIAGS.* +r");
  EXPECT_EQ(only_dirs.exitCode, Seen(726));
  EXPECT_EQ(only_dirs.out, "[ATTRIB] Unable To Locate File: DIAGS.*\n");
}

// ---- TOUCH --------------------------------------------------------------------------------

class TouchTest : public CommandTest {};

// Packs the local date as a directory entry stores it: years since 1980 from bit 9, month from bit
// 5, day in the low five bits. tm_year counts from 1900 and tm_mon from 0, hence the - 80 and + 1.
// 4 October 2006 gives 26, 10 and 4, which is 0x3544.
uint16_t TodayWord() {
  time_t now = time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

TEST_F(TouchTest, StampsExistingFilesAndCreatesOnlyWithTheSwitch) {
  Fat16Volume v = Sample();
  v.AddFile("\\DIAGS\\B.TXT", "bb");
  Use(v);
  // Without the switch TOUCH creates nothing and reports why the search failed, 751 or 718.
  // Directories do not count as matches. With -C the name must be one that a new file can have, so
  // a wildcard is refused with 752.
  struct Case {
    std::string line;
    int code;
    std::string out;
  } cases[] = {
      {"TOUCH NEW.TXT", Seen(726), "[TOUCH] Unable To Locate File[Error: 751]: NEW.TXT\n"},
      {"TOUCH \\NOPE\\NEW.TXT", Seen(726), "[TOUCH] Unable To Locate File[Error: 718]: \\NOPE\\NEW.TXT\n"},
      {"TOUCH DIAGS.*", Seen(726), "[TOUCH] Unable To Locate File[Error: 751]: DIAGS.*\n"},
      {"TOUCH N*.TXT -C", Seen(752), "[TOUCH] Invalid Filename: N*.TXT\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.line);
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  EXPECT_FALSE(ExistsOnPartition("\\NEW.TXT"));

  RunResult stamp = Run("TOUCH \\DIAGS\\*.TXT");
  EXPECT_EQ(stamp.exitCode, 0) << stamp.out;
  EXPECT_EQ(stamp.out, "");
  ExpectFsckClean();
  // Offset 24 is the date of last writing. README.TXT, outside the pattern, must keep the
  // fixture's date.
  for (const char* name : {"A.TXT", "B.TXT"}) EXPECT_EQ(Load16(Entry("\\DIAGS", name), 24), TodayWord());
  EXPECT_EQ(Load16(Entry("\\", "README.TXT"), 24), kDefaultDate);
  // Stamping alone leaves the two bytes of data in place, in contrast to -Create at the end of
  // this test.
  EXPECT_EQ(Mcopy("\\DIAGS\\B.TXT"), "bb");

  RunResult create = Run("TOUCH NEW.TXT -c");
  EXPECT_EQ(create.exitCode, 0) << create.out;
  EXPECT_EQ(create.out, "");
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\NEW.TXT"), "");
  EXPECT_EQ(Load16(Entry("\\", "NEW.TXT"), 24), TodayWord());
  // Creating goes through a temporary file in the working folder, which must be gone afterwards.
  EXPECT_FALSE(FileExists(Work("TOUCH.TMP")));

  // With the switch an existing file is replaced by an empty one.
  RunResult replace = Run("TOUCH \\DIAGS\\B.TXT -Create");
  EXPECT_EQ(replace.exitCode, 0) << replace.out;
  ExpectFsckClean();
  EXPECT_EQ(Mcopy("\\DIAGS\\B.TXT"), "");
}

}  // namespace
}  // namespace fixture
