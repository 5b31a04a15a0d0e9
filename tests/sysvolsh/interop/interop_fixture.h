// Shared set-up of the interoperability tests: volumes made by other FAT implementations
// (mkfs.fat and mtools, the dosfstools and rust-fatfs test images) placed in slot 2 of a
// disk image at sector 63, sparse on disk so that even the largest cluster size stays
// cheap, and the built shell run on them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/shell_runner.h"
#include "support/tools.h"

namespace fixture {

constexpr uint32_t kInteropFirstSector = 63;

inline std::string UpperText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline std::string Trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

// Writes bytes at an offset of a file without truncating it.
inline void WriteAt(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t length) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) throw std::runtime_error("interop: cannot open " + path);
  for (size_t done = 0; done < length;) {
    ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("interop: cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Sector 0 with the partition in slot 2 (type 0xDE, kInteropFirstSector, `sectors` long),
// written over the image's first sector; the rest of the file stays as it is.
inline void WriteMbrSlot(const std::string& image, uint32_t sectors) {
  DiskImage disk(1);
  disk.SetSlot(2, 0xDE, kInteropFirstSector, sectors);
  WriteAt(image, 0, disk.bytes().data(), kSectorSize);
}

// A volume dump in xxd's form ("offset: hex groups  text"; a "*" line stands for zero
// lines, which are left as holes), as the dosfstools test suite keeps its images, written
// at `base` of a file that is made at least base + the dump's length long. Returns the
// volume's length in bytes.
inline uint64_t WriteXxdDump(const std::string& dump_path, const std::string& image, uint64_t base) {
  std::ifstream in(dump_path);
  if (!in) throw std::runtime_error("interop: cannot read " + dump_path);
  uint64_t end = 0;
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (line.empty() || line[0] == '*' || colon == std::string::npos) continue;
    uint64_t offset = std::stoull(line.substr(0, colon), nullptr, 16);
    // The hex part ends where two blanks start the text column.
    std::string hex = line.substr(colon + 1, line.find("  ", colon + 1) - colon - 1);
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : hex)
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    bool zeros = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    if (!zeros) WriteAt(image, base + offset, bytes.data(), bytes.size());
    end = std::max<uint64_t>(end, offset + bytes.size());
  }
  if (std::filesystem::file_size(image) < base + end) std::filesystem::resize_file(image, base + end);
  return end;
}

