/*
 * Runs the main window: it reads its texts and links from local files, starts a media flow for
 * each click, and deals once with a user who lacks administrator rights. Initialisation sets the
 * availability flags that the menu, the links and the cursor later rely on. The rights path is a
 * chain of messages: a paint runs the check, the check posts the notice, the notice leads to the
 * offer, and a waiting thread posts the copy's exit code back. Dialog state is thus changed by
 * message handlers, while the thread only waits and posts.
 */
#include "app/vxmpdlg.h"

#include "app/application.h"
#include "app/artwork.h"
#include "app/flows.h"
#include "app/infodlgs.h"
#include "platform/files.h"
#include "ui/layer.h"

#include <string>

namespace app {

namespace {

// Posted by the rights check, so that the notice comes after the paint.
constexpr unsigned kRightsNotice = ui::WM_USER + 1;
// Posted when the administrator copy has ended; wParam its exit code.
constexpr unsigned kAdministratorCopyEnded = ui::WM_USER + 2;

constexpr const char* kRightsNoticeText =
    "You must be a member of the local administrators group to access the USB flash drive, diagnostic "
    "partition update or built in CD burning features of this program.";

constexpr const char* kAdministratorOfferText =
    "Start this program again with administrator rights? You will be asked for an administrator's "
    "password.";

constexpr const char* kNoRightsCancelled =
    "The program was not started again with administrator rights: the password prompt was cancelled. "
    "You can go on here without them.";
constexpr const char* kNoRightsRefused =
    "The program was not started again with administrator rights: pkexec could not ask for a password "
    "(no polkit authentication agent is running in this session) or you are not authorised. You can go on "
    "here without them.";

// No output string and a size of 0 are passed, so only the found or not found result counts.
bool HasHeader(const char* header) {
  return GetConfigValue("media.cfg", std::nullopt, header, false, nullptr, 0);
}

// Changes the look only; a greyed link still gets clicks, which the command handlers drop by
// testing the availability flags.
void SetLinkLook(widgets::CFontStatic& link, bool available) {
  if (available) {
    link.SetFontStyle("", 15, kLinkBlue, widgets::kFontUnderline | widgets::kAlignCentre);
  } else {
    link.SetFontStyle("", 15, kLinkGrey, widgets::kAlignCentre);
  }
}

// The flow buttons in the order Enter looks at them, with their bitmaps.
struct FlowButton {
  ui::ControlId id;
  int bitmap;
  int (*run)();
};
// The constructor and OnOK both walk this table, so an entry here gives a button its click action
// and its Enter action together.
constexpr FlowButton kFlows[] = {
    {kUsbButton, kUsbBitmap, RunUsbFlow},
    {kCdButton, kCdBitmap, RunCdFlow},
    {kDisketteButton, kDisketteBitmap, RunDisketteFlow},
    {kUpdateButton, kUpdateBitmap, RunUpdateFlow},
    {kImageButton, kImageBitmap, RunImageFlow},
};

}  // namespace

int ChooseMainTemplate() {
  // The first match wins: a file holding both [OSPRYN] and [Disk1] gives 103.
  if (HasHeader("[TORVALE]")) return 104;
  if (HasHeader("[OSPRYN]")) return 103;
  if (HasHeader("[Disk1]")) return 101;
  return 102;
}

CVXMPDlg::CVXMPDlg(int templateId, std::function<bool()> isAdministrator, AdministratorCopy* administratorCopy)
    : ui::Dialog(templateId), isAdministrator_(std::move(isAdministrator)), administratorCopy_(administratorCopy) {
  // The handler keeps its own copy of the function pointer, so it needs nothing from the loop
  // afterwards.
  for (const FlowButton& flow : kFlows) OnCommand(flow.id, [run = flow.run] { run(); });
  OnCommand(kFinishedButton, [this] { EndDialog(ui::IDCANCEL); });
  OnCommand(kSystemsLink, [this] {
    if (releaseInfoAvailable_) ShowReleaseInformation();
  });
  OnCommand(kReadmeLink, [this] {
    if (readmeAvailable_) ShowReadme();
  });
  OnMessage(ui::WM_SYSCOMMAND, [this](uintptr_t command, intptr_t lParam) { return OnSysCommand(command, lParam); });
  OnMessage(ui::WM_PAINT, [this](uintptr_t, intptr_t) {
    CheckRights();
    return intptr_t(0);
  });
  OnMessage(kRightsNotice, [this](uintptr_t, intptr_t) {
    ui::MessageBox(Handle(), kRightsNoticeText, "Notice", ui::MB_ICONINFORMATION);
    OfferAdministratorCopy();
    return intptr_t(0);
  });
  OnMessage(kAdministratorCopyEnded, [this](uintptr_t exitCode, intptr_t) {
    AdministratorCopyEnded(static_cast<int>(exitCode));
    return intptr_t(0);
  });
  // A later copy of the program asks this way whether we are it.
  OnMessage(ActivationMessage(), [](uintptr_t, intptr_t) { return intptr_t(ActivationMessage()); });
}

CVXMPDlg::~CVXMPDlg() {
  // Destroying a joinable std::thread would terminate the program, and the thread still uses this
  // object. The destructor therefore blocks until Wait has returned.
  if (administratorWait_.joinable()) administratorWait_.join();
}

bool CVXMPDlg::OnInitDialog() {
  ui::WaitCursor wait;
  // Other dialogs use this as the owner of their boxes, as CBurnCD does when it finds no writer.
  ui::SetMainWindow(Handle());
  // The widgets must be attached to their controls before the looks below are set through them.
  SetUpControls();

  AppendMenu("", 0);
  std::string oemVersion;
  releaseInfoAvailable_ =
      GetConfigValue("Version.txt", std::nullopt, "OEM Ver", true, &oemVersion, 20) && !oemVersion.empty();
  if (releaseInfoAvailable_) AppendMenu("&Release Information...", kReleaseInfoCommand);
  readmeAvailable_ = platform::PathExists("readme.txt");
  if (readmeAvailable_) AppendMenu("&View Readme...", kReadmeCommand);
  SetLinkLook(readmeLink_, readmeAvailable_);
  AppendMenu("&About VXMP...", kAboutCommand);

  SetIcon(kAppIcon);
  logo_.ApplyLogoSettings(kLogoBitmap);
  // An empty "Package =" line names nothing, so the template's caption stays.
  std::string package;
  if (GetConfigValue("media.cfg", std::nullopt, "Package", false, &package, 128) && !package.empty()) {
    SetCaption(package);
  }
  usb_.ApplyFlowButtonSettings(kUsbBitmap);
  cd_.ApplyFlowButtonSettings(kCdBitmap);
  diskette_.ApplyFlowButtonSettings(kDisketteBitmap);
  update_.ApplyFlowButtonSettings(kUpdateBitmap);
  image_.ApplyFlowButtonSettings(kImageBitmap);
  finished_.ApplyFlowButtonSettings(kFinishedBitmap);

  std::string versionText = "Diagnostic Version Unknown";
  if (releaseInfoAvailable_) {
    SAFE_FORMAT(versionText, 128, false, "Diagnostic Version %s", oemVersion.c_str());
  }
  Item(kVersionLine).SetText(versionText);
  versionLine_.SetFontStyle("", 18, 0, widgets::kFontBold | widgets::kAlignCentre);
  SetLinkLook(systemsLink_, releaseInfoAvailable_);

  Item(kFinishedButton).SetFocus();
  // As in Win32, false says that the focus has been set here and the default choice must not
  // replace it.
  return false;
}

void CVXMPDlg::SetUpControls() {
  Attach(kLogoButton, logo_);
  Attach(kUsbButton, usb_);
  Attach(kCdButton, cd_);
  Attach(kDisketteButton, diskette_);
  Attach(kUpdateButton, update_);
  Attach(kImageButton, image_);
  Attach(kFinishedButton, finished_);
  Attach(kVersionLine, versionLine_);
  Attach(kSystemsLink, systemsLink_);
  Attach(kReadmeLink, readmeLink_);
}

void CVXMPDlg::CheckRights() {
  // Runs at every paint. Once the notice is posted the flag skips the rights test; for an
  // administrator it stays true and the test is made again.
  if (!adminCheckPending_ || isAdministrator_()) return;
  Item(kUsbButton).Enable(false);
  Item(kUpdateButton).Enable(false);
  // Cleared before the box is up: the paints while it shows must not ask again.
  adminCheckPending_ = false;
  ui::PostMessage(Handle(), kRightsNotice, 0, 0);
}

void CVXMPDlg::OfferAdministratorCopy() {
  if (administratorCopy_ == nullptr || !administratorCopy_->Available()) return;
  if (ui::MessageBox(Handle(), kAdministratorOfferText, "Administrator Rights", ui::MB_YESNO | ui::MB_ICONQUESTION) !=
      ui::IDYES) {
    return;
  }
  if (!administratorCopy_->Start()) return;
  // Out of the way while the password is asked and the new copy runs.
  ShowWindow(false);
  ui::WindowHandle window = Handle();
  // Assigning to a std::thread that is still joinable terminates the program, so the old one is
  // joined first.
  if (administratorWait_.joinable()) administratorWait_.join();  // an earlier copy, long ended
  // Wait blocks, so it runs off the UI thread. The exit code travels as an unsigned message
  // parameter and is cast back to int on arrival, so -1 comes out as -1 again.
  administratorWait_ = std::thread([this, window] {
    ui::PostMessage(window, kAdministratorCopyEnded, static_cast<uintptr_t>(administratorCopy_->Wait()), 0);
  });
}

void CVXMPDlg::AdministratorCopyEnded(int exitCode) {
  // Any other code, 0 included, counts as a copy that ran. It is stored before the dialog ends,
  // for AdministratorCopyExitCode to return.
  if (exitCode != kElevationCancelled && exitCode != kElevationRefused) {
    administratorExitCode_ = exitCode;
    EndDialog(ui::IDCANCEL);
    return;
  }
  ShowWindow(true);
  BringToForeground();
  ui::MessageBox(Handle(), exitCode == kElevationCancelled ? kNoRightsCancelled : kNoRightsRefused,
                 "Administrator Rights", ui::MB_ICONEXCLAMATION);
}

void CVXMPDlg::OnOK() {
  for (const FlowButton& flow : kFlows) {
    if (Item(flow.id).HasFocus()) {
      // Goes through the command handler, as a click does. The Finished button is not in the
      // table, so Enter on it falls through to IDOK.
      HandleCommand(flow.id);
      return;
    }
  }
  EndDialog(ui::IDOK);
}

intptr_t CVXMPDlg::OnSysCommand(uintptr_t command, intptr_t lParam) {
  // With the low four bits cleared, 0x13 is handled as 0x10, the About command. The default branch
  // passes on the unmasked value.
  switch (command & 0xFFF0) {
    case kAboutCommand: {
      CAboutDlg about;
      about.DoModal();
      return 0;
    }
    // No flag is tested here or for the release information, because their menu entries are added
    // only when the files offer something to show.
    case kReadmeCommand:
      ShowReadme();
      return 0;
    case kReleaseInfoCommand:
      ShowReleaseInformation();
      return 0;
    default:
      return DefaultMessage(ui::WM_SYSCOMMAND, command, lParam);
  }
}

void CVXMPDlg::ShowReleaseInformation() {
  CPlatformDlg dialog;
  dialog.DoModal();
}

void CVXMPDlg::ShowReadme() {
  CReadMeDlg dialog;
  dialog.DoModal();
}

ui::Cursor CVXMPDlg::CursorFor(ui::ControlId id) {
  // Hovering alone is not enough: a greyed link keeps the arrow.
  bool link = (id == kReadmeLink && readmeAvailable_ && readmeLink_.IsHovering()) ||
              (id == kSystemsLink && releaseInfoAvailable_ && systemsLink_.IsHovering());
  return link ? ui::Cursor::Hand : ui::Cursor::Arrow;
}

}  // namespace app
