/*
 * Starts qemu with the OVMF firmware and sifts what the guest prints on its serial port. BootOvmf
 * turns the boot description into a command line and hands it to RunProcess; LinesWith then picks
 * lines from the captured text.
 */
#include "support/ovmf.h"

#include <filesystem>
#include <sstream>

#include "support/disk_image.h"

namespace fixture {

ProcessResult BootOvmf(const OvmfBoot& boot) {
  TempDir dir;
  const std::string vars = dir.File("OVMF_VARS.fd");
  // The guest can write to its variable store, so each boot gets its own copy, deleted with dir
  // after qemu has ended.
  std::filesystem::copy_file("/usr/share/OVMF/OVMF_VARS.fd", vars);
  ProcessOptions options;
  options.argv = {"qemu-system-x86_64", "-accel", "tcg", "-nic", "none", "-display", "none", "-serial", "stdio",
                  "-monitor", "none",
                  "-drive", "if=pflash,format=raw,readonly=on,file=/usr/share/OVMF/OVMF_CODE.fd",
                  "-drive", "if=pflash,format=raw,file=" + vars};
  if (boot.debugExit) {
    options.argv.push_back("-device");
    options.argv.push_back("isa-debug-exit,iobase=0xf4,iosize=0x04");
  }
  options.argv.insert(options.argv.end(), boot.media.begin(), boot.media.end());
  options.env = {"PATH=/usr/bin:/bin"};
  if (!boot.keyAfter.empty()) {
    options.stdinText.push_back('\r');  // Enter
    options.stdinAfter = boot.keyAfter;
  }
  options.timeoutSeconds = kOvmfTimeoutSeconds;
  return RunProcess(options);
}

std::vector<std::string> LinesWith(const std::string& serial, const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(serial);
  for (std::string line; std::getline(in, line);) {
    // Serial output usually ends lines with CR LF, and getline removes just the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace fixture
