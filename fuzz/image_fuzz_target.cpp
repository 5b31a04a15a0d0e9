// Fuzz target over a whole disk image (MBR in sector 0): the mount of the utility
// partition, then DIR, TYPE, COPYSYS2HD *.*, DEL *.* -Y and RD on whatever the mount
// found. The same code runs under libFuzzer (clang) and in the plain replay program (g++).
//
// What counts as a finding: a sanitizer report, a crash, a hang (the fuzzer's time-out),
// a write below the partition's FAT area, or an immediate stop other than 254, 762 and
// 763. Those three stops are outcomes the shell may choose on a hostile disk; a stop ends
// the input's run as it ends the program's. Each input is a run of its own: its console,
// shell state, drive and partition are made for it and go with it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "commands/copy_commands.h"
#include "commands/display_commands.h"
#include "commands/maintenance_commands.h"
#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/mount.h"
#include "fat/partition.h"
#include "shell/shell_state.h"
#include "support/fault_device.h"

namespace {

bool AllowedStop(int code) { return code == 254 || code == 762 || code == 763; }

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "image fuzz target: %s\n", what.c_str());
  std::abort();
}

// Process-wide set-up, once: a scratch folder as drive root and working directory, the
// console on /dev/null.
struct Harness {
  std::string root;
  std::string out;  // C:\OUT, the target of COPYSYS2HD
};

const Harness& Setup() {
  static const Harness h = [] {
    Harness s;
    std::string scratch = (std::filesystem::temp_directory_path() / "sysvolsh-fuzz-XXXXXX").string();
    if (!mkdtemp(scratch.data())) Finding("mkdtemp failed");
    s.root = scratch;
    s.out = s.root + "/OUT";
    setenv("DRIVE_ROOT", s.root.c_str(), 1);
    if (chdir(s.root.c_str()) != 0) Finding("chdir failed");
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) Finding("cannot silence standard output");
    close(null);
    return s;
  }();
  return h;
}

void ClearOut(const Harness& h) {
  std::error_code ignored;
  std::filesystem::remove_all(h.out, ignored);
  std::filesystem::create_directory(h.out, ignored);
}

// One input's run, as the program makes it: a console logging nowhere, the shell's state,
// the drive over the input's bytes and the partition on it.
struct Run {
  explicit Run(const uint8_t* data, size_t size) {
    console.SetLogPath("NUL");
    auto bytes = std::make_unique<fixture::FaultDevice>(std::vector<uint8_t>(data, data + size));
    device = bytes.get();
    drive = std::make_unique<Drive>(console, std::move(bytes), "fuzz");
    part = std::make_unique<Partition>(*drive);
  }
  // The command on the words, unless the run has stopped.
  void Command(CommandHandler handler, const std::vector<std::string>& words) {
    if (drive->StopCode() != 0) return;
    TokenArray tokens;
    for (size_t i = 0; i < words.size() && i < kMaxTokens; ++i) tokens[i] = words[i];
    std::string message;
    CommandContext context{*part,          console,          state.environment, state.RawCommandLine,
                           state.ErrorLevel, state.EchoFlag, state.QuietLineFlag, state.temp_counter};
    handler(context, message, tokens, static_cast<unsigned>(words.size()));
  }

  Console console;
  ShellState state{console};
  fixture::FaultDevice* device = nullptr;
  std::unique_ptr<Drive> drive;
  std::unique_ptr<Partition> part;
};

struct RootEntry {
  std::string name;  // NAME.EXT as the listing gives it, blanks dropped
  bool directory = false;
};

// What the root directory lists, at most `limit` entries (not "." or "..").
std::vector<RootEntry> ListRoot(Partition& part, size_t limit) {
  std::vector<RootEntry> found;
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  for (bool more = !FindFirstEntry(part, "\\", &search, &entry); more && found.size() < limit;
       more = !FindNextEntry(*search, &entry)) {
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

void RunCommands(Run& run) {
  run.Command(DirCommand, {"DIR"});
  if (run.drive->StopCode() != 0) return;
  std::vector<RootEntry> entries = ListRoot(*run.part, 12);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string path = "\\" + entries[i].name;
    if (entries[i].directory) {
      run.Command(DirCommand, {"DIR", path});
    } else if (i % 2 == 0) {
      run.Command(TypeCommand, {"TYPE", path});
    } else {
      run.Command(TypeCommand, {"TYPE", path, "-B"});
    }
  }
  run.Command(CopySys2HdCommand, {"COPYSYS2HD", "*.*", "C:\\OUT"});
  for (const RootEntry& e : entries) {
    if (!e.directory) continue;
    run.Command(CopySys2HdCommand, {"COPYSYS2HD", "\\" + e.name + "\\*.*", "C:\\OUT"});
    run.Command(DelCommand, {"DEL", "\\" + e.name + "\\*.*", "-Y"});
    run.Command(RdCommand, {"RD", "\\" + e.name});
  }
  run.Command(DelCommand, {"DEL", "*.*", "-Y"});
  run.Command(DirCommand, {"DIR"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Harness& h = Setup();
  ClearOut(h);
  Run run(data, size);
  if (MountPartition(*run.part, {-1, 0xDE, false}, true, run.state.environment) == 0) {
    // A write below the FAT area (the boot sector, the reserved sectors, the sectors before
    // the partition) is a finding. The guard stops writes beyond the partition's end by itself.
    const MountedVolume& volume = run.part->volume;
    run.device->fail_write_if = [&volume](uint32_t sector) {
      if (sector < volume.PartitionStartSector + volume.reserved_sectors)
        Finding("write to sector " + std::to_string(sector) + " below the FAT area");
      return false;
    };
    RunCommands(run);
  }
  const int stop = run.drive->StopCode();
  if (stop != 0 && !AllowedStop(stop)) Finding("stop with exit code " + std::to_string(stop));
  return 0;
}
