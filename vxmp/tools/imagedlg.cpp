#include "tools/imagedlg.h"

#include "app/common.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/system.h"
#include "ui/layer.h"

namespace tools {

namespace {

constexpr ui::ControlId kHardDrive = 1041;
constexpr ui::ControlId kDiskette = 1043;
constexpr ui::ControlId kPathEdit = 1015;
constexpr ui::ControlId kBrowse = 1014;
constexpr size_t kConfigValueSize = 260;
constexpr size_t kWorkingDirectoryChars = 250;
constexpr size_t kReplaceQuestionSize = 335;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// _splitpath: drive, folder (with its last separator), file name, extension.
struct PathParts {
  std::string drive, dir, name, ext;
};

// Cuts only by position and looks at no file: "C:\img\a.iso" gives "C:", "\img\", "a" and ".iso".
// The four parts joined in order give the path back.
PathParts SplitPath(const std::string& path) {
  PathParts parts;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    start = 2;
  }
  size_t slash = path.find_last_of("\\/");
  // A separator before start, as in "/:x", counts as part of the drive. Without that test
  // nameStart would be 1 and start 2, and the unsigned difference below would wrap.
  size_t nameStart = slash == std::string::npos || slash < start ? start : slash + 1;
  parts.dir = path.substr(start, nameStart - start);
  std::string file = path.substr(nameStart);
  size_t dot = file.rfind('.');
  // Without a dot, npos makes substr take the whole file name. A bare ".iso" leaves the name
  // empty, which DefaultImagePath treats as a missing value.
  parts.name = file.substr(0, dot);
  if (dot != std::string::npos) parts.ext = file.substr(dot);
  return parts;
}

// Names join the working directory with the system's own separator.
std::string Join(const std::string& folder, const std::string& name) {
  bool supplied = (!folder.empty() && IsSeparator(folder.back())) || (!name.empty() && IsSeparator(name.front()));
  return folder + (supplied ? "" : std::string(1, platform::kPathSeparators[0])) + name;
}

}  // namespace

std::string DefaultImagePath(const char* section, const char* defaultName) {
  std::string value;
  app::GetConfigValue("media.cfg", section, "ImageName", false, &value, kConfigValueSize);
  PathParts parts = SplitPath(value);
  std::optional<std::string> folder = platform::OfferFolder(kWorkingDirectoryChars);
  if (parts.name.empty()) return folder ? Join(*folder, defaultName) : defaultName;
  if (!parts.drive.empty() || (!parts.dir.empty() && IsSeparator(parts.dir.front()))) return value;
  return folder ? Join(*folder, value) : value;
}

void BrowseImagePath(ui::Dialog& dialog, ui::ControlId edit, std::string& path, const char* filter, const char* title) {
  PathParts parts = SplitPath(path);
  ui::SaveFileRequest request;
  request.owner = dialog.Handle();
  request.title = title;
  request.filter = filter;
  request.initialDir = platform::OfferFolder(kMaxImagePath).value_or("");
  SAFE_FORMAT(request.initialName, 513, true, "%s%s", parts.name.c_str(), parts.ext.c_str());
  request.flags = ui::OFN_EXPLORER | ui::OFN_NOREADONLYRETURN | ui::OFN_NOCHANGEDIR;
  std::optional<std::string> chosen = ui::ShowSaveFileDialog(request);
  if (!chosen) return;
  path = *chosen;
  dialog.Item(edit).SetText(path);
}

bool MayReplace(const std::string& path) {
  if (!platform::PathExists(path)) return true;
  std::string question;
  SAFE_FORMAT(question, kReplaceQuestionSize, false, "The file %s already exists. Do you want to replace it?",
              path.c_str());
  return ui::MessageBox(ui::MainWindow(), question, "File Exists", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
}

bool AcceptablePath(ui::WindowHandle owner, const std::string& path) {
  if (path.size() <= kMaxImagePath) return true;
  std::string text;
  SAFE_FORMAT(text, 512, false, "The path of the image file is longer than %u characters:\n%s",
              static_cast<unsigned>(kMaxImagePath), path.c_str());
  ui::MessageBox(owner, text, "Error", ui::MB_ICONEXCLAMATION);
  return false;
}

void StartImageTool(ui::Dialog& dialog, const std::string& commandLine, std::unique_ptr<ImageToolParams>& params) {
  // The block holds a pointer to the caller's command line, not a copy, which is why both dialogs
  // pass a member.
  params = std::make_unique<ImageToolParams>(ImageToolParams{dialog.Handle(), &commandLine});
  if (StartImageToolThread(params.get())) return;
  app::ReportLastError(false, "Start imgforge", "Error");
  // No thread holds the block here, so it can be freed at once. No WM_IMAGE_DONE will follow
  // either, so the dialog has to be ended on this path.
  params.reset();
  dialog.EndDialog(ui::IDOK);
}

void BringMainWindowToTop() {
  if (ui::Dialog* main = ui::FindDialog(ui::MainWindow())) main->BringToForeground();
}

// ---- CImageDlg ----

CImageDlg::CImageDlg(ui::WindowHandle parent) : ui::Dialog(106, parent) {
  OnCommand(kHardDrive, [this] { ShowDefaultPath(); });
  OnCommand(kDiskette, [this] { ShowDefaultPath(); });
  OnCommand(kBrowse, [this] {
    BrowseImagePath(*this, kPathEdit, path_, "Image Files (*.img)|*.img|All Files|*.*||",
                    "Select Location for the Image File");
  });
  OnMessage(app::WM_IMAGE_DONE, [this](uintptr_t exitCode, intptr_t) {
    OnImageDone(static_cast<unsigned>(exitCode));
    return intptr_t(0);
  });
}

bool CImageDlg::OnInitDialog() {
  // Checked before the path is shown, because ShowDefaultPath reads this button to choose the
  // section.
  Item(kHardDrive).SetCheck(true);
  ShowDefaultPath();
  Item(kDiskette).Enable(app::GetConfigValue("media.cfg", std::nullopt, "[DISKETTE]", false, nullptr, 0));
  return true;
}

void CImageDlg::ShowDefaultPath() {
  // Runs on each click of either button, so a path browsed or typed before is replaced by the
  // default of the chosen kind.
  path_ = HardDrive() ? DefaultImagePath("[HDD]", "diags.img") : DefaultImagePath("[DISKETTE]", "diags.img");
  Item(kPathEdit).SetText(path_);
}

void CImageDlg::OnOK() {
  ui::WaitCursor wait;
  std::string path = Item(kPathEdit).Text();
  if (!AcceptablePath(Handle(), path)) return;
  BringMainWindowToTop();
  ShowWindow(false);
  if (!MayReplace(path)) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  // Set before the command line is built from it; OnImageDone later deletes this same path if the
  // tool fails.
  path_ = path;
  std::string version = ImageToolVersion();
  commandLine_ = HardDrive() ? HddToolCommand(version, path_) : DisketteToolCommand(version, path_);
  StartImageTool(*this, commandLine_, params_);
}

void CImageDlg::OnImageDone(unsigned exitCode) {
  params_.reset();
  if (exitCode == 0) {
    platform::HandOver(path_);
    ui::MessageBox(ui::MainWindow(), "The image file was successfully created.", "Success!", ui::MB_ICONINFORMATION);
  } else if (exitCode != kNotStarted) {
    // A tool that never started left the user's file alone.
    platform::DeleteLocalFile(path_);
  }
  EndDialog(ui::IDOK);
}

}  // namespace tools
