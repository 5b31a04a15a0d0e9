// One diskette of the set: CDiskXDlg (template 110) asks for a blank
// diskette, has the image tool build the diskette's image from its [DiskN]
// section, and writes it raw onto the drive with ImageCopyThread while the
// progress dialog shows. One object serves all diskettes of a set.
#pragma once

#include "devices/copy_flow.h"
#include "devices/diskettedlg.h"
#include "devices/image_copy.h"
#include "platform/places.h"
#include "platform/rawdevice.h"
#include "tools/process_runner.h"
#include "ui/task.h"
#include "widgets/fontstatic.h"

#include <string>

namespace devices {

class CDiskXDlg : public CopyFlowDlg {
 public:
  CDiskXDlg(const DisketteDrive& drive, unsigned total);

  // The diskette the next DoModal makes, counted from 1.
  void SetIndex(unsigned index) { index_ = index; }

 protected:
  bool OnInitDialog() override;
  // Builds the image and copies it; the buttons stay off meanwhile.
  void OnOK() override;
  // Nothing to cancel while the image is built or copied.
  void OnCancel() override;
  void OnImageDone(unsigned exitCode) override;
  void OnTaskProgress(const ui::TaskProgress& progress) override;
  void OnTaskDone(const ui::TaskDone& done) override;

 private:
  bool OpenDrive(const platform::BlockDevice& now);
  // Unlocks and closes the drive, deletes the image.
  void Release();
  // After a failure before the copy ran: Release, and the set ends.
  void EndSet();

  unsigned index_ = 0;
  unsigned total_ = 0;
  DisketteDrive drive_;
  platform::RawDevice device_;
  platform::TemporaryImage tempImage_;
  bool progressSeen_ = false;
  bool working_ = false;
  CopyParams copyParams_;  // a copy after "Media not present" starts with the same
  widgets::CFontStatic warning_;
  VolumeLock lock_;
  ui::Task task_;  // the last member: its thread ends before what it uses goes
};

// Runs the set on drive: CDiskXDlg once per diskette 1 .. total, until one
// does not end with IDOK.
void RunDisketteSet(const DisketteDrive& drive, unsigned total);

}  // namespace devices
