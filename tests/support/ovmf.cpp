/*
 * Builds a qemu command line around two flash images, the firmware code and this call's own copy
 * of the variable store, and runs it to its end through RunProcess. A text on the serial port can
 * trigger one piece of input: a key for the guest, or the multiplexer's quit sequence.
 */
#include "support/ovmf.h"

#include <filesystem>

#include "support/disk_image.h"

namespace fixture {

ProcessResult BootOvmf(const OvmfBoot& boot) {
  TempDir dir;
  const std::string vars = dir.File("OVMF_VARS.fd");
  std::string code = "/usr/share/OVMF/OVMF_CODE.fd";
  ProcessOptions options;
  options.argv = {"qemu-system-x86_64", "-accel", "tcg", "-nic", "none", "-display", "none",
                  "-serial", "mon:stdio"};  // Ctrl+A X ends qemu
  if (boot.secureBoot) {
    code = "/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd";
    std::filesystem::copy_file("/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd", vars);
    // The variable store is writable from SMM only, so that the guest cannot turn Secure Boot off.
    options.argv.insert(options.argv.end(),
                        {"-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on"});
  } else {
    std::filesystem::copy_file("/usr/share/OVMF/OVMF_VARS.fd", vars);
  }
  // qemu numbers pflash drives in the order given, so the code image must come before the
  // variables.
  options.argv.insert(options.argv.end(), {"-drive", "if=pflash,format=raw,readonly=on,file=" + code, "-drive",
                                           "if=pflash,format=raw,file=" + vars});
  // A guest write of v to this port ends qemu with status 2v + 1, so 0x10 gives 33 and no write
  // gives 0.
  if (boot.debugExit) {
    options.argv.push_back("-device");
    options.argv.push_back("isa-debug-exit,iobase=0xf4,iosize=0x04");
  }
  options.argv.insert(options.argv.end(), boot.media.begin(), boot.media.end());
  options.env = {"PATH=/usr/bin:/bin"};
  // keyAfter wins over endAfter; the reference stays valid because boot outlives the run.
  const std::string& after = boot.keyAfter.empty() ? boot.endAfter : boot.keyAfter;
  if (!after.empty()) {
    options.stdinText = boot.keyAfter.empty() ? "\x01x" : "\r";  // Enter
    options.stdinWhen = [&after](const std::string& out) { return out.find(after) != std::string::npos; };
  }
  options.timeoutSeconds = kOvmfTimeoutSeconds;
  return RunProcess(options);
}

}  // namespace fixture
