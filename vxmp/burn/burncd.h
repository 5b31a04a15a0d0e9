// Burning an ISO image onto a CD-R or CD-RW in one track-at-once session:
// CBurnCD (template 112) lets the user pick a writer and runs BurnThread,
// which sends the MMC commands in a fixed order, asks for media itself and
// reports through WM_TASK_PROGRESS and WM_TASK_DONE. Before success is
// reported the written blocks are read back and compared with the image,
// unless media.cfg's VerifyWrites turns that off.
#pragma once

#include "widgets/drive_list.h"
#include "platform/block_devices.h"
#include "ui/dialog.h"
#include "widgets/fontstatic.h"

#include <memory>
#include <string>
#include <vector>

namespace burn {

// Status texts of WM_TASK_PROGRESS (lParam), as the status line shows them.
extern const char* const kStatusWaitingForDrive;  // " Waiting for the drive to become ready..."
extern const char* const kStatusVerifying;        // " Verifying the CD..."

// What CBurnCD hands to BurnThread. The dialog owns it; the thread opens the
// drive into it and leaves everything alone once it has posted WM_TASK_DONE,
// after which the dialog closes the drive and frees the block.
struct BurnParams {
  ui::WindowHandle window = ui::kNoWindow;  // receives the messages; owns the thread's boxes
  platform::DeviceHandle drive;             // opened by the thread
  platform::BlockDevice device;             // the chosen writer, as listed
  const std::string* imagePath = nullptr;   // the ISO image (whole 2048-byte blocks)
  bool verify = true;                       // read the CD back before success
};

// The burn: opens the writer, waits for a CD-R or CD-RW (the user prompted
// for one), erases a written CD-RW, writes the image from LBA 0 in 16 KiB
// chunks, flushes the cache, closes the session and, with verify, reads the
// blocks back. Progress 5, 10, 30, 35, 35..84 while copying, 85..98 while
// verifying, 100 at the end. Every outcome is shown here; once the tray has
// been locked it is unlocked again on every path. Ends by posting
// WM_TASK_DONE(0, 0); returns 1 when the CD was written (and verified).
unsigned BurnThread(BurnParams* params);

// A writer as the list offers it.
struct CdWriter {
  platform::BlockDevice device;  // as listed; the burn opens it only while its identity holds
  std::string text;              // the entry, "(sr0) VENDOR PRODUCT"
};

class CBurnCD : public ui::Dialog {
 public:
  explicit CBurnCD(ui::WindowHandle parent = ui::kNoWindow);

  // The image to burn; WM_TASK_DONE deletes it. Set before DoModal.
  void SetImagePath(const std::string* path) { imagePath_ = path; }

 protected:
  // The writer list in name order; without a writer the dialog closes
  // (IDCANCEL) after "No CD writers were found.". The list follows writers
  // as they come and go until Burn.
  bool OnInitDialog() override;
  // Burn: buttons off, animation on, BurnThread started. A selected writer
  // that left the list is told and the dialog stays.
  void OnOK() override;

 private:
  void RefreshList();
  void OnTaskProgress(unsigned percent, const char* status);
  // WM_TASK_DONE: the drive closed, the image deleted, the dialog ended (IDOK).
  void OnTaskDone();

  widgets::CFontStatic warning_;
  widgets::DriveList<CdWriter> writers_;
  const std::string* imagePath_ = nullptr;
  std::unique_ptr<BurnParams> params_;
};

}  // namespace burn
