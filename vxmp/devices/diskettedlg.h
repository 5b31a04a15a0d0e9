// The diskette set's drive selection: CDisketteDlg (template 107) lists the
// drives that take 1.44 MB diskettes and, on OK, counts the diskettes of the
// set ([Disk1], [Disk2] ... in media.cfg). The set itself runs afterwards
// (RunDisketteSet, diskxdlg.h).
#pragma once

#include "widgets/drive_list.h"
#include "platform/block_devices.h"
#include "ui/dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace devices {

// A drive as the list offers it.
struct DisketteDrive {
  platform::BlockDevice device;  // as listed
  std::string displayName;       // the entry text, "3\u00bd Floppy (fd0)"
};

// The drives that take 1.44 MB diskettes, in name order: the floppy driver's
// (platform/floppy.h) and USB floppies holding a 1,474,560-byte medium;
// never one that the system holds (platform/mounts.h).
std::vector<DisketteDrive> ListDisketteDrives();

// The drive's entry as it is now, when it is still the drive that was listed
// (device number, serial, vendor and model; the size comes and goes with the
// diskette); nothing when it changed or went.
std::optional<platform::BlockDevice> CurrentDiskette(const DisketteDrive& listed);

class CDisketteDlg : public ui::Dialog {
 public:
  CDisketteDlg();

  // After DoModal returned IDOK: the chosen drive and the number of
  // diskettes (1 to 9).
  const DisketteDrive& Drive() const { return chosen_; }
  unsigned Total() const { return total_; }

 protected:
  // Lists the drives; without one shows the warning and closes (IDCANCEL).
  bool OnInitDialog() override;
  // Counts the diskettes; none is the "Serious Error" and the dialog stays.
  // A selected drive that left the list is told and the dialog stays.
  void OnOK() override;

 private:
  void RefreshList();

  widgets::DriveList<DisketteDrive> drives_;
  DisketteDrive chosen_;
  unsigned total_ = 0;
};

// The number of consecutive [Disk1], [Disk2] ... headers in media.cfg, at
// most 9 (the digit is one character).
unsigned CountDiskettes();

// The box that tells that the diskette drive named has changed or is no
// longer connected since it was selected, nothing written.
void DisketteChangedBox(ui::WindowHandle owner, const std::string& name);

}  // namespace devices
