#include "app/flows.h"

#include "tools/cddlg.h"
#include "tools/imagedlg.h"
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

int RunUsbFlow() { return RunPlainDialog(105); }
int RunCdFlow() {
  tools::CCDDlg dialog;
  return dialog.DoModal();
}
int RunDisketteFlow() { return RunPlainDialog(107); }
int RunUpdateFlow() {
  tools::CUPDlg dialog;
  return dialog.DoModal();
}
int RunImageFlow() {
  tools::CImageDlg dialog;
  return dialog.DoModal();
}

}  // namespace app
