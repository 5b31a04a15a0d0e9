// The three small dialogs the main dialog opens from its system menu and its
// links: the About box, the readme viewer and the release information (the
// supported computers). Each reads its files when it opens and keeps nothing
// once closed; every failure shows as a text inside the dialog.
#pragma once

#include "app/version.h"
#include "ui/dialog.h"
#include "ui/resource.h"
#include "widgets/fontstatic.h"
#include "widgets/foobutton.h"

#include <string>
#include <string_view>

namespace app {

// Template 100: the logo, the product line ("Package" of media.cfg, else the
// version resource's FileDescription) and "Version %s" with its FileVersion
// (at most 24 characters).
class CAboutDlg : public ui::Dialog {
 public:
  // versionResource: a block as VersionResource() gives it; the program's own
  // unless a test gives another.
  explicit CAboutDlg(std::string_view versionResource = VersionResource())
      : ui::Dialog(res::kAboutDialog), resource_(versionResource) {}

 protected:
  bool OnInitDialog() override;

 private:
  std::string_view resource_;
  widgets::FooButton logo_;
};

// Template 141: readme.txt byte for byte, black on white in a 10-point
// monospace font, or the text of what went wrong.
class CReadMeDlg : public ui::Dialog {
 public:
  CReadMeDlg() : ui::Dialog(res::kReadmeDialog) {}

  // What the viewer shows for the readme.txt of the working directory.
  static std::string ReadmeText();

 protected:
  bool OnInitDialog() override;
};

// Template 108, "Release Information": the "OEM Ver" and "Computers" values of
// Version.txt, the list's trailing blanks, commas and semicolons removed and
// its scroll bar shown only when it needs more than eight lines.
class CPlatformDlg : public ui::Dialog {
 public:
  CPlatformDlg() : ui::Dialog(res::kReleaseInfoDialog) {}

 protected:
  bool OnInitDialog() override;

 private:
  widgets::CFontStatic versionLabel_, platformsLabel_;
};

}  // namespace app
