// Fixtures of the imgforge tests: a package folder with media.cfg and a source tree,
// runs of the built tool in it, and the trees that the real tools read back from the
// images it writes.
#pragma once

#include "support/disk_image.h"
#include "support/programs.h"
#include "support/tools.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace imgforge_test {

// The package folder the tool under test lies in.
inline std::string PackageDir() { return fixture::Imgforge().Folder(); }

// Relative path ("DIAGS/TESTS/CPU.TST", folders end in "/") to contents ("" for folders).
using Tree = std::map<std::string, std::string>;

class Package {
 public:
  const std::string& Path() const { return dir_.path(); }
  std::string File(const std::string& relative) const { return dir_.File(relative); }
  // Writes a file of the package, making its folders.
  void Write(const std::string& relative, std::string_view data) const;
  void Folder(const std::string& relative) const;
  void Config(const std::string& text) const { Write("media.cfg", text); }
  // The sample tree under DIAGS: nested folders, an empty file and folder, a file of
  // several clusters, a folder of 100 entries, lower-case names, VornDiag.ini (A05).
  void SampleTree() const;
  // A boot program of our own in BOOT: mbr.bin, bootsect.bin and stage2.bin of
  // stage2Sectors sectors, each byte telling where it came from, and bootx64.efi
  // ("MZ" and 3,000 bytes, several clusters of the smallest size).
  void FakeBoot(unsigned stage2Sectors = 2) const;
  // The build's own boot program (the package folder's BOOT) in BOOT.
  void RealBoot() const;
  // Runs imgforge (args after the program name) in the package folder with the
  // environment env: empty, as vxmp starts it, unless given.
  fixture::ProcessResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;

 private:
  fixture::TempDir dir_;
};

// The key and certificate of Debian's test firmware for Secure Boot (OVMF's snakeoil
// key, which its variable store trusts), as imgforge takes a key: unencrypted, in a
// folder of its own (mode 0700), the key's mode 0600. The package ships no key.
struct TestSigningKey {
  TestSigningKey();
  fixture::TempDir dir;
  std::string key, certificate;
};

// Every entry below folder; names upper-cased when upper (as a FAT volume holds them).
Tree HostTree(const std::string& folder, bool upper);
// The tree of the FAT volume at firstSector of image: the paths mdir -/ -b lists, the
// contents mcopy -s reads back.
Tree FatTree(const std::string& image, uint32_t firstSector);
// The tree xorriso extracts from an ISO image (Rock Ridge names).
Tree IsoTree(const std::string& iso);
// The partition shell's DIR \DIAGS\TESTS of slot 1 of image (sample trees have it).
fixture::ProcessResult ShellListsTests(const std::string& image);
// Sets a file's access and modification times to `seconds` since 1970 (UTC).
void SetDate(const std::string& path, int64_t seconds);
// Bytes [offset, offset + length) of a file.
std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t length);

}  // namespace imgforge_test
