// The CD flow: CCDDlg (template 109) has the image tool write a bootable ISO
// image, either to a file the user names or, when an administrator with a CD
// writer ticks the burn box, to a "~DP" temporary file in the package folder
// that CBurnCD burns and that is deleted afterwards.
#pragma once

#include "platform/places.h"
#include "tools/process_runner.h"
#include "ui/dialog.h"
#include "ui/resource.h"

#include <string>

namespace tools {

class CCDDlg : public ui::Dialog {
 public:
  explicit CCDDlg(ui::WindowHandle parent = ui::kNoWindow);

 protected:
  // The default path; the burn box only for an administrator with a writer.
  bool OnInitDialog() override;
  // Hides the dialog, takes a temporary file (burn) or the edit's path (after
  // the replace question) and starts the tool.
  void OnOK() override;

 private:
  bool Burning() { return Item(res::kBurnBox).IsChecked(); }
  void OnBurnBox();
  // ImageDone: the burn dialog, or the success message, or the failed file
  // deleted; then closed.
  void OnImageDone(unsigned exitCode);

  std::string path_;
  platform::TemporaryImage burnImage_;  // the image to burn
  ui::Task tool_;
};

}  // namespace tools