// A disk image whose slot 2 holds a fresh `mkfs.fat -F 16 <args>` volume of `sectors`
// sectors. The test fails when mkfs.fat refuses.
inline void MakeMkfsDisk(const std::string& image, uint32_t sectors, const std::vector<std::string>& args) {
  std::filesystem::remove(image);
  { std::ofstream create(image, std::ios::binary); }
  std::filesystem::resize_file(image, (static_cast<uint64_t>(kInteropFirstSector) + sectors) * kSectorSize);
  std::vector<std::string> argv = {"mkfs.fat", "-F", "16", "--offset", std::to_string(kInteropFirstSector)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(image);
  ToolResult r = RunTool(argv);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  WriteMbrSlot(image, sectors);
}

// The bytes of a partition file as mcopy reads it ("" path pieces use "\").
inline std::string PeerCopy(const std::string& image, const std::string& dos_path) {
  return McopyOut(image, kInteropFirstSector, dos_path);
}

// A live entry of a directory: its 8.3 name ("NAME.EXT", upper case) and, for files, size.
struct ListedEntry {
  std::string name;
  bool directory = false;
  uint64_t size = 0;
  bool operator==(const ListedEntry& o) const { return name == o.name && directory == o.directory && size == o.size; }
  bool operator<(const ListedEntry& o) const { return name < o.name; }
};

inline std::ostream& operator<<(std::ostream& out, const ListedEntry& e) {
  return out << e.name << (e.directory ? "\\" : " " + std::to_string(e.size));
}

// The entries of one directory as mdir shows them (without "." and ".."), sorted.
inline std::vector<ListedEntry> MdirEntries(const std::string& image, const std::string& dos_dir) {
  ToolResult r = Mdir(image, kInteropFirstSector, dos_dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<ListedEntry> found;
  std::istringstream lines(r.output);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory for", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside || line.empty()) continue;
    if (line[0] == ' ' || line.rfind("No files", 0) == 0) break;  // the summary
    std::string base = Trimmed(line.substr(0, 8)), extension = Trimmed(line.substr(9, 3));
    std::istringstream rest(line.substr(12));
    std::string size;
    rest >> size;
    ListedEntry e;
    e.name = UpperText(extension.empty() ? base : base + "." + extension);
    e.directory = size == "<DIR>";
    if (!e.directory) e.size = std::stoull(size);
    if (e.name != "." && e.name != "..") found.push_back(e);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What the shell's DIR lists (files and directories, without the volume label, long-name
// pieces, "." and ".."), upper case, sorted. A DIR line is the six attribute letters, two
// blanks, date, time and an 11-column size, two blanks and the name.
inline std::vector<ListedEntry> ShellDirEntries(const std::string& dir_output) {
  std::vector<ListedEntry> found;
  std::istringstream lines(dir_output);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 23 || line.compare(6, 2, "  ") != 0) continue;
    const std::string attrs = line.substr(0, 6);
    const std::string letters = "drhsva";
    bool attribute_field = true;
    for (size_t i = 0; i < 6; ++i) attribute_field = attribute_field && (attrs[i] == '.' || attrs[i] == letters[i]);
    if (!attribute_field || attrs[4] == 'v' || line.size() < 41) continue;
    ListedEntry e;
    e.directory = attrs[0] == 'd';
    e.name = UpperText(Trimmed(line.substr(41)));
    if (e.directory && !e.name.empty() && e.name.back() == '\\') e.name.pop_back();
    std::string size = Trimmed(line.substr(28, 11));
    size.erase(std::remove(size.begin(), size.end(), ','), size.end());
    if (!e.directory) e.size = size.empty() ? 0 : std::stoull(size);
    if (e.name != "." && e.name != "..") found.push_back(e);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// 1234567 -> "1,234,567", as the shell prints sizes below 1,000,000,000.
inline std::string FormatThousands64(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The bytes behind the shell's hex rows ("%08lX " address, 16 columns of "%02X " with one
// more blank after the eighth, then the text); rows must follow each other without a gap.
inline std::string HexDumpBytes(const std::string& dump) {
  std::string bytes;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 9 || line[8] != ' ' ||
        !std::all_of(line.begin(), line.begin() + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    if (std::stoull(line.substr(0, 8), nullptr, 16) != bytes.size()) return bytes + "<gap>";
    for (size_t col = 0; col < 16; ++col) {
      size_t at = 9 + 3 * col + (col >= 8 ? 1 : 0);
      if (at + 2 > line.size() || line[at] == ' ') break;
      bytes += static_cast<char>(std::stoul(line.substr(at, 2), nullptr, 16));
    }
  }
  return bytes;
}

// Two byte strings compared without printing megabytes on a mismatch.
inline ::testing::AssertionResult SameBytes(const std::string& what, const std::string& expected,
                                            const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << what << ": " << actual.size() << " bytes instead of " << expected.size()
                                       << ", first difference at byte " << at;
}

// Runs the shell (quiet, /TDE) on an image with a drive root for local C:\ paths.
class InteropShell {
 public:
  explicit InteropShell(const std::string& image) {
    root_ = (std::filesystem::path(runner_.workDir()).parent_path() / "C").string();
    std::filesystem::create_directories(root_);
    runner_.SetDevicePath(image);
    runner_.SetDriveRoot(root_);
    runner_.SetEnv("LOGALL", "NUL");
  }
  // One command given on the command line.
  RunResult Run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"/TDE"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = runner_.Run(args, "", 120);
    EXPECT_FALSE(r.timedOut) << words[0];
    return r;
  }
  // An interactive session fed by a pipe; the end of the input ends it like EXIT.
  RunResult Session(const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    RunResult r = runner_.Run({"/TDE"}, input, 300);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  // The local file C:\relative, as a host path ("OUT/A.TXT").
  std::string Local(const std::string& relative) const { return root_ + "/" + relative; }
  void MakeLocalDir(const std::string& relative) const { std::filesystem::create_directories(Local(relative)); }

 private:
  ShellRunner runner_;
  std::string root_;
};

}  // namespace fixture
