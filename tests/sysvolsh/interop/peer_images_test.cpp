// The volumes of other FAT implementations' test suites, each placed behind an MBR slot:
// dosfstools' repaired and reference volumes and the rust-fatfs volume written by the
// Linux vfat driver are listed, typed and copied out as mtools reads them; dosfstools'
// broken volumes end every command with a clear message and one of the shell's codes,
// never a crash or a hang, and leave a volume that mounts again.
#include <map>
#include <string>
#include <vector>

#include "support/exit_code.h"
#include "support/paths.h"
#include "support/requirements.h"
#include "sysvolsh/interop/interop_fixture.h"

namespace fixture {
namespace {

std::string DosfstoolsDump(const std::string& name) { return std::string(kPeerTestsDir) + "/dosfstools/" + name; }

// A dump placed at sector 63 of a new image with slot 2 covering it.
void PlaceDump(const std::string& dump, const std::string& image) {
  std::filesystem::remove(image);
  uint64_t bytes = WriteXxdDump(DosfstoolsDump(dump), image, uint64_t{kInteropFirstSector} * kSectorSize);
  WriteMbrSlot(image, static_cast<uint32_t>(bytes / kSectorSize));
}

std::string Child(const std::string& dir, const std::string& name) { return dir == "\\" ? "\\" + name : dir + "\\" + name; }

// Every directory from the root down, every file listed, typed in hex and copied out by
// the shell exactly as mdir and mcopy see them.
void ExpectReadLikeThePeers(const std::string& image) {
  InteropShell shell(image);
  std::vector<std::string> dirs = {"\\"};
  for (size_t d = 0; d < dirs.size(); ++d) {
    const std::string dir = dirs[d];
    std::vector<ListedEntry> peer = MdirEntries(image, dir);
    RunResult listing = shell.Run({"DIR", dir});
    if (listing.exitCode == Seen(726)) {  // a root without any entry, not even a label
      EXPECT_TRUE(peer.empty()) << listing.out;
      EXPECT_NE(listing.out.find("Unable To Locate Directory/File[Error: 751]"), std::string::npos) << listing.out;
      continue;
    }
    EXPECT_EQ(listing.exitCode, 0) << listing.out;
    EXPECT_EQ(ShellDirEntries(listing.out), peer) << dir << "\n" << listing.out;

    const std::string local = "OUT/" + std::to_string(d);
    shell.MakeLocalDir(local);
    RunResult copy = shell.Run({"COPYSYS2HD", Child(dir, "*.*"), "C:\\OUT\\" + std::to_string(d)});
    bool files = false;
    for (const ListedEntry& e : peer) {
      const std::string path = Child(dir, e.name);
      if (e.directory) {
        dirs.push_back(path);
        continue;
      }
      files = true;
      const std::string bytes = PeerCopy(image, path);
      EXPECT_TRUE(SameBytes(path + " copied", bytes, ReadFile(shell.Local(local + "/" + e.name)))) << copy.out;
      RunResult hex = shell.Run({"TYPE", path, "-B"});
      EXPECT_EQ(hex.exitCode, 0);
      EXPECT_TRUE(SameBytes(path + " typed", bytes, HexDumpBytes(hex.out)));
    }
    EXPECT_EQ(copy.exitCode, files ? 0 : Seen(726)) << copy.out;
  }
}

class PeerImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS(std::filesystem::is_directory(kPeerTestsDir), kPeerTestsRequired,
                std::string("the peer volumes are not here: no folder ") + kPeerTestsDir +
                    " (cmake -DPEER_TESTS_DIR=... names another)");
  }
  std::string image() const { return dir_.File("disk.img"); }
  TempDir dir_;
};

// ---- volumes other tools made or repaired -------------------------------------------

class RepairedVolumeTest : public PeerImageTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RepairedVolumeTest, ListsTypesAndCopiesOutWhatMtoolsReads) {
  PlaceDump(GetParam(), image());
  ExpectReadLikeThePeers(image());
}

