// The USB flash drive: CUSBDlg (template 105) lists the USB flash drives that
// can take the diagnostics, has the image tool build a FAT16 hard-disk image
// sized for the chosen one, and writes it raw over the whole drive with
// ImageCopyThread while the progress dialog shows.
#pragma once

#include "burn/io.h"
#include "devices/copy_flow.h"
#include "widgets/drive_list.h"
#include "devices/image_copy.h"
#include "platform/block_devices.h"
#include "platform/mounts.h"
#include "platform/rawdevice.h"
#include "tools/process_runner.h"
#include "widgets/fontstatic.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devices {

// The largest image: a FAT16 partition's worth of sectors.
constexpr uint32_t kLargestLastLba = 0x3EFFFF;

// A drive as the list offers it.
struct UsbDrive {
  platform::BlockDevice device;  // as listed; OK opens it only while its identity holds
  std::string text;              // the entry
};

// The entry text: "(sdb1) " for the drive's volume, "[FAT:DIAGS] " for its
// file system and label (each cut to 15 characters), "%dMB - " with the
// capacity in decimal megabytes rounded to nearest, then vendor (8), product
// (16) and revision (8) characters, trailing blanks trimmed after each.
std::string UsbEntryText(const std::optional<std::string>& volume, const std::optional<platform::VolumeInfo>& info,
                         uint64_t capacity, const burn::StorageDescriptor& descriptor);

// The USB flash drives: whole disks on a USB path that the storage
// descriptor calls direct-access and removable, of a capacity strictly
// between 3,000,000 and 17,000,000,000 bytes by READ CAPACITY; never one that
// the system holds (platform/mounts.h). In name order.
std::vector<UsbDrive> ListUsbDrives();

class CUSBDlg : public CopyFlowDlg {
 public:
  CUSBDlg();

 protected:
  // Lists the drives; without one shows the warning and closes (IDCANCEL).
  bool OnInitDialog() override;
  // Opens the drive, reads its size, asks about a drive above the FAT16
  // limit, and starts the image tool.
  void OnOK() override;
  // Cancel is off once OK was pressed.
  void OnCancel() override;
  void OnImageDone(unsigned exitCode) override;
  void OnTaskProgress(unsigned percent, const char* status) override;
  void OnTaskDone(unsigned code, const char* text) override;

 private:
  void RefreshList();
  // The selected drive has changed or gone since it was listed.
  void DriveChangedBox();
  // The handle the volume operations go through: the volume's, else the drive's.
  platform::RawDevice& LockTarget() { return volume_.IsOpen() ? volume_ : device_; }
  void CloseHandles();
  // Releases what the flow holds (unlock: once the image was built) and
  // closes the dialog (IDOK).
  void EndFlow(bool unlock);

  widgets::DriveList<UsbDrive> drives_;
  platform::RawDevice device_;
  platform::RawDevice volume_;
  uint32_t lastLba_ = 0;
  std::string tempImagePath_;
  std::string commandLine_;
  bool running_ = false;
  std::unique_ptr<tools::ImageToolParams> runnerParams_;
  std::unique_ptr<CopyParams> copyParams_;
  widgets::CFontStatic warning_;
};

}  // namespace devices
