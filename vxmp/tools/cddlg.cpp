#include "tools/cddlg.h"

#include "app/common.h"
#include "burn/burncd.h"
#include "burn/io.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/system.h"
#include "tools/imagedlg.h"
#include "ui/layer.h"
#include "ui/resource.h"

namespace tools {

CCDDlg::CCDDlg(ui::WindowHandle parent)
    : ui::Dialog(res::kCdDialog, parent), tool_(ImageDoneHandler([this](unsigned code) { OnImageDone(code); })) {
  OnCommand(res::kBurnBox, [this] { OnBurnBox(); });
  OnCommand(res::kCdBrowse, [this] {
    BrowseImagePath(*this, res::kCdPath, path_, "ISO Files (*.iso)|*.iso|All Files|*.*||",
                    "Select Location for ISO CD Image File");
  });
}

bool CCDDlg::OnInitDialog() {
  path_ = DefaultImagePath("[CD]", "diags.iso");
  Item(res::kCdPath).SetText(path_);
  const char* off = nullptr;
  if (!app::IsAdministrator()) {
    off = "Burning is off: it needs administrator rights.";
  } else if (burn::EnumCdWriters() == 0) {
    off = "Burning is off: no drive that writes CD-R or CD-RW media was found.";
  }
  Item(res::kBurnBox).Enable(off == nullptr);
  Item(res::kBurnOffReason).SetText(off != nullptr ? off : "");
  return true;
}

void CCDDlg::OnBurnBox() {
  bool burning = Burning();
  Item(res::kCdPath).Enable(!burning);
  Item(res::kCdBrowse).Enable(!burning);
  Item(res::kCdPath).SetText(burning ? "Burn CD" : path_);
}

void CCDDlg::OnOK() {
  ui::WaitCursor wait;
  std::string path = Burning() ? std::string() : Item(res::kCdPath).Text();
  if (!Burning() && !AcceptablePath(Handle(), path)) return;
  BringMainWindowToTop();
  ShowWindow(false);
  if (Burning()) {
    platform::SetLastSystemError(0);
    if (!burnImage_.Create()) {
      // The dialog goes first; the reason follows over the main window.
      unsigned code = platform::GetLastSystemError();
      EndDialog(ui::IDOK);
      if (ui::Backend* backend = ui::CurrentBackend()) {
        backend->Post([code] {
          platform::SetLastSystemError(code);
          app::ReportLastError(false, "Failed to create the CD. Create temporary filename", "Error");
        });
      }
      return;
    }
    path = burnImage_.Path();
  } else if (!MayReplace(path)) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  path_ = path;
  StartImageTool(*this, tool_, CdToolCommand(ImageToolVersion(), path_));
}

void CCDDlg::OnImageDone(unsigned exitCode) {
  if (exitCode == 0 && Burning()) {
    burn::CBurnCD burner;
    burner.SetImagePath(&path_);
    burner.DoModal();
  } else if (exitCode == 0) {
    platform::HandOver(path_);
    ui::MessageBox(ui::MainWindow(), "The CD ISO image file was successfully created.", "Success!",
                   ui::MB_ICONINFORMATION);
  } else if (exitCode != kNotStarted && !Burning()) {
    // A tool that never started left the user's file alone.
    platform::DeleteLocalFile(path_);
  }
  burnImage_.Delete();
  EndDialog(ui::IDOK);
}

}  // namespace tools
