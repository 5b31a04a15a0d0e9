// The diskette set's drive selection: CDisketteDlg (template 107) lists the
// drives that take 1.44 MB diskettes and, on OK, counts the diskettes of the
// set ([Disk1], [Disk2] ... in media.cfg). The set itself runs afterwards
// (RunDisketteSet, diskxdlg.h).
#pragma once

#include "ui/dialog.h"

#include <string>
#include <vector>

namespace devices {

// A drive as the list offers it. The identity is what must still hold when
// the set writes to it: the list is read again then, and a drive whose
// identity changed is not written.
struct DisketteDrive {
  std::string name;         // kernel name: "fd0", "sdc"
  std::string devicePath;   // its node under the system root
  std::string displayName;  // the entry text, "3\u00bd Floppy (fd0)"
  std::string identity;     // device number, and for a USB floppy serial, size, vendor and model
  uint64_t deviceNumber = 0;  // st_rdev the node must have (0 = any, for a substitute)
};

// The drives that take 1.44 MB diskettes, in name order: the floppy driver's
// (platform/floppy.h); never one that the system holds (platform/mounts.h).
std::vector<DisketteDrive> ListDisketteDrives();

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
  void OnOK() override;

 private:
  // Fills the list; the selection follows the drive that had it, else the
  // entry at reselect, else the first.
  void RefreshList(int reselect);

  std::vector<DisketteDrive> drives_;  // the entries' item data index this
  DisketteDrive chosen_;
  unsigned total_ = 0;
};

// The number of consecutive [Disk1], [Disk2] ... headers in media.cfg, at
// most 9 (the digit is one character).
unsigned CountDiskettes();

}  // namespace devices
