// Fuzz target over a whole disk image (MBR in sector 0): the mount of the utility
// partition, then DIR, TYPE, COPYSYS2HD *.*, DEL *.* -Y and RD on whatever the mount
// found. The same code runs under libFuzzer (clang) and in the plain replay program (g++).
//
// What counts as a finding: a sanitizer report, a crash, a hang (the fuzzer's time-out),
// a write below the partition's FAT area, or an immediate stop other than 254, 762 and
// 763. Those three stops are outcomes the shell may choose on a hostile disk; they reach
// the harness as an exception through the exit interceptor, so one process runs many
// inputs.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/copy_commands.h"
#include "commands/display_commands.h"
#include "commands/maintenance_commands.h"
#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/names_paths.h"
#include "platform/platform.h"
#include "shell/console.h"
#include "shell/dispatcher.h"
#include "shell/environment.h"
#include "support/fault_device.h"

namespace {

struct ProgramStop {
  int code;
};

[[noreturn]] void ThrowStop(int code) { throw ProgramStop{code}; }

bool AllowedStop(int code) { return code == 254 || code == 762 || code == 763; }

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "image fuzz target: %s\n", what.c_str());
  std::abort();
}

// Process-wide set-up, once: the in-memory file that holds each input as the drive, a
// scratch folder as drive root and working directory, the console on /dev/null.
struct Harness {
  int disk = -1;
  std::string root;
  std::string out;  // C:\OUT, the target of COPYSYS2HD
};

Harness& Setup() {
  static Harness h = [] {
    Harness s;
    s.disk = memfd_create("sysvolsh-fuzz-disk", 0);
    if (s.disk < 0) Finding("memfd_create failed");
    std::string scratch = (std::filesystem::temp_directory_path() / "sysvolsh-fuzz-XXXXXX").string();
    if (!mkdtemp(scratch.data())) Finding("mkdtemp failed");
    s.root = scratch;
    s.out = s.root + "/OUT";
    setenv("SYSVOLSH_DEVICE", ("/proc/self/fd/" + std::to_string(s.disk)).c_str(), 1);
    setenv("DRIVE_ROOT", s.root.c_str(), 1);
    if (chdir(s.root.c_str()) != 0) Finding("chdir failed");
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) Finding("cannot silence standard output");
    close(null);
    SetLogPath("NUL");
    LogMode = false;
    platform::SetExitInterceptor(ThrowStop);
    return s;
  }();
  return h;
}

void LoadDisk(const Harness& h, const uint8_t* data, size_t size) {
  if (ftruncate(h.disk, 0) != 0 || ftruncate(h.disk, static_cast<off_t>(size)) != 0) Finding("ftruncate failed");
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(h.disk, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Finding("pwrite failed");
    done += static_cast<size_t>(n);
  }
  std::error_code ignored;
  std::filesystem::remove_all(h.out, ignored);
  std::filesystem::create_directory(h.out, ignored);
}

// The shell's state as a fresh process has it.
void ResetShell() {
  ResetSectorLayer();
  EnvFreeLocalEnvironment();
  EnvInitLocalEnvironment(nullptr);
  ErrorLevel = 0;
  AbortCode = 0;
  BatchDepth = 0;
  EchoFlag = true;
  QuietLineFlag = ExitAllFlag = LabelAbortFlag = PromptActiveFlag = false;
  SetVerboseMode(false);
  SetPageInterval(0);
  ResetTempFileCounter();
}

int Run(CommandHandler handler, const std::vector<std::string>& words) {
  TokenArray tokens;
  for (size_t i = 0; i < words.size() && i < kMaxTokens; ++i) tokens[i] = words[i];
  std::string message;
  return handler(message, tokens, static_cast<unsigned>(words.size()));
}

struct RootEntry {
  std::string name;  // NAME.EXT as the listing gives it, blanks dropped
  bool directory = false;
};

// What the root directory lists, at most `limit` entries (not "." or "..").
std::vector<RootEntry> ListRoot(size_t limit) {
  std::vector<RootEntry> found;
  DirEntry entry;
  int code = 0;
  std::unique_ptr<DirSearch> search = FindFirstEntry("\\", &entry, &code);
  for (bool more = search != nullptr; more && found.size() < limit; more = FindNextEntry(*search, &entry, &code) == 0) {
    if (entry.IsVolumeLabel() && !entry.IsDirectory()) continue;
    std::string name = entry.name();
    name.erase(name.find_last_not_of(' ') + 1);
    std::string extension = entry.extension();
    extension.erase(extension.find_last_not_of(' ') + 1);
    if (!extension.empty()) name += "." + extension;
    if (name.empty() || name == "." || name == "..") continue;
    found.push_back({name, entry.IsDirectory()});
  }
  FindCloseEntry(search);
  return found;
}

void RunCommands() {
  Run(DirCommand, {"DIR"});
  std::vector<RootEntry> entries = ListRoot(12);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string path = "\\" + entries[i].name;
    if (entries[i].directory) {
      Run(DirCommand, {"DIR", path});
    } else if (i % 2 == 0) {
      Run(TypeCommand, {"TYPE", path});
    } else {
      Run(TypeCommand, {"TYPE", path, "-B"});
    }
  }
  Run(CopySys2HdCommand, {"COPYSYS2HD", "*.*", "C:\\OUT"});
  for (const RootEntry& e : entries) {
    if (!e.directory) continue;
    Run(CopySys2HdCommand, {"COPYSYS2HD", "\\" + e.name + "\\*.*", "C:\\OUT"});
    Run(DelCommand, {"DEL", "\\" + e.name + "\\*.*", "-Y"});
    Run(RdCommand, {"RD", "\\" + e.name});
  }
  Run(DelCommand, {"DEL", "*.*", "-Y"});
  Run(DirCommand, {"DIR"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = Setup();
  LoadDisk(h, data, size);
  ResetShell();
  try {
    if (MountPartition({-1, 0xDE, false}, true) != 0) return 0;
    // From here every transfer goes to a copy of the input in memory; a write below the
    // FAT area (the boot sector, the reserved sectors, the sectors before the partition)
    // is a finding. The guard stops writes beyond the partition's end by itself.
    std::vector<uint8_t> bytes(data, data + size);
    auto* device = new fixture::FaultDevice(std::move(bytes));
    device->fail_write_if = [](uint32_t sector) {
      if (sector < Volume.PartitionStartSector + Volume.reserved_sectors)
        Finding("write to sector " + std::to_string(sector) + " below the FAT area");
      return false;
    };
    CloseHardDrive(HardDrive);
    HardDrive = device;
    RunCommands();
  } catch (const ProgramStop& stop) {
    if (!AllowedStop(stop.code)) Finding("stop with exit code " + std::to_string(stop.code));
  }
  ResetSectorLayer();
  return 0;
}
