// One run of the shell inside the test process, for unit tests of the engine and the
// commands: its console, its shell state, the drive and the mounted partition, made as the
// program's entry makes them. The drive's device is a fault device in front of the image,
// which passes every transfer on until a test tells it what to fail.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "commands/command.h"
#include "disk/sector_io.h"
#include "fat/mount.h"
#include "fat/partition.h"
#include "platform/file_device.h"
#include "shell/shell_state.h"
#include "support/disk_image.h"
#include "support/fault_device.h"

namespace fixture {

class Session {
 public:
  Session() { console.SetLogPath("NUL"); }

  // Saves the image to path and mounts it quietly; the mount's exit code.
  int Mount(const DiskImage& image, const std::string& path, MountRequest request = {-1, 0xDE, false}) {
    image.Save(path);
    return MountPath(path, request);
  }
  // Mounts the disk at path (a new run of the state's partition); the mount's exit code.
  int MountPath(const std::string& path, MountRequest request = {-1, 0xDE, false}, bool quiet = true) {
    FaultDevice* in_front = nullptr;
    return MountThrough(path, &in_front, request, quiet);
  }
  // The same with a `Device` (a FaultDevice of the test's) in front of the disk's device;
  // *in_front receives it.
  template <typename Device>
  int MountThrough(const std::string& path, Device** in_front, MountRequest request = {-1, 0xDE, false},
                   bool quiet = true) {
    Unmount();  // the drive's locks go with it, before the next opening takes them
    int error = 0;
    std::unique_ptr<SectorDevice> opened = OpenFileDevice(path, &error);
    if (!opened) return 702;
    auto wrapped = std::make_unique<Device>(std::move(opened));
    *in_front = wrapped.get();
    return MountOn(std::move(wrapped), path, request, quiet);
  }
  // Mounts what `faults` holds as the drive named `name` (a new run of the partition).
  int MountOn(std::unique_ptr<FaultDevice> faults, const std::string& name, MountRequest request = {-1, 0xDE, false},
              bool quiet = true) {
    Unmount();
    device = faults.get();
    drive = std::make_unique<Drive>(console, std::move(faults), name);
    part = std::make_unique<Partition>(*drive);
    int code = MountPartition(*part, request, quiet, state.environment);
    if (code == 0) state.partition = part.get();
    return code;
  }

  void Unmount() {
    state.partition = nullptr;
    part.reset();
    drive.reset();
    device = nullptr;
  }

  CommandContext Context() {
    return CommandContext{*part, console, state.environment, state.RawCommandLine, state.ErrorLevel, state.EchoFlag,
                          state.QuietLineFlag, state.temp_counter};
  }
  // A command handler run on the words, as the dispatcher would give them to it.
  int Run(CommandHandler handler, const std::vector<std::string>& words, std::string* message = nullptr) {
    TokenArray tokens;
    for (size_t i = 0; i < words.size() && i < kMaxTokens; ++i) tokens[i] = words[i];
    std::string text;
    CommandContext context = Context();
    int code = handler(context, text, tokens, static_cast<unsigned>(words.size()));
    if (message) *message = text;
    return code;
  }

  Console console;
  ShellState state{console};
  std::unique_ptr<Drive> drive;
  std::unique_ptr<Partition> part;
  FaultDevice* device = nullptr;
};

// A failure's code, with its message into *message: so that a test compares both.
inline int Code(const Failure& failure, std::string* message) {
  *message = failure.message;
  return failure.code;
}

// A test of one session, with short names for its parts.
class SessionTest : public ::testing::Test {
 protected:
  Partition& part() { return *session_.part; }
  Drive& drive() { return *session_.drive; }
  Console& console() { return session_.console; }
  // The fault device in front of the image, passing everything on until told otherwise.
  FaultDevice* device() { return session_.device; }
  MountedVolume& volume() { return session_.part->volume; }

  Session session_;
};

}  // namespace fixture
