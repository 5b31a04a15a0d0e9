// CVXMPDlg, the main dialog: a menu of large buttons, one per kind of media,
// the version line, two link texts and the system-menu entries (a context
// menu on GTK). It also makes the program's one user-rights check.
#pragma once

#include "app/administrator_copy.h"
#include "app/common.h"
#include "ui/dialog.h"
#include "widgets/fontstatic.h"
#include "widgets/foobutton.h"

#include <functional>
#include <thread>

namespace app {

// Controls of the four main-dialog templates (101 to 104).
constexpr ui::ControlId kLogoButton = 1025;
constexpr ui::ControlId kVersionLine = 1008;
constexpr ui::ControlId kSystemsLink = 1009;
constexpr ui::ControlId kReadmeLink = 1007;
constexpr ui::ControlId kUsbButton = 1000;
constexpr ui::ControlId kCdButton = 1002;
constexpr ui::ControlId kDisketteButton = 1003;
constexpr ui::ControlId kUpdateButton = 1005;
constexpr ui::ControlId kImageButton = 1001;
constexpr ui::ControlId kFinishedButton = 1045;

// System-menu commands (compared after masking off the low four bits).
constexpr unsigned kAboutCommand = 0x10;
constexpr unsigned kReadmeCommand = 0x20;
constexpr unsigned kReleaseInfoCommand = 0x30;

// The looks of the version line and the links (SetFontStyle, empty face).
constexpr ui::Colour kLinkBlue = 0xFF0000;   // COLORREF of RGB 0, 0, 255
constexpr ui::Colour kLinkGrey = 0x808080;

// The main template for the media.cfg in the working directory: "[TORVALE]"
// 104, else "[OSPRYN]" 103, else "[Disk1]" 101, else 102 (also without the
// file). Headers are whole lines, compared without regard to case.
int ChooseMainTemplate();

class CVXMPDlg : public ui::Dialog {
 public:
  // templateId: 101 to 104. isAdministrator: the rights test made at paint
  // time. administratorCopy, when given and available, is offered after the
  // notice; while it runs this dialog is hidden, and when it has ended the
  // dialog ends too, unless pkexec did not start it: then the dialog comes
  // back and says why.
  explicit CVXMPDlg(int templateId, std::function<bool()> isAdministrator = IsAdministrator,
                    AdministratorCopy* administratorCopy = nullptr);
  ~CVXMPDlg() override;

  // The exit code of the administrator copy that ran, 0 when none did.
  int AdministratorCopyExitCode() const { return administratorExitCode_; }

  // The state the initialisation read from Version.txt and readme.txt.
  bool ReleaseInfoAvailable() const { return releaseInfoAvailable_; }
  bool ReadmeAvailable() const { return readmeAvailable_; }
  // True until a non-administrator has been told that some buttons are off.
  bool AdminCheckPending() const { return adminCheckPending_; }

  const widgets::CFontStatic& VersionLine() const { return versionLine_; }
  const widgets::CHoverFontStatic& SystemsLink() const { return systemsLink_; }
  const widgets::CHoverFontStatic& ReadmeLink() const { return readmeLink_; }

  // The hand over a link that leads somewhere, else the arrow.
  ui::Cursor CursorFor(ui::ControlId id) override;

 protected:
  bool OnInitDialog() override;
  // Enter: the flow of the focused flow button, or the end of the program.
  void OnOK() override;

 private:
  void SetUpControls();
  void CheckRights();
  void OfferAdministratorCopy();
  void AdministratorCopyEnded(int exitCode);
  intptr_t OnSysCommand(uintptr_t command, intptr_t lParam);
  void ShowReleaseInformation();
  void ShowReadme();

  std::function<bool()> isAdministrator_;
  AdministratorCopy* administratorCopy_;
  std::thread administratorWait_;
  int administratorExitCode_ = 0;
  bool adminCheckPending_ = true;
  bool releaseInfoAvailable_ = false;
  bool readmeAvailable_ = false;
  widgets::FooButton logo_, usb_, cd_, diskette_, update_, image_, finished_;
  widgets::CFontStatic versionLine_;
  widgets::CHoverFontStatic systemsLink_, readmeLink_;
};

}  // namespace app