INSTANTIATE_TEST_SUITE_P(Dosfstools, RepairedVolumeTest,
                         ::testing::Values("referenceFAT16.xxd", "check-bad_names.xxd",
                                           "check-chain_to_free_cluster.xxd", "check-chain_too_long.xxd",
                                           "check-circular_chain.xxd", "check-dot_entries.xxd",
                                           "check-duplicate_names.xxd", "check-fat16_dos_cln_shut.xxd",
                                           "check-fat16_first_cluster.xxd"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST_F(PeerImageTest, TheLinuxVfatVolumeOfRustFatfsReadsLikeMtoolsReadsIt) {
  ProcessOptions gunzip;
  gunzip.argv = {"gzip", "-dc", std::string(kPeerTestsDir) + "/rust-fatfs/fat16.img.gz"};
  ProcessResult volume = RunProcess(gunzip);
  ASSERT_EQ(volume.exitCode, 0) << volume.err;
  ASSERT_EQ(volume.out.size(), 5000u * kSectorSize);
  WriteAt(image(), uint64_t{kInteropFirstSector} * kSectorSize, reinterpret_cast<const uint8_t*>(volume.out.data()),
          volume.out.size());
  WriteMbrSlot(image(), 5000);
  ExpectReadLikeThePeers(image());

  InteropShell shell(image());
  RunResult text = shell.Run({"TYPE", "\\VERY\\LONG\\PATH\\TEST.TXT"});
  EXPECT_EQ(text.out, "Rust is cool!\n\n");
  RunResult longer = shell.Run({"TYPE", "\\LONG.TXT"});
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "Rust is cool!\n";
  EXPECT_EQ(longer.out, expected + "\n");
}

// ---- broken volumes ------------------------------------------------------------------

struct BrokenCase {
  const char* dump;
  std::vector<std::string> command;  // the command whose outcome tells the damage
  int code;                          // its exit code, as the shell sets it
  const char* text;                  // what it says
};

class BrokenVolumeTest : public PeerImageTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenVolumeTest, EveryCommandEndsClearlyAndTheVolumeStillMounts) {
  const BrokenCase& c = GetParam();
  PlaceDump(c.dump, image());
  InteropShell shell(image());
  shell.MakeLocalDir("OUT");
  RunResult telling = shell.Run(c.command);
  EXPECT_EQ(telling.exitCode, Seen(c.code)) << telling.out;
  EXPECT_NE(telling.out.find(c.text), std::string::npos) << telling.out;

  // The whole round on what the volume holds: nothing may crash, hang or stop it.
  std::vector<std::string> lines = {"DIR", "COPYSYS2HD *.* C:\\OUT"};
  for (const ListedEntry& e : ShellDirEntries(shell.Run({"DIR"}).out)) {
    if (e.directory) {
      lines.insert(lines.end(), {"DIR \\" + e.name, "COPYSYS2HD \\" + e.name + "\\*.* C:\\OUT",
                                 "DEL \\" + e.name + "\\*.* -Y", "RD \\" + e.name});
    } else {
      lines.insert(lines.end(), {"TYPE \\" + e.name, "TYPE \\" + e.name + " -B"});
    }
  }
  lines.insert(lines.end(), {"DEL *.* -Y", "DIR", "FREE"});
  RunResult round = shell.Session(lines);
  EXPECT_LT(round.exitCode, 256) << round.out;
  EXPECT_EQ(round.err, "");
  EXPECT_NE(round.out.find("[FREE] Disk Free Space: "), std::string::npos) << round.out;
  RunResult again = shell.Run({"FREE"});
  EXPECT_EQ(again.exitCode, 0) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Dosfstools, BrokenVolumeTest,
    ::testing::Values(
        // Names with blanks and control bytes: the local name check refuses the first.
        BrokenCase{"check-bad_names.fsck", {"COPYSYS2HD", "*.*", "C:\\OUT"}, 733, "Unexpected Character ' '"},
        // Freeing a chain that runs into a free cluster is a linkage error.
        BrokenCase{"check-chain_to_free_cluster.fsck", {"DEL", "TEST.TXT"}, 724, "Invalid FAT Linkage Detected"},
        // A chain longer than its file: the copy stops at the size.
        BrokenCase{"check-chain_too_long.fsck", {"COPYSYS2HD", "TEST.TXT", "C:\\OUT"}, 0, "1 File(s) Copied (7)"},
        BrokenCase{"check-circular_chain.fsck", {"COPYSYS2HD", "*.*", "C:\\OUT"}, 724, "Cluster Chain From 3 Loops"},
        // A directory without "." and "..": its files are still found, and it is not empty.
        BrokenCase{"check-dot_entries.fsck", {"RD", "\\DIR"}, 737, "Directory Not Empty: DIR"},
        BrokenCase{"check-duplicate_names.fsck", {"COPYSYS2HD", "*.*", "C:\\OUT"}, 0, "2 File(s) Copied (14)"},
        // An empty root, not even a label: the listing cannot start.
        BrokenCase{"check-fat16_dos_cln_shut.fsck", {"DIR"}, 726, "Unable To Locate Directory/File[Error: 751]"},
        BrokenCase{"check-fat16_first_cluster.fsck", {"DIR"}, 726, "Unable To Locate Directory/File[Error: 751]"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
      std::string name = std::string(info.param.dump).substr(6);
      name = name.substr(0, name.find('.'));
      name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
      return name;
    });

}  // namespace
}  // namespace fixture
