/*
 * Fills three information dialogs as they open. The texts come from media.cfg, Version.txt,
 * readme.txt and the program's version block; a source that is absent or empty leads to a fallback
 * text or leaves the control as the template made it. The work is done in OnInitDialog, under a
 * wait cursor.
 */
#include "app/infodlgs.h"

#include "app/artwork.h"
#include "app/common.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "ui/layer.h"
#include "ui/resource.h"

#include <cstring>

namespace app {

namespace {

// About
// Release information
// Readme

// The list edit shows eight lines; its scroll range is 0 .. lines - 1.
constexpr int kLastVisibleLine = 7;

// An empty value is turned into nullopt, so one test tells callers whether to fall back.
std::optional<std::string_view> VersionString(std::string_view block, const char* name) {
  std::string path = std::string("\\StringFileInfo\\040904e4\\") + name;
  std::optional<std::string_view> value = QueryVersionValue(block, path);
  if (value && value->empty()) return std::nullopt;
  return value;
}

void MakeBoldCentred(widgets::CFontStatic& label) {
  ui::Font font = label.PaintFont();  // face, height and colour stay as they are
  label.SetFontStyle(font.face, font.height, label.TextColour(), widgets::kFontBold | widgets::kAlignCentre);
}

}  // namespace

// ---- CAboutDlg ----

bool CAboutDlg::OnInitDialog() {
  ui::WaitCursor wait;
  Attach(res::kAboutLogo, logo_);
  logo_.ApplyLogoSettings(res::kLogoBitmap);
  if (std::optional<std::string_view> version = VersionString(resource_, "FileVersion")) {
    std::string text;
    // The 25 counts the terminator: "Version " takes 8 of the 24 characters and leaves 16 for the
    // number. The precision is passed because a view need not be zero-ended.
    SAFE_FORMAT(text, 25, false, "Version %.*s", static_cast<int>(version->size()), version->data());
    Item(res::kVersion).SetText(text);
  }
  std::string package;
  // A Package line without a value makes the call return true with package empty, hence the second
  // test, which lets FileDescription take over.
  if (GetConfigValue("media.cfg", std::nullopt, "Package", false, &package, 128) && !package.empty()) {
    Item(res::kProductLine).SetText(package);
  } else if (std::optional<std::string_view> description = VersionString(resource_, "FileDescription")) {
    Item(res::kProductLine).SetText(std::string(*description));
  }
  Item(ui::IDOK).SetFocus();
  return false;
}

// ---- CReadMeDlg ----

std::string CReadMeDlg::ReadmeText() {
  platform::BinaryFile file;
  if (!file.OpenRead("readme.txt")) return "Error trying to open the readme file.";
  std::optional<uint64_t> size = file.Size();
  if (!size) return "Error reading the readme file.";
  uint32_t length = static_cast<uint32_t>(*size);  // the low 32 bits, as GetFileSize gives them
  if (length == 0) return "The readme file length is 0.";
  platform::PageBuffer buffer;
  // Widened to size_t before adding 1; in 32 bits 0xFFFFFFFF + 1 would wrap to 0.
  if (!buffer.Allocate(size_t(length) + 1)) return "Memory allocation error trying to read the readme file.";
  std::span<char> bytes = buffer.Bytes();
  std::optional<size_t> got = file.Read(bytes.first(length));
  std::string text;
  if (!got || *got < length) {
    text = "Error reading the readme file.";
  } else {
    // The edit shows a zero-ended text: a zero byte in the file ends it.
    text.assign(bytes.data(), strnlen(bytes.data(), length));
  }
  file.Close();
  // text is a copy by now, so the pages can go; a failed release is reported but does not change
  // what the viewer shows.
  if (!buffer.Release()) ReportFreeError();
  return text;
}

bool CReadMeDlg::OnInitDialog() {
  ui::WaitCursor wait;
  ui::Control edit = Item(res::kReadmeText);
  ui::Font courier;
  courier.face = "Courier New";
  courier.pointSize10 = 100;
  edit.SetFont(courier);
  edit.SetColours(ui::Rgb(0, 0, 0), ui::Rgb(255, 255, 255));  // black on white, though read-only
  edit.SetText(ReadmeText());
  return true;
}

// ---- CPlatformDlg ----

bool CPlatformDlg::OnInitDialog() {
  ui::WaitCursor wait;
  Item(ui::IDOK).SetFocus();
  Attach(res::kVersionLabel, versionLabel_);
  Attach(res::kPlatformsLabel, platformsLabel_);
  // Runs after Attach because it reads the label's present font and colour and hands them back
  // with bold and centring added.
  MakeBoldCentred(versionLabel_);
  MakeBoldCentred(platformsLabel_);

  std::string version;
  bool found = GetConfigValue("Version.txt", std::nullopt, "OEM Ver", true, &version, 20);
  Item(res::kOemVersion).SetText(found && !version.empty() ? version : "Unknown");

  std::string computers;
  ui::Control list = Item(res::kPlatformsList);
  if (GetConfigValue("Version.txt", std::nullopt, "Computers", true, &computers, kConfigLineBuffer, {}, true)) {
    size_t end = computers.find_last_not_of(" ,;");
    // Cuts after the last character worth keeping: "A, B,; " becomes "A, B". A list of separators
    // alone gives npos and is emptied.
    computers.erase(end == std::string::npos ? 0 : end + 1);
    Item(res::kPlatformsUnder).SetText(computers);
    list.SetText(computers);
    // Must follow SetText, whose lines it counts: 8 lines give 7 > 7, no bar; 9 lines give 8 > 7
    // and show it.
    list.ShowVScrollBar(list.LineCount() - 1 > kLastVisibleLine);
  } else {
    Item(res::kPlatformsUnder).SetText("Unknown");
    list.SetText("Unknown");
    list.ShowVScrollBar(false);
  }
  return false;
}

}  // namespace app
