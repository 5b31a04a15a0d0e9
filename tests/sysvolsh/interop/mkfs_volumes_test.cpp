// Volumes made by mkfs.fat with every cluster size from 512 bytes to 32 KiB, with and
// without a label, filled by mmd and mcopy with long names, deleted entries, a directory of
// several clusters and files that end exactly at cluster boundaries: the shell lists,
// types and copies out what the peer tools wrote, and what the shell writes the peers read
// back identically, with fsck.fat finding nothing wrong.
#include <map>
#include <string>
#include <vector>

#include "sysvolsh/interop/interop_fixture.h"

namespace fixture {
namespace {

// Each run builds a fresh disk image in SetUp with mkfs.fat, mmd, mcopy and mdel, then starts the
// shell on it and compares both views of the volume. Reading tests take what mdir and mcopy report
// as the truth; the writing test goes the other way and lets the peers read what the shell left,
// with fsck.fat last. The parameter sets the cluster size, from which file sizes and the partition
// size follow. PeerWrite records the bytes it hands to mcopy in contents_, so results can also be
// checked against the source.
struct Layout {
  uint8_t sectors_per_cluster;
  bool label;
};

// GoogleTest wants letters and digits in a parameter name and no name twice, so size and label are
// joined without a separator: 8 sectors with a label give "4096BLabelled".
std::string LayoutName(const ::testing::TestParamInfo<Layout>& info) {
  return std::to_string(info.param.sectors_per_cluster * 512) + "B" + (info.param.label ? "Labelled" : "NoLabel");
}

// The i / 251 term keeps blocks from repeating, because i * 31 alone starts again every 256 bytes.
// With seed 1, byte 0 is 97 and byte 512 is 99, so swapped or doubled clusters show up in a
// comparison.
std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 97 + i / 251) % 256);
  return data;
}

// The directories the peers make, by their DOS path and the short name the shell uses.
const char* const kPeerDirs[] = {"\\", "\\DIAGS", "\\DIAGS\\SUB", "\\DIAGS\\MANY", "\\LONGDI~1"};

