// Runs inside the test guest (scsi_guest.sh): lists the drives of the real
// sysfs and sends the layer's commands through SG_IO to the CD drive, one
// line per answer on standard output (the guest's serial console).
#include "burn/io.h"
#include "platform/block_devices.h"
#include "platform/system.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The flags are printed as 0 or 1, and the size is cast because %llu needs an unsigned long long
// whatever type the field has.
void PrintDevice(const char* kind, const platform::BlockDevice& d) {
  std::printf("%s %s number=%d dev=%u:%u vendor=%s model=%s rev=%s serial=%s removable=%d usb=%d size=%llu\n", kind,
              d.name.c_str(), d.number, d.identity.major, d.identity.minor, d.identity.vendor.c_str(),
              d.identity.model.c_str(), d.revision.c_str(), d.identity.serial.c_str(), d.removable ? 1 : 0,
              d.usb ? 1 : 0, static_cast<unsigned long long>(d.size));
}

}  // namespace

// Only a missing CD drive or a failed open ends the run with 1. After that a failing command just
// shows in the output and the probe goes on, so the printed lines, closed by "probe done", carry
// the results and not the exit code.
int main() {
  std::vector<platform::BlockDevice> cds = platform::ListCdDrives();
  for (const auto& d : platform::ListWholeDisks()) PrintDevice("disk", d);
  for (const auto& d : cds) PrintDevice("cd", d);
  if (cds.empty()) {
    std::printf("no CD drive\n");
    return 1;
  }
  burn::DeviceHandle handle;
  if (!handle.Open(cds[0], burn::DeviceHandle::Sharing::kReadOnly)) {
    std::printf("open failed %u\n", platform::GetLastSystemError());
    return 1;
  }
  std::printf("tur %04X\n", burn::WaitUnitReady(handle));
  // Starts at 0 so that the address built from it further down is defined even if the call leaves
  // it unset.
  uint32_t last = 0;
  unsigned long long bytes = burn::ReadCapacity(handle, &last);
  std::printf("capacity %llu last %u\n", bytes, last);
  std::printf("profile %04X\n", burn::GetCurrentProfile(handle));
  std::array<uint8_t, 12> page{};
  bool sensed = burn::ModeSense10(handle, 0x2A, page);
  std::printf("page2a %d", sensed ? 1 : 0);
  for (uint8_t b : page) std::printf(" %02X", b);
  std::printf("\n");
  std::vector<char> block(2048);
  uint32_t read = 0;
  bool ok = burn::ReadBlocks(handle, 16, block, &read);  // the primary volume descriptor
  // Bytes 1 to 5 of the descriptor hold the identifier CD001, after the type byte; %.5s stops
  // there, as no terminating zero is promised.
  std::printf("read16 %d %u %.5s\n", ok ? 1 : 0, read, block.data() + 1);
  // Past the last block: CHECK CONDITION with the drive's sense data.
  platform::ScsiRequest request;
  // READ(10) for one block, with the address split high byte first: if last is 999, the address is
  // 1007 or 0x3EF, sent as 00 00 03 EF.
  request.cdbLength = 10;
  request.cdb = {0x28,
                 0,
                 static_cast<uint8_t>((last + 8) >> 24),
                 static_cast<uint8_t>((last + 8) >> 16),
                 static_cast<uint8_t>((last + 8) >> 8),
                 static_cast<uint8_t>(last + 8),
                 0,
                 0,
                 1,
                 0};
  request.dataIn = platform::SCSI_IOCTL_DATA_IN;
  request.dataBuffer = block.data();
  request.dataTransferLength = 2048;
  request.timeOutValue = 10;
  int result = burn::ScsiPassThrough(request, handle);
  // In fixed-format sense data, byte 2 carries the sense key, and bytes 12 and 13 the additional
  // sense code and its qualifier.
  std::printf("beyond %d %02X/%02X/%02X\n", result, request.sense[2], request.sense[12], request.sense[13]);
  std::array<uint8_t, 4> info{};
  std::printf("discinfo %d\n", burn::ReadDiscInfo(handle, info) ? 1 : 0);
  burn::StorageDescriptor descriptor;
  if (burn::QueryStorageDescriptor(descriptor, handle)) {
    std::printf("descriptor type=%u removable=%d vendor=%s product=%s bus=%u\n", descriptor.deviceType,
                descriptor.removableMedia ? 1 : 0, descriptor.vendorId.c_str(), descriptor.productId.c_str(),
                descriptor.busType);
  }
  handle.Close();
  std::printf("writers %d\n", burn::EnumCdWriters());
  std::printf("probe done\n");
  return 0;
}
