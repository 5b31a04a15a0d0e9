// The USB and diskette flows' raw copy without its dialogs, for timing against dd: the
// image goes onto a drive of the system root ($VXMP_SYSROOT, else "/") through
// ImageCopyThread, locked as the flows lock it, read back with "verify".
// Usage: raw_copy IMAGE DRIVE [verify]    (DRIVE: the kernel name, "sdb", "loop3")
// Exit status 0 when the copy (and its read-back) succeeded.
#include "devices/image_copy.h"
#include "platform/block_devices.h"
#include "platform/rawdevice.h"
#include "ui/task.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: raw_copy IMAGE DRIVE [verify]\n");
    return 2;
  }
  std::optional<platform::BlockDevice> drive = platform::ReadBlockDevice(argv[2]);
  platform::RawDevice device;
  if (!drive || !device.Open(*drive)) {
    std::fprintf(stderr, "raw_copy: cannot open %s\n", argv[2]);
    return 1;
  }
  devices::CopyParams params{&device, argv[1], 0, argc > 3 && std::strcmp(argv[3], "verify") == 0};
  unsigned copied = 0;
  {
    devices::VolumeLock lock;
    lock.Lock(device);
    ui::Task task([](const ui::TaskMessage&) {});  // no window: the progress goes nowhere
    task.Start(ui::kNoWindow,
               [&](const ui::TaskContext& context) { copied = devices::ImageCopyThread(params, context); });
  }
  return copied == 1 ? 0 : 1;
}
