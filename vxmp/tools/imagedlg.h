// The image file flows: CImageDlg (template 106) has the image tool write a
// hard-drive or diskette image to a file the user names, for remote-access
// or network booting. The default path from media.cfg, the save-file dialog
// and the replace question serve CCDDlg (cddlg.h) as well.
#pragma once

#include "tools/process_runner.h"
#include "ui/dialog.h"

#include <memory>
#include <optional>
#include <string>

namespace tools {

// The longest image path the flows take (MAX_PATH less its terminator).
constexpr size_t kMaxImagePath = 259;

// The proposed image path: media.cfg's "ImageName" in section ("[HDD]",
// "[DISKETTE]", "[CD]"). A value with a drive or a rooted folder stands as it
// is; a relative one lies below the offered folder (the working directory,
// or the person's home for an installed package: platform/places.h); a
// missing value, or one without a file name part, gives defaultName there.
// Without that folder the value (or defaultName) alone.
std::string DefaultImagePath(const char* section, const char* defaultName);

// The save-file dialog for an image file ("..."): offers the file name of
// path and starts in the offered folder. A chosen full path becomes path
// and is shown in the edit of dialog; on cancel nothing changes.
void BrowseImagePath(ui::Dialog& dialog, ui::ControlId edit, std::string& path, const char* filter, const char* title);

// Whether the flow may write path: true when nothing of that name exists or
// the user answers Yes to "File Exists".
bool MayReplace(const std::string& path);

// A path from the edit that the flows can take; otherwise the user is told
// (owned by owner) and false comes back. Longer paths are refused rather than
// cut, which would name another file.
bool AcceptablePath(ui::WindowHandle owner, const std::string& path);

class CImageDlg : public ui::Dialog {
 public:
  explicit CImageDlg(ui::WindowHandle parent = ui::kNoWindow);

 protected:
  // Hard Drive selected, its default path shown; Diskette only with a
  // [DISKETTE] section in media.cfg.
  bool OnInitDialog() override;
  // Hides the dialog, asks before replacing a file and starts the tool.
  void OnOK() override;

 private:
  bool HardDrive() { return Item(1041).IsChecked(); }
  void ShowDefaultPath();
  // WM_IMAGE_DONE: success shown, or the failed file deleted; then closed.
  void OnImageDone(unsigned exitCode);

  std::string path_;
  std::string commandLine_;  // lives until WM_IMAGE_DONE
  std::unique_ptr<ImageToolParams> params_;
};

// Starts the image tool for a flow dialog: commandLine must stay as it is
// until WM_IMAGE_DONE reaches dialog. A thread that does not start is
// reported ("Start imgforge"), the block freed and the dialog ended (IDOK).
void StartImageTool(ui::Dialog& dialog, const std::string& commandLine, std::unique_ptr<ImageToolParams>& params);

// Brings the main window to the top, as a flow does before the tool runs.
void BringMainWindowToTop();

}  // namespace tools
