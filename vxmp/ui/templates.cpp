#include "ui/templates.h"

#include "ui/resource.h"

#include <array>

namespace ui {

namespace {

using C = ControlClass;
using namespace style;
using namespace res;
namespace ds = dialog_style;

constexpr std::string_view kShellDlg = "MS Shell Dlg";
constexpr uint32_t kModal = ds::kCaption | ds::kSysMenu | ds::kModalFrame | ds::kCentred;

constexpr ControlTemplate Push(ControlId id, std::string_view text, Rect r, uint32_t extra = 0) {
  return {id, C::Button, text, r, kTabStop | extra};
}
constexpr ControlTemplate Text(std::string_view text, Rect r, uint32_t extra = 0) {
  return {kNoId, C::Static, text, r, extra};
}

// ---- main dialog: 101 to 104 share every control id ----

constexpr std::string_view kUsbText = "Install to a USB Flash Drive";
constexpr std::string_view kCdText = "Create a Bootable CD";
constexpr std::string_view kDisketteText = "Create a Bootable Diskette Set";
constexpr std::string_view kUpdateText = "Update Existing Diagnostic Partition";
constexpr std::string_view kImageText = "Create a Bootable Image";
constexpr std::string_view kFinishedText = "Finished Creating Diagnostic Media";

constexpr std::string_view kUsbInfo =
    "Select this option to create a bootable USB flash drive to run diagnostics from. Note that "
    "this option may not work with all flash drive  products and that some platforms do not "
    "support booting from flash drives.";
constexpr std::string_view kCdInfo =
    "Select this option to create a bootable CD or ISO image to run diagnostics from. If you "
    "create an image file, you will need software capable of creating a CD from an ISO image to "
    "actually create the bootable CD media.";
constexpr std::string_view kDisketteInfo =
    "Select this option to create a bootable set of diskettes to run diagnostics from. Only 1.44 "
    "MB diskettes are supported. Diskettes are the least preferred media to use because of slow "
    "performance.";
constexpr std::string_view kUpdateInfo =
    "Select this option to update an existing diagnostic utility partition on this computer. The "
    "partition must already exist or this option will fail. See the readme file for additional "
    "information. ";
constexpr std::string_view kImageInfo =
    "ADVANCED: Select this option to create a bootable image file that may be used for booting "
    "from a Vorn Remote Access Card (XRMC 5 only) or for PXE booting with additional software "
    "and infrastructure. See the readme file for more information.";
constexpr std::string_view kFinishedInfo =
    "Select this option when you are finished creating media and want to exit the program. You "
    "may run this program again by executing VXMP.exe from the location the files were expanded "
    "to.";

constexpr ControlTemplate kLogoButton{kLogo, C::FooButton, "Logo goes here!", {7, 7, 350, 74}, 0};
constexpr ControlTemplate kVersionLine{kVersion, C::FontStatic, "Diagnostic Version Unknown", {7, 89, 350, 12}, 0};
constexpr ControlTemplate kSystemsLinkText{kSystemsLink, C::HoverFontStatic, "Click here to see supported systems",
                                       {109, 103, 146, 11}, kNotify};
constexpr ControlTemplate kReadmeLinkText{kReadmeLink, C::HoverFontStatic, "Click here to view the readme",
                                      {124, 114, 117, 11}, kNotify};

constexpr ControlTemplate Flow(ControlId id, std::string_view text, int x, int y) {
  return {id, C::FooButton, text, {x, y, 166, 30}, kTabStop};
}
// The description stands 32 units below its button.
constexpr ControlTemplate Info(std::string_view text, int x, int y) {
  return Text(text, {x, y + 32, 166, 42});
}
// Hidden buttons still exist, so the code that sets them up works for every layout.
constexpr ControlTemplate Hidden(ControlId id, std::string_view text) {
  return {id, C::FooButton, text, {0, 0, 1, 1}, kHidden};
}

constexpr std::array k101{
    kLogoButton, kVersionLine, kSystemsLinkText, kReadmeLinkText,
    Flow(kUsbButton, kUsbText, 8, 134), Info(kUsbInfo, 8, 134),
    Flow(kCdButton, kCdText, 191, 134), Info(kCdInfo, 191, 134),
    Flow(kDisketteButton, kDisketteText, 8, 215), Info(kDisketteInfo, 8, 215),
    Flow(kUpdateButton, kUpdateText, 191, 215), Info(kUpdateInfo, 191, 215),
    Flow(kImageButton, kImageText, 8, 296), Info(kImageInfo, 8, 296),
    Flow(kFinishedButton, kFinishedText, 191, 296), Info(kFinishedInfo, 191, 296),
};

constexpr std::array k102{
    kLogoButton, kVersionLine, kSystemsLinkText, kReadmeLinkText,
    Flow(kUsbButton, kUsbText, 8, 130), Info(kUsbInfo, 8, 130),
    Flow(kCdButton, kCdText, 191, 130), Info(kCdInfo, 191, 130),
    Hidden(kDisketteButton, kDisketteText),
    Flow(kUpdateButton, kUpdateText, 8, 211), Info(kUpdateInfo, 8, 211),
    Flow(kImageButton, kImageText, 191, 211), Info(kImageInfo, 191, 211),
    Flow(kFinishedButton, kFinishedText, 100, 292), Info(kFinishedInfo, 100, 292),
};

constexpr std::array k103{
    kLogoButton, kVersionLine, kSystemsLinkText, kReadmeLinkText,
    Flow(kUsbButton, kUsbText, 8, 131), Info(kUsbInfo, 8, 131),
    Flow(kCdButton, kCdText, 191, 131), Info(kCdInfo, 191, 131),
    Hidden(kDisketteButton, kDisketteText),
    Hidden(kUpdateButton, kUpdateText),
    Flow(kImageButton, kImageText, 8, 212), Info(kImageInfo, 8, 212),
    Flow(kFinishedButton, kFinishedText, 191, 212), Info(kFinishedInfo, 191, 212),
};

// Update and Image sit as small buttons over the logo; they come after it so
// that they are drawn above it.
constexpr std::array k104{
    kLogoButton, kVersionLine, kSystemsLinkText, kReadmeLinkText,
    Flow(kUsbButton, kUsbText, 8, 134), Info(kUsbInfo, 8, 134),
    Flow(kCdButton, kCdText, 191, 134), Info(kCdInfo, 191, 134),
    Hidden(kDisketteButton, kDisketteText),
    ControlTemplate{kUpdateButton, C::FooButton, kUpdateText, {187, 28, 11, 9}, kTabStop},
    ControlTemplate{kImageButton, C::FooButton, kImageText, {205, 22, 17, 9}, kTabStop},
    Flow(kFinishedButton, kFinishedText, 99, 219), Info(kFinishedInfo, 99, 219),
};

constexpr uint32_t kMain = ds::kCaption | ds::kSysMenu | ds::kAppWindow | ds::kCentred;

// ---- About, readme, release information ----

constexpr std::array k100{
    ControlTemplate{kAboutLogo, C::FooButton, "Diags Logo goes here!", {7, 7, 101, 80}, 0},
    ControlTemplate{kProductLine, C::Static, "Mediquill", {108, 12, 125, 8}, kCentre},
    ControlTemplate{kVersion, C::Static, "Version Unknown", {108, 23, 125, 8}, kCentre},
    Text("Copyright (C) The Mediquill Authors", {108, 34, 125, 8}, kCentre),
    Text("All rights reserved.", {108, 45, 125, 8}, kCentre),
    Push(IDOK, "OK", {145, 63, 50, 16}, kDefault),
};

constexpr std::array k108{
    ControlTemplate{kVersionLabel, C::FontStatic, "Diagnostic Version", {7, 7, 191, 12}, 0},
    ControlTemplate{kOemVersion, C::Static, "Unknown", {7, 19, 191, 12}, kCentre},
    ControlTemplate{kPlatformsLabel, C::FontStatic, "Platforms Supported", {7, 33, 191, 12}, 0},
    ControlTemplate{kPlatformsUnder, C::Static, "Platforms go here", {7, 46, 27, 23}, 0},
    ControlTemplate{kPlatformsList, C::Edit, "", {7, 47, 191, 66},
                    kMultiLine | kReadOnly | kVScroll | kAutoVScroll | kTabStop},
    Push(IDOK, "OK", {76, 121, 50, 14}, kDefault),
};

constexpr std::array k141{
    ControlTemplate{kReadmeText, C::Edit, "", {7, 7, 413, 275},
                    kMultiLine | kReadOnly | kVScroll | kTabStop},
    Push(IDOK, "OK", {186, 292, 50, 14}, kDefault),
};

// ---- flows ----

constexpr std::array k105{
    Text("Select the USB Flash drive to use:", {7, 7, 216, 8}),
    ControlTemplate{kUsbDriveList, C::ComboBox, "", {7, 18, 216, 80}, kDropDownList | kSort | kVScroll | kTabStop},
    ControlTemplate{kUsbWarning, C::FontStatic,
                    "WARNING - Select the destination carefully.\nAll data on the selected drive will be erased. ",
                    {7, 38, 216, 30}, 0},
    Push(IDOK, "OK", {56, 76, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {124, 76, 50, 14}),
};

constexpr std::array k106{
    Text("This option will create an image that may be used for booting from a Vorn Remote Access "
         "Card (Supported on XRMC 5 only, use the Diskette image type) or for PXE booting with "
         "additional infrastructure.",
         {7, 7, 212, 34}),
    ControlTemplate{kNoId, C::GroupBox, "Image Type", {76, 43, 72, 37}, 0},
    ControlTemplate{kHardDriveRadio, C::RadioButton, "Hard Drive", {86, 55, 53, 8}, kAuto | kGroup | kTabStop},
    ControlTemplate{kDisketteRadio, C::RadioButton, "Diskette", {86, 67, 53, 8}, kAuto},
    Text("The image will be saved to the file name shown below. You may change the name and "
         "location of the file as needed.",
         {7, 88, 212, 17}),
    ControlTemplate{kImagePath, C::Edit, "", {7, 108, 191, 13}, kBorder | kAutoHScroll | kTabStop | kGroup},
    Push(kImageBrowse, "...", {201, 108, 18, 13}),
    Push(IDOK, "OK", {54, 132, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {114, 132, 50, 14}),
};

constexpr std::array k107{
    Text("Select the drive to use to create the diskette set:", {7, 7, 186, 8}),
    ControlTemplate{kDisketteDriveList, C::ComboBox, "", {7, 18, 186, 80}, kDropDownList | kSort | kVScroll | kTabStop},
    Push(IDOK, "OK", {40, 40, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {110, 40, 50, 14}),
};

constexpr std::array k109{
    Text("This option will create a bootable CD or an ISO image file. The image will be saved to "
         "the file shown below unless you select the option below to burn a CD directly.",
         {7, 7, 237, 33}),
    Text("Note:  You must have administrative access and a drive capable of\n"
         "           burning CD-R or CD-RW media to burn a CD from this application.",
         {7, 34, 237, 16}),
    ControlTemplate{kBurnBox, C::CheckBox,
                    "Burn the image to CD-R or CD-RW media instead of saving it to a file.",
                    {7, 56, 237, 12}, kAuto | kDisabled | kTabStop},
    // Why the box is off, when it is (the program's own addition).
    ControlTemplate{kBurnOffReason, C::Static, "", {17, 66, 227, 8}, 0},
    ControlTemplate{kCdPath, C::Edit, "", {7, 76, 212, 13}, kBorder | kAutoHScroll | kTabStop},
    Push(kCdBrowse, "...", {226, 76, 18, 13}),
    Push(IDOK, "OK", {70, 101, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {130, 101, 50, 14}),
};

constexpr std::array k110{
    ControlTemplate{kDisketteTitle, C::Static, "", {7, 7, 206, 10}, 0},
    ControlTemplate{kDisketteInstruction, C::Static, "", {7, 20, 206, 26}, 0},
    ControlTemplate{kDisketteWarning, C::FontStatic, "WARNING - All data on the diskette will be erased!",
                    {7, 50, 206, 12}, 0},
    Push(IDOK, "OK", {50, 72, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {120, 72, 50, 14}),
};

constexpr std::array k111{
    ControlTemplate{kNoId, C::Icon, "", {7, 12, 21, 20}, 0, kAppIcon},
    ControlTemplate{kProgressAnimation, C::Animation, "", {60, 7, 100, 30}, kCentre | kTransparent | kAutoPlay},
    ControlTemplate{kProgressTarget, C::Icon, "", {192, 12, 21, 20}, 0, kCdIcon},
    ControlTemplate{kProgressBar, C::Progress, "", {7, 44, 206, 10}, kSmooth | kBorder},
    ControlTemplate{kProgressPercent, C::Static, "0%", {7, 58, 206, 8}, kCentre},
};

constexpr std::array k112{
    Text("From the list below, select the drive you want to use to burn the CD, and then click OK "
         "to continue.",
         {7, 7, 246, 18}),
    ControlTemplate{kWriterList, C::ComboBox, "", {7, 27, 246, 80}, kDropDownList | kVScroll | kTabStop},
    ControlTemplate{kBurnWarning, C::FontStatic, "WARNING - All data on the CD media will be erased!",
                    {7, 45, 246, 12}, 0},
    ControlTemplate{kNoId, C::Icon, "", {7, 62, 21, 20}, 0, kAppIcon},
    ControlTemplate{kBurnAnimation, C::Animation, "", {80, 60, 100, 30}, kCentre | kTransparent},
    ControlTemplate{kNoId, C::Icon, "", {232, 62, 21, 20}, 0, kCdIcon},
    ControlTemplate{kBurnBar, C::Progress, "", {7, 95, 246, 10}, kSmooth | kBorder},
    Text("Status:", {7, 109, 28, 8}),
    ControlTemplate{kBurnStatus, C::Static, " Waiting for user...", {36, 109, 180, 8}, 0},
    ControlTemplate{kBurnPercent, C::Static, "0%", {223, 109, 30, 8}, kRight},
    Push(IDOK, "Burn", {70, 124, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {140, 124, 50, 14}),
};

constexpr std::array k142{
    ControlTemplate{kBuildingText, C::Static, "Building the image...", {7, 7, 74, 12}, kCentre | kCentreV},
};

constexpr std::array k144{
    Push(IDOK, "Update", {36, 66, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {100, 66, 50, 14}),
    ControlTemplate{kUpdateVersions, C::Static, "", {7, 7, 178, 31}, 0},
    ControlTemplate{kUpdateWarning, C::FontStatic,
                    "WARNING - Do not logoff or shutdown Windows until the update is complete!",
                    {7, 39, 178, 17}, 0},
};

constexpr DialogTemplate kTemplates[] = {
    {kAboutDialog, "About VXMP", {0, 0, 240, 94}, kShellDlg, 8, kModal, k100},
    {kMainDialog, "Mediquill", {0, 0, 366, 378}, kShellDlg, 8, kMain, k101},
    {kMainDialogNoDiskettes, "Mediquill", {0, 0, 366, 362}, kShellDlg, 8, kMain | ds::kMinimizeBox, k102},
    {kMainDialogOspryn, "Ospryn Distribution Package", {0, 0, 366, 290}, kShellDlg, 8, kMain | ds::kMinimizeBox, k103},
    {kMainDialogTorvale, "Mediquill", {0, 0, 366, 294}, kShellDlg, 8, kMain | ds::kMinimizeBox, k104},
    {kUsbDialog, "Install to USB Flash Drive", {0, 0, 230, 97}, kShellDlg, 8, kModal, k105},
    {kImageDialog, "Create a Bootable Image", {0, 0, 226, 153}, kShellDlg, 8, kModal, k106},
    {kDisketteDialog, "Create Bootable Diskette Set", {0, 0, 200, 61}, kShellDlg, 8, kModal, k107},
    {kReleaseInfoDialog, "Release Information", {0, 0, 205, 142}, kShellDlg, 8, kModal, k108},
    {kCdDialog, "Create Bootable CD Image", {0, 0, 251, 122}, kShellDlg, 8, kModal, k109},
    {kDisketteXDialog, "Create Diskette Set", {0, 0, 220, 93}, kShellDlg, 8, kModal, k110},
    // A caption bar without a system menu: nothing to close it with.
    {kProgressDialog, "Copy Progress", {0, 0, 220, 73}, kShellDlg, 8, ds::kCaption | ds::kModalFrame | ds::kCentred, k111},
    {kBurnDialog, "Burn CD", {0, 0, 260, 145}, kShellDlg, 8, kModal, k112},
    {kReadmeDialog, "View Readme", {0, 0, 427, 313}, kShellDlg, 8, kModal, k141},
    // A pop-up with a sizing frame and no caption, at the template position 0, 0.
    {kBuildImageDialog, "", {0, 0, 88, 26}, kShellDlg, 8, ds::kPopup | ds::kSizingFrame, k142},
    {kUpdateDialog, "Update Diagnostic Partition", {0, 0, 192, 87}, kShellDlg, 8, kModal, k144},
};

constexpr auto kTemplateList = [] {
  std::array<const DialogTemplate*, std::size(kTemplates)> list{};
  for (size_t i = 0; i < list.size(); ++i) list[i] = &kTemplates[i];
  return list;
}();

int MulDiv(int a, int b, int c) {
  long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : (n - c / 2) / c);
}

}  // namespace

const ControlTemplate* DialogTemplate::Find(ControlId id) const {
  for (const ControlTemplate& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const DialogTemplate* FindTemplate(int id) {
  for (const DialogTemplate& t : kTemplates) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

std::span<const DialogTemplate* const> AllTemplates() { return kTemplateList; }

Rect DialogUnitsToPixels(const Rect& u, int baseX, int baseY) {
  return {MulDiv(u.x, baseX, 4), MulDiv(u.y, baseY, 8), MulDiv(u.w, baseX, 4), MulDiv(u.h, baseY, 8)};
}

}  // namespace ui
