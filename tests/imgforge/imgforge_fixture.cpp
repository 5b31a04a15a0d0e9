/*
 * Builds package folders for the tests and turns disk, diskette and CD images back into plain maps
 * that a test can compare. Package methods put source files, boot files and configuration under
 * one temporary folder, and Run starts the tool there. Afterwards FatTree and IsoTree let external
 * tools unpack an image into a temporary folder, and both hand that folder to HostTree, so all
 * three results share one key format. When a helper tool fails during setup or read-back, an
 * exception carries its output, which keeps it apart from a wrong image.
 */
#include "imgforge_fixture.h"

#include "support/ovmf.h"
#include "support/paths.h"

#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace imgforge_test {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 0x7F may become.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The standard fixes the mt19937 sequence for a given seed, so the same n and seed yield the same
// bytes on every run. Each byte is the low 8 bits of one draw.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace

void Package::Write(const std::string& relative, std::string_view data) const {
  fs::create_directories(fs::path(File(relative)).parent_path());
  fixture::WriteFile(File(relative), data);
}

void Package::Folder(const std::string& relative) const { fs::create_directories(File(relative)); }

void Package::SampleTree() const {
  Write("DIAGS/VornDiag.ini", "; version of the diagnostics\n[DiagVersion]\nA05\n");
  Write("DIAGS/DIAGS.TXT", "Diagnostics for the supported computers.\r\n");
  Write("DIAGS/EMPTY.DAT", "");
  Write("DIAGS/BIG.BIN", RandomBytes(300000, 1));
  Write("DIAGS/lower.txt", "lower-case name\n");
  Write("DIAGS/TESTS/CPU.TST", "CPU test definitions\n");
  Write("DIAGS/TESTS/DEEP/LEVEL3/X.TXT", RandomBytes(5000, 2));
  Folder("DIAGS/EMPTYDIR");
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DIAGS/MANY/F%03d.TXT", i);
    // Sizes grow by 37 bytes per file: F000.TXT is empty, F027.TXT holds 999 times 'b' (27 % 26 =
    // 1), F099.TXT 3,663 times 'v'.
    Write(name, std::string(static_cast<size_t>(i * 37), static_cast<char>('a' + i % 26)));
  }
}

void Package::FakeBoot(unsigned stage2Sectors) const {
  std::string mbr(512, '\0'), boot(512, '\0');
  // Filling stops at 440, so the disk signature and partition table behind the code area stay
  // zero.
  for (size_t i = 0; i < 440; ++i) mbr[i] = static_cast<char>(0x40 + i % 7);
  mbr[510] = boot[510] = '\x55';
  mbr[511] = boot[511] = '\xAA';
  // A short jump: EB 3C skips 0x3C bytes past its own two and lands at 0x3E, where the filler
  // below begins. Bytes 3 to 0x3D, the place of the volume's parameters, stay zero.
  boot[0] = '\xEB';
  boot[1] = '\x3C';
  boot[2] = '\x90';
  for (size_t i = 0x3E; i < 510; ++i) boot[i] = static_cast<char>(0x90 + i % 5);
  Write("BOOT/mbr.bin", mbr);
  Write("BOOT/bootsect.bin", boot);
  Write("BOOT/stage2.bin", RandomBytes(512 * stage2Sectors, 3));
  Write("BOOT/bootx64.efi", "MZ" + RandomBytes(3000, 4));
}

void Package::RealBoot() const {
  for (const char* file : {"mbr.bin", "bootsect.bin", "stage2.bin", "bootx64.efi"})
    Write(std::string("BOOT/") + file, fixture::ReadFile(PackageDir() + "/BOOT/" + file));
}

fixture::ProcessResult Package::Run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  fixture::ProcessOptions options;
  options.env = env;
  // Relative arguments such as media.cfg resolve against the package folder.
  options.cwd = Path();
  options.timeoutSeconds = 120;
  return fixture::Imgforge().Run(args, options);
}

