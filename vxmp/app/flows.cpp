#include "app/flows.h"

#include "devices/diskettedlg.h"
#include "devices/diskxdlg.h"
#include "devices/usbdlg.h"
#include "tools/updlg.h"
#include "ui/dialog.h"

namespace app {

namespace {

// A flow's template with nothing behind it yet.
int RunPlainDialog(int templateId) {
  ui::Dialog dialog(templateId);
  return dialog.DoModal();
}

}  // namespace

int RunUsbFlow() {
  devices::CUSBDlg dialog;
  return dialog.DoModal();
}
int RunCdFlow() { return RunPlainDialog(109); }
int RunDisketteFlow() {
  devices::CDisketteDlg dialog;
  int result = dialog.DoModal();
  if (result == ui::IDOK) devices::RunDisketteSet(dialog.Drive(), dialog.Total());
  return result;
}
int RunUpdateFlow() {
  tools::CUPDlg dialog;
  return dialog.DoModal();
}
int RunImageFlow() { return RunPlainDialog(106); }

}  // namespace app
