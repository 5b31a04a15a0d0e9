#include "tools/cddlg.h"

#include "app/common.h"
#include "burn/burncd.h"
#include "burn/io.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/system.h"
#include "tools/imagedlg.h"
#include "ui/layer.h"

namespace tools {

namespace {

constexpr ui::ControlId kBurnBox = 1029;
constexpr ui::ControlId kPathEdit = 1016;
constexpr ui::ControlId kBrowse = 1017;
constexpr ui::ControlId kBurnOffReason = 1052;

}  // namespace

CCDDlg::CCDDlg(ui::WindowHandle parent) : ui::Dialog(109, parent) {
  OnCommand(kBurnBox, [this] { OnBurnBox(); });
  OnCommand(kBrowse, [this] {
    BrowseImagePath(*this, kPathEdit, path_, "ISO Files (*.iso)|*.iso|All Files|*.*||",
                    "Select Location for ISO CD Image File");
  });
  OnMessage(app::WM_IMAGE_DONE, [this](uintptr_t exitCode, intptr_t) {
    OnImageDone(static_cast<unsigned>(exitCode));
    return intptr_t(0);
  });
}

bool CCDDlg::OnInitDialog() {
  path_ = DefaultImagePath("[CD]", "diags.iso");
  Item(kPathEdit).SetText(path_);
  const char* off = nullptr;
  if (!app::IsAdministrator()) {
    off = "Burning is off: it needs administrator rights.";
  } else if (burn::EnumCdWriters() == 0) {
    off = "Burning is off: no drive that writes CD-R or CD-RW media was found.";
  }
  Item(kBurnBox).Enable(off == nullptr);
  Item(kBurnOffReason).SetText(off != nullptr ? off : "");
  return true;
}

void CCDDlg::OnBurnBox() {
  bool burning = Burning();
  Item(kPathEdit).Enable(!burning);
  Item(kBrowse).Enable(!burning);
  // The words "Burn CD" go into the edit only, never into path_, so clearing the box can bring the
  // path back.
  Item(kPathEdit).SetText(burning ? "Burn CD" : path_);
}

void CCDDlg::OnOK() {
  ui::WaitCursor wait;
  std::string path = Burning() ? std::string() : Item(kPathEdit).Text();
  if (!Burning() && !AcceptablePath(Handle(), path)) return;
  BringMainWindowToTop();
  ShowWindow(false);
  if (Burning()) {
    platform::SetLastSystemError(0);
    std::optional<std::string> temporary = platform::CreateTempImageFile();
    if (!temporary) {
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
    path = *temporary;
  } else if (!MayReplace(path)) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  path_ = path;
  commandLine_ = CdToolCommand(ImageToolVersion(), path_);
  StartImageTool(*this, commandLine_, params_);
}

void CCDDlg::OnImageDone(unsigned exitCode) {
  params_.reset();
  if (exitCode == 0 && Burning()) {
    burn::CBurnCD burner;
    burner.SetImagePath(&path_);
    burner.DoModal();
    platform::DeleteTempImageFile(path_);
  } else if (exitCode == 0) {
    platform::HandOver(path_);
    ui::MessageBox(ui::MainWindow(), "The CD ISO image file was successfully created.", "Success!",
                   ui::MB_ICONINFORMATION);
  } else if (Burning()) {
    platform::DeleteTempImageFile(path_);
  } else if (exitCode != kNotStarted) {
    platform::DeleteLocalFile(path_);  // a tool that never started left the user's file alone
  }
  EndDialog(ui::IDOK);
}

}  // namespace tools