// dir is declared before key and certificate, so it is constructed first and its path can be used
// here; reordering the members would break that.
TestSigningKey::TestSigningKey() : key(dir.File("db.key")), certificate(dir.File("db.pem")) {
  fixture::ToolResult plain = fixture::RunTool({"openssl", "pkey", "-in", fixture::kSnakeoilKey, "-passin",
                                                std::string("pass:") + fixture::kSnakeoilKeyPassword, "-out", key});
  if (plain.exitCode != 0) throw std::runtime_error("fixture: openssl pkey failed: " + plain.output);
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  fs::copy_file(fixture::kSnakeoilCertificate, certificate);
}

Tree HostTree(const std::string& folder, bool upper) {
  Tree tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    std::string relative = fs::relative(e.path(), folder).string();
    if (upper) relative = Upper(relative);
    if (e.is_directory()) {
      // The trailing slash tells a folder from an empty file, since both map to "".
      tree[relative + "/"] = "";
    } else {
      tree[relative] = fixture::ReadFile(e.path().string());
    }
  }
  return tree;
}

// Reads the volume twice, by listing and by copying, and merges the results so that a disagreement
// appears as a marker text in place of a file's contents.
Tree FatTree(const std::string& image, uint32_t firstSector) {
  fixture::ToolResult listing =
      fixture::RunTool({"mdir", "-/", "-b", "-i", fixture::MtoolsImage(image, firstSector), "::/"});
  if (listing.exitCode != 0) throw std::runtime_error("fixture: mdir failed: " + listing.output);
  fixture::TempDir out;
  fixture::ToolResult copy =
      fixture::RunTool({"mcopy", "-s", "-n", "-i", fixture::MtoolsImage(image, firstSector), "::/", out.path() + "/"});
  if (copy.exitCode != 0) throw std::runtime_error("fixture: mcopy failed: " + copy.output);
  Tree extracted = HostTree(out.path(), false);
  Tree tree;
  std::stringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("::/", 0) != 0) continue;
    // "::/DIAGS/TESTS/" becomes "DIAGS/TESTS/", the form HostTree gives its keys.
    std::string path = line.substr(3);
    auto it = extracted.find(path);
    tree[path] = it == extracted.end() ? "(listed, but mcopy did not read it)" : it->second;
  }
  // emplace leaves existing keys alone, so only paths absent from the listing get this text.
  for (const auto& [path, data] : extracted) tree.emplace(path, "(read, but mdir did not list it)");
  return tree;
}

Tree IsoTree(const std::string& iso) {
  fixture::TempDir out;
  fixture::ToolResult run =
      fixture::RunTool({"xorriso", "-osirrox", "on", "-indev", iso, "-extract", "/", out.File("x")});
  if (run.exitCode != 0) throw std::runtime_error("fixture: xorriso -extract failed: " + run.output);
  Tree tree = HostTree(out.File("x"), false);
  // Entries of a folder without write permission can't be deleted by an ordinary user. This has to
  // wait until HostTree has read the files, and come before out goes away.
  fixture::RunTool({"chmod", "-R", "u+w", out.path()});  // extracted read-only
  return tree;
}

fixture::ProcessResult ShellListsTests(const std::string& image) {
  fixture::TempDir run;
  fixture::ProcessOptions options;
  options.argv = {fixture::kSysvolshBinary, "/P1", "DIR", "\\DIAGS\\TESTS"};
  options.env = {"SYSVOLSH_DEVICE=" + image, "XDG_RUNTIME_DIR=" + run.path(), "LOGALL=NUL"};
  options.cwd = run.path();
  options.mergeOutput = true;
  options.timeoutSeconds = 60;
  return fixture::RunProcess(options);
}

std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(length);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  // Cuts the result to what was read: 512 bytes asked for at offset 100 of a 300-byte file give
  // 200. An unopenable file or an offset past the end gives an empty vector, not an exception, so
  // callers should check the size.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void SetDate(const std::string& path, int64_t seconds) {
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("fixture: utimes failed: " + path);
}

}  // namespace imgforge_test