class MkfsVolumeTest : public ::testing::TestWithParam<Layout> {
 protected:
  // The order of the steps shapes the directories: the files to be deleted are written among the
  // others and removed at the very end.
  void SetUp() override {
    const Layout layout = GetParam();
    bpc_ = layout.sectors_per_cluster * 512u;
    // Scaling with the cluster size keeps the count a little above 4300 clusters at the large
    // sizes and near 5000 at 512 bytes, over the 4085 that FAT16 needs.
    sectors_ = 4300u * layout.sectors_per_cluster + 800;
    std::vector<std::string> args = {"-s", std::to_string(layout.sectors_per_cluster), "-i", "1234abcd"};
    if (layout.label) args.insert(args.end(), {"-n", "PEERVOL"});
    ASSERT_NO_FATAL_FAILURE(MakeMkfsDisk(image(), sectors_, args));

    // Deleted entries first, so that their slots lie among the live ones.
    PeerWrite("\\", {{"GONE1.TXT", "soon gone"}, {"GONE2.BIN", Bytes(bpc_ + 5, 1)}});
    // Parents come before their children, since mmd makes each directory inside one that must
    // already exist.
    for (const char* dir : {"\\DIAGS", "\\DIAGS\\SUB", "\\DIAGS\\MANY", "\\Long Directory Name"}) {
      ToolResult r = Mmd(image(), kInteropFirstSector, dir);
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // The sizes sit around the cluster boundary. With 512-byte clusters UNDER.BIN has 511 bytes,
    // EXACT.BIN 512, OVER.BIN 513 and EXACT3.BIN 1536; an empty file owns no cluster at all.
    PeerWrite("\\", {{"EMPTY.TXT", ""},
                     {"README.TXT", "line one\r\nline two\r\n\r\nlast line\r\n"},
                     {"EXACT.BIN", Bytes(bpc_, 2)},
                     {"EXACT3.BIN", Bytes(3 * bpc_, 3)},
                     {"UNDER.BIN", Bytes(bpc_ - 1, 4)},
                     {"OVER.BIN", Bytes(bpc_ + 1, 5)},
                     {"A long file name.txt", "reached by its short alias\r\n"}});
    PeerWrite("\\DIAGS", {{"TOOL.EXE", Bytes(3 * bpc_ + 700, 6)}, {"GONE3.TXT", "x"}, {"VORNDIAG.INI", "[Version]\r\n"}});
    PeerWrite("\\DIAGS\\SUB", {{"DEEP.DAT", Bytes(1000, 7)}});
    std::vector<std::pair<std::string, std::string>> many;
    // Forty entries with "." and ".." take 42 * 32 = 1344 bytes, so this directory spans three
    // clusters at 512 bytes, two at 1 KiB and one from 2 KiB up. File sizes run from 0 to 39 * 37
    // = 1443 bytes.
    for (int i = 0; i < 40; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", Bytes(static_cast<size_t>(i) * 37, i)});
    PeerWrite("\\DIAGS\\MANY", many);
    PeerWrite("\\Long Directory Name", {{"Inside a long one.txt", "deep\r\n"}});
    // Deleting after the last write keeps the freed slots from being taken again by a later mcopy.
    // contents_ still holds these three, so it is no list of what is on the volume.
    for (const char* gone : {"::/GONE1.TXT", "::/GONE2.BIN", "::/DIAGS/GONE3.TXT"}) {
      ToolResult r = RunTool({"mdel", "-i", MtoolsImage(image(), kInteropFirstSector), gone});
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
  }

  // mcopy of several new files into one directory in one call.
  void PeerWrite(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir staging;
    std::vector<std::string> argv = {"mcopy", "-i", MtoolsImage(image(), kInteropFirstSector)};
    for (const auto& [name, data] : files) {
      WriteFile(staging.File(name), data);
      argv.push_back(staging.File(name));
      // The root already ends in a backslash, so adding another would give a key that no lookup by
      // path finds.
      std::string path = dir == "\\" ? "\\" + name : dir + "\\" + name;
      contents_[path] = data;
    }
    std::string target = dir;
    std::replace(target.begin(), target.end(), '\\', '/');
    // "\DIAGS\SUB" becomes "::/DIAGS/SUB/" and the root stays "::/". The closing slash tells mcopy
    // that the target is a directory.
    argv.push_back("::" + target + (target == "/" ? "" : "/"));
    ToolResult r = RunTool(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // fsck.fat ends with 0 when it finds no errors; its report is printed otherwise.
  void ExpectFsckClean() const {
    ToolResult fsck = FsckPartition(image(), kInteropFirstSector, sectors_);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  }

  std::string image() const { return dir_.File("disk.img"); }

  TempDir dir_;
  // bpc_ is the cluster size in bytes. sectors_ is the partition length, which must be the same
  // for making the volume and for checking it.
  uint32_t bpc_ = 0, sectors_ = 0;
  std::map<std::string, std::string> contents_;  // every file the peers wrote, by long path
};

// The vectors are compared place by place, so a missing, extra or misplaced entry fails as surely
// as a wrong size.
TEST_P(MkfsVolumeTest, DirListsWhatMdirListsWithTheRightTotals) {
  InteropShell shell(image());
  for (const char* dir : kPeerDirs) {
    RunResult r = shell.Run({"DIR", dir});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<ListedEntry> listed = ShellDirEntries(r.out), peer = MdirEntries(image(), dir);
    EXPECT_EQ(listed, peer) << dir << "\n" << r.out;
    // The totals count file sizes only, not the size bytes of labels and long-name pieces.
    uint64_t bytes = 0;
    for (const ListedEntry& e : peer) bytes += e.size;
    // The space in front and the " (" behind pin the whole number: a wrong total of 51,234 cannot
    // pass for 1,234.
    EXPECT_NE(r.out.find(" " + FormatThousands64(bytes) + " ("), std::string::npos) << dir << "\n" << r.out;
  }
}

TEST_P(MkfsVolumeTest, TypeShowsTextAndHexAsMcopyReadsThem) {
  InteropShell shell(image());
  RunResult text = shell.Run({"TYPE", "\\README.TXT"});
  EXPECT_EQ(text.exitCode, 0);
  // The console shows text lines with "\n" ends; TYPE closes with one more line end.
  std::string expected = PeerCopy(image(), "\\README.TXT");
  // With every CR gone, README.TXT is expected as "line one\nline two\n\nlast line\n" plus the
  // closing line end.
  expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
  EXPECT_EQ(text.out, expected + "\n");

  // Both files go past a cluster boundary: OVER.BIN by a single byte, TOOL.EXE after three full
  // clusters, so the dump has to follow the chain and stop at the file size.
  for (const std::string path : {"\\OVER.BIN", "\\DIAGS\\TOOL.EXE"}) {
    RunResult hex = shell.Run({"TYPE", path, "-B"});
    EXPECT_EQ(hex.exitCode, 0);
    EXPECT_TRUE(SameBytes(path, PeerCopy(image(), path), HexDumpBytes(hex.out)));
  }
}

TEST_P(MkfsVolumeTest, CopySys2HdCopiesEveryFileByteForByte) {
  InteropShell shell(image());
  const std::map<std::string, std::string> local_dirs = {
      {"\\", "OUT/ROOT"}, {"\\DIAGS", "OUT/DIAGS"}, {"\\DIAGS\\SUB", "OUT/SUB"},
      {"\\DIAGS\\MANY", "OUT/MANY"}, {"\\LONGDI~1", "OUT/LONG"}};
  // Every directory gets its own local folder, so equal names from two directories could not
  // overwrite each other.
  for (const auto& [dir, local] : local_dirs) {
    shell.MakeLocalDir(local);
    std::string pattern = std::string(dir) == "\\" ? "\\*.*" : std::string(dir) + "\\*.*";
    std::string target = "C:\\" + local;
    std::replace(target.begin(), target.end(), '/', '\\');
    RunResult r = shell.Run({"COPYSYS2HD", pattern, target});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const ListedEntry& e : MdirEntries(image(), dir)) {
      // Subdirectories have their own rows in local_dirs and are copied by their own command.
      if (e.directory) continue;
      std::string path = std::string(dir) == "\\" ? "\\" + e.name : std::string(dir) + "\\" + e.name;
      // Stops before ReadFile when a file was not copied, with the shell's output as the
      // explanation.
      ASSERT_TRUE(FileExists(shell.Local(local + "/" + e.name))) << path << "\n" << r.out;
      EXPECT_TRUE(SameBytes(path, PeerCopy(image(), path), ReadFile(shell.Local(local + "/" + e.name))));
    }
  }
  // These compare with the bytes given to mcopy, not with what mcopy reads back, and tie short
  // aliases to long names: "A long file name.txt" loses its blanks and becomes ALONGF~1.TXT. at()
  // throws on a mistyped path, where [] would supply an empty string.
  EXPECT_EQ(ReadFile(shell.Local("OUT/ROOT/EXACT3.BIN")), contents_.at("\\EXACT3.BIN"));
  EXPECT_EQ(ReadFile(shell.Local("OUT/ROOT/ALONGF~1.TXT")), contents_.at("\\A long file name.txt"));
  EXPECT_EQ(ReadFile(shell.Local("OUT/LONG/INSIDE~1.TXT")), contents_.at("\\Long Directory Name\\Inside a long one.txt"));
}

TEST_P(MkfsVolumeTest, TreesTheShellWritesReadBackWithThePeers) {
  InteropShell shell(image());
  // BIG.DAT needs 391 clusters at 512 bytes, more than the 256 entries of one FAT sector, and 7
  // clusters at 32 KiB.
  std::map<std::string, std::string> sources = {
      {"EMPTY.DAT", ""}, {"ONE.DAT", "1"}, {"UNDER.DAT", Bytes(bpc_ - 1, 10)}, {"EXACT.DAT", Bytes(bpc_, 11)},
      {"OVER.DAT", Bytes(bpc_ + 1, 12)}, {"THREE.DAT", Bytes(3 * bpc_, 13)}, {"BIG.DAT", Bytes(200000, 14)}};
  shell.MakeLocalDir("SRC");
  for (const auto& [name, data] : sources) WriteFile(shell.Local("SRC/" + name), data);
  WriteFile(shell.Local("note.txt"), "appended line\n");
  // Takes three clusters where EXACT.BIN had one, so replacing that file must lengthen its chain.
  WriteFile(shell.Local("EXACT.NEW"), Bytes(2 * bpc_ + 3, 15));
  // One session runs all lines, and later ones build on earlier ones: \TREE exists before the copy
  // into it, and the peers' directories are emptied before RD, which refuses a directory that
  // still has files.
  RunResult r = shell.Session({
      "MD \\TREE", "MD \\TREE\\SUB", "MD \\TREE\\GONE", "COPYHD2SYS C:\\SRC\\*.* \\TREE",
      "COPYHD2SYS C:\\SRC\\ONE.DAT \\TREE\\SUB\\COPY.DAT", "REN \\TREE\\ONE.DAT FIRST.DAT", "DEL \\TREE\\UNDER.DAT",
      "APPENDFILE \\TREE\\SUB\\LOG.TXT C:\\note.txt", "APPENDFILE \\TREE\\SUB\\LOG.TXT C:\\note.txt",
      "TOUCH \\TREE\\SUB\\NEW.TXT -C", "RD \\TREE\\GONE",
      // Files the peers wrote: one replaced, one deleted, one renamed, a long-named one of
      // each kind deleted or renamed.
      "COPYHD2SYS C:\\EXACT.NEW \\EXACT.BIN", "DEL \\OVER.BIN", "REN \\UNDER.BIN LESS.BIN", "DEL \\ALONGF~1.TXT",
      "DEL \\LONGDI~1\\INSIDE~1.TXT", "RD \\LONGDI~1", "DEL \\DIAGS\\MANY\\*.* -Y", "RD \\DIAGS\\MANY"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // One exit code cannot tell which line failed, so the output is searched for the commands'
  // message tags too.
  for (const char* failed : {"[MD]", "[RD]", "[REN]", "[DEL]", "[APPENDFILE]", "[TOUCH]", "Error", "Unable"})
    EXPECT_EQ(r.out.find(failed), std::string::npos) << failed << "\n" << r.out;

  // Holds new files, changed ones and files no command touched, so damage to a neighbour shows. In
  // LOG.TXT the source's LF has become CR LF, and the second append stands behind an empty line.
  std::map<std::string, std::string> expected = {
      {"\\TREE\\EMPTY.DAT", ""},           {"\\TREE\\FIRST.DAT", "1"},
      {"\\TREE\\EXACT.DAT", sources["EXACT.DAT"]}, {"\\TREE\\OVER.DAT", sources["OVER.DAT"]},
      {"\\TREE\\THREE.DAT", sources["THREE.DAT"]}, {"\\TREE\\BIG.DAT", sources["BIG.DAT"]},
      {"\\TREE\\SUB\\COPY.DAT", "1"},      {"\\TREE\\SUB\\LOG.TXT", "appended line\r\n\r\nappended line\r\n"},
      {"\\TREE\\SUB\\NEW.TXT", ""},        {"\\EXACT.BIN", ReadFile(shell.Local("EXACT.NEW"))},
      {"\\LESS.BIN", contents_.at("\\UNDER.BIN")}, {"\\README.TXT", contents_.at("\\README.TXT")},
      {"\\DIAGS\\TOOL.EXE", contents_.at("\\DIAGS\\TOOL.EXE")}, {"\\DIAGS\\SUB\\DEEP.DAT", contents_.at("\\DIAGS\\SUB\\DEEP.DAT")}};
  for (const auto& [path, data] : expected) EXPECT_TRUE(SameBytes(path, data, PeerCopy(image(), path)));
  std::vector<ListedEntry> tree = MdirEntries(image(), "\\TREE");
  // The complete directory in name order: UNDER.DAT and GONE must have left no entry, and ONE.DAT
  // appears as FIRST.DAT.
  std::vector<ListedEntry> want = {{"BIG.DAT", false, 200000}, {"EMPTY.DAT", false, 0}, {"EXACT.DAT", false, bpc_},
                                   {"FIRST.DAT", false, 1},     {"OVER.DAT", false, bpc_ + 1u}, {"SUB", true, 0},
                                   {"THREE.DAT", false, 3u * bpc_}};
  EXPECT_EQ(tree, want);
  std::vector<ListedEntry> root = MdirEntries(image(), "\\");
  // The long-named ones are looked up by alias, the form in which MdirEntries returns names.
  for (const char* gone : {"OVER.BIN", "UNDER.BIN", "ALONGF~1.TXT", "LONGDI~1"})
    EXPECT_TRUE(std::none_of(root.begin(), root.end(), [&](const ListedEntry& e) { return e.name == gone; })) << gone;
  // Finds what reading files back cannot, such as clusters still marked used after a delete or FAT
  // copies that differ.
  ExpectFsckClean();
}

// Every power of two from 1 to 64 sectors, twice: 14 layouts, each with a fresh volume for each
// test.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, MkfsVolumeTest,
                         ::testing::Values(Layout{1, true}, Layout{1, false}, Layout{2, true}, Layout{2, false},
                                           Layout{4, true}, Layout{4, false}, Layout{8, true}, Layout{8, false},
                                           Layout{16, true}, Layout{16, false}, Layout{32, true}, Layout{32, false},
                                           Layout{64, true}, Layout{64, false}),
                         LayoutName);

}  // namespace
}  // namespace fixture
