// The flows the main dialog's buttons start, each a modal dialog owned by the
// main window that lives while it is open. Each returns the dialog's result.
#pragma once

namespace app {

int RunUsbFlow();       // CUSBDlg, template 105
int RunCdFlow();        // CCDDlg, template 109
int RunDisketteFlow();  // CDisketteDlg, template 107
int RunUpdateFlow();    // CUPDlg, template 144
int RunImageFlow();     // CImageDlg, template 106

}  // namespace app
