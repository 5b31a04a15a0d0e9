/*
 * Runs each flow as a modal dialog on the stack and returns what DoModal gave; only the diskette
 * flow has work left after its dialog ends.
 */
#include "app/flows.h"

#include "devices/diskettedlg.h"
#include "devices/diskxdlg.h"
#include "devices/usbdlg.h"
#include "tools/cddlg.h"
#include "tools/imagedlg.h"
#include "tools/updlg.h"

namespace app {

int RunUsbFlow() {
  devices::CUSBDlg dialog;
  return dialog.DoModal();
}
int RunCdFlow() {
  tools::CCDDlg dialog;
  return dialog.DoModal();
}
int RunDisketteFlow() {
  devices::CDisketteDlg dialog;
  int result = dialog.DoModal();
  // The result is returned unchanged, whatever the diskette set does.
  if (result == ui::IDOK) devices::RunDisketteSet(dialog.Drive(), dialog.Total());
  return result;
}
int RunUpdateFlow() {
  tools::CUPDlg dialog;
  return dialog.DoModal();
}
int RunImageFlow() {
  tools::CImageDlg dialog;
  return dialog.DoModal();
}

}  // namespace app
