// The USB flash drive flow on Windows through the platform seam: the drive
// listed from the device manager with its volume, the image tool started,
// and the volume locked and dismounted around the raw copy, the copy flushed
// and read back, the partition table refreshed and the volume unlocked, in
// that order, and every handle closed.
#include "devices/usbdlg.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "flow_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr size_t kImageBytes = 65536;

std::string Image() { return fake::Pattern(kImageBytes, 7); }

fake::ScsiAnswer FlashScsi(const SCSI_PASS_THROUGH_DIRECT& r) {
  if (r.Cdb[0] == 0x00) return {};  // TEST UNIT READY
  if (r.Cdb[0] == 0x25) {
    // READ CAPACITY: 2,000,000,000 bytes, last LBA 3,906,249.
    return {0, {}, {0x00, 0x3B, 0x9A, 0xC9, 0x00, 0x00, 0x02, 0x00}, {}};
  }
  return {0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0}, {}, {}};
}

class UsbFlow : public fake::FlowTest {
 protected:
  UsbFlow() : FlowTest("usb_flow_test") {}
  void SetUp() override {
    fake::Drive flash;
    flash.name = "PhysicalDrive1";
    flash.path = L"\\\\.\\PhysicalDrive1";
    flash.number = 1;
    flash.vendor = "VORNSIM";
    flash.product = "FLASH DISK";
    flash.revision = "1.00";
    flash.serial = "SIM0001";
    flash.removable = true;
    flash.bus = BusTypeUsb;
    flash.bytes = 2000000000;
    flash.scsi = FlashScsi;
    system_.AddDrive(flash);
    fake::Drive entry = flash;
    entry.name = "interface 1";
    entry.path = L"\\\\?\\usbstor#disk&ven_vornsim#1";
    system_.AddDrive(entry);
    system_.AddDiskInterface(entry.path);
    system_.AddLetter('E', DRIVE_REMOVABLE);
    fake::Drive volume;
    volume.name = "E:";
    volume.path = L"\\\\.\\E:";
    volume.number = 1;
    volume.label = L"DIAGS";
    volume.fileSystem = L"FAT";
    system_.AddDrive(volume);
    fake::MakeImagesOf(system_, Image());
  }

  // The journal from the first line that holds from on.
  Strings JournalFrom(const std::string& from, const Strings& words) const {
    Strings all = system_.Calls(words);
    auto start = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(from) != std::string::npos; });
    return Strings(start, all.end());
  }
};

TEST_F(UsbFlow, TheVolumeIsLockedAndDismountedAroundTheCopyAndUnlockedAfterIt) {
  devices::CUSBDlg dialog;
  std::string entry;
  std::thread person([&] {
    ASSERT_TRUE(backend_.WaitFor([] {
      ui::Dialog* top = ui::TopDialog();
      return top != nullptr && top->TemplateId() == 105 && top->IsWindowEnabled();
    }, 10s));
    backend_.Call([&] { entry = ui::TopDialog()->Item(1004).Text(); }, 5s);
    backend_.Press(1);
  });
  dialog.DoModal();
  person.join();

  EXPECT_EQ(entry, "(E:) [FAT:DIAGS] 2000MB - VORNSIM FLASH DISK 1.00");
  std::vector<fake::ProcessStart> starts = system_.ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].application, L".\\imgforge.exe");
  EXPECT_EQ(starts[0].commandLine.rfind(L"imgforge.exe media.cfg FLASH -v\"Unknown\" -t3906250 -i\".\\~DP", 0), 0u);
  EXPECT_EQ(system_.DataOf("PhysicalDrive1"), Image());
  Strings expected = {
      "CreateFileW PhysicalDrive1 rw share r no-buffering write-through",
      "CreateProcessW imgforge.exe media.cfg FLASH",
      // FindVolumeOfDisk: the letter asked for its disk without rights, then opened.
      "CreateFileW E: - share rw",
      "CloseHandle E:",
      "CreateFileW E: rw share rw",
      "DeviceIoControl E: FSCTL_LOCK_VOLUME",
      "DeviceIoControl E: FSCTL_DISMOUNT_VOLUME",
      "WriteFile PhysicalDrive1 32768 x 2",
      "FlushFileBuffers PhysicalDrive1",
      "ReadFile PhysicalDrive1 32768 x 2",
      "DeviceIoControl E: IOCTL_DISK_UPDATE_PROPERTIES",
      "DeviceIoControl E: FSCTL_UNLOCK_VOLUME",
      "CloseHandle E:",
      "CloseHandle PhysicalDrive1",
  };
  Strings seen = JournalFrom("share r no-buffering",
                             {"CreateFileW PhysicalDrive1 rw", "CreateFileW E:", "CreateProcessW", "FSCTL",
                              "UPDATE_PROPERTIES", "WriteFile", "ReadFile", "FlushFileBuffers", "CloseHandle E:",
                              "CloseHandle PhysicalDrive1"});
  for (std::string& line : seen) {
    if (line.rfind("CreateProcessW", 0) == 0) line = line.substr(0, std::string("CreateProcessW imgforge.exe media.cfg FLASH").size());
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(system_.OpenHandles(), Strings{});
  // The box said so, and the temporary image is gone.
  EXPECT_TRUE(ShowedSuccess());
  for (const auto& file : fs::directory_iterator(folder_.Path())) ADD_FAILURE() << "left behind: " << file.path();
}

}  // namespace
