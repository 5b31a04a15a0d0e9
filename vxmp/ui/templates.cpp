/*
 * Holds the fixed description of the program's dialogs as compile-time tables and answers lookups
 * in them. Small constexpr helpers build single controls, the arrays named k plus a number group
 * the controls of one dialog, and kTemplates ties each array to an id, caption, size and style.
 * The dialog records refer to the control arrays by span and to the texts by string_view, so these
 * must stay constants of static storage and stand before the table. FindTemplate and AllTemplates
 * hand out pointers into that table, and DialogUnitsToPixels turns its rectangles into pixels for
 * a given font.
 */
#include "ui/templates.h"

#include <array>

namespace ui {

namespace {

using C = ControlClass;
using namespace style;
namespace ds = dialog_style;

// A logical font name that Windows maps to an installed face.
constexpr std::string_view kShellDlg = "MS Shell Dlg";
// Shared by the ordinary dialogs. kVisible is in none of the templates here, so a created dialog
// still has to be shown.
constexpr uint32_t kModal = ds::kCaption | ds::kSysMenu | ds::kModalFrame | ds::kCentred;

// A push button can always be reached with the Tab key; extra only adds bits, such as kDefault for
// the button that Enter presses.
constexpr ControlTemplate Push(ControlId id, std::string_view text, Rect r, uint32_t extra = 0) {
  return {id, C::Button, text, r, kTabStop | extra};
}
// For labels that no code has to reach: they all get kNoId, so Find cannot tell them apart. A
// label that is looked up needs an id of its own and is written out as a full ControlTemplate.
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

// Adjacent literals are joined without a separator, so each piece of these descriptions that is
// continued has to end with its own blank.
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
// The text names the executable, so it has to follow when the program file is renamed.
constexpr std::string_view kFinishedInfo =
    "Select this option when you are finished creating media and want to exit the program. You "
    "may run this program again by executing VXMP.exe from the location the files were expanded "
    "to.";

// Without kTabStop the keyboard passes over it, although it has the same class as the flow
// buttons.
constexpr ControlTemplate kLogo{1025, C::FooButton, "Logo goes here!", {7, 7, 350, 74}, 0};
constexpr ControlTemplate kVersionLine{1008, C::FontStatic, "Diagnostic Version Unknown", {7, 89, 350, 12}, 0};
// A Win32 static control reports clicks only with SS_NOTIFY, so a link without kNotify would stay
// dead. Both links are centred under the logo: 109 + 146 / 2 = 182, as 7 + 350 / 2 = 182 for the
// logo.
constexpr ControlTemplate kSystemsLink{1009, C::HoverFontStatic, "Click here to see supported systems",
                                       {109, 103, 146, 11}, kNotify};
constexpr ControlTemplate kReadmeLink{1007, C::HoverFontStatic, "Click here to view the readme",
                                      {124, 114, 117, 11}, kNotify};

// One button of the main dialog's grid. With x = 8 and x = 191 the columns cover 8 to 174 and 191
// to 357, and 357 is also the logo's right edge.
constexpr ControlTemplate Flow(ControlId id, std::string_view text, int x, int y) {
  return {id, C::FooButton, text, {x, y, 166, 30}, kTabStop};
}
// The description stands 32 units below its button.
constexpr ControlTemplate Info(std::string_view text, int x, int y) {
  // Takes the same x and y as the Flow call it belongs to, so the two must be changed together.
  // For y = 134 the button covers 134 to 164 and the text 166 to 208, which leaves 7 units before
  // the next row at 215.
  return Text(text, {x, y + 32, 166, 42});
}
// Hidden buttons still exist, so the code that sets them up works for every layout.
constexpr ControlTemplate Hidden(ControlId id, std::string_view text) {
  // There is no kTabStop here and no Info beside it, so the hidden flow leaves neither a Tab
  // target nor a stray description.
  return {id, C::FooButton, text, {0, 0, 1, 1}, kHidden};
}

// The full layout, three rows of two, 81 units apart. The last description ends at 296 + 74 = 370,
// inside the dialog's height of 378. A row added here needs the height in kTemplates raised as
// well.
constexpr std::array k101{
    kLogo, kVersionLine, kSystemsLink, kReadmeLink,
    Flow(1000, kUsbText, 8, 134), Info(kUsbInfo, 8, 134),
    Flow(1002, kCdText, 191, 134), Info(kCdInfo, 191, 134),
    Flow(1003, kDisketteText, 8, 215), Info(kDisketteInfo, 8, 215),
    Flow(1005, kUpdateText, 191, 215), Info(kUpdateInfo, 191, 215),
    Flow(1001, kImageText, 8, 296), Info(kImageInfo, 8, 296),
    Flow(1045, kFinishedText, 191, 296), Info(kFinishedInfo, 191, 296),
};

// Without the diskette flow five buttons remain. The last one stands alone and is centred: 100 +
// 166 / 2 = 183, half of the dialog's width of 366.
constexpr std::array k102{
    kLogo, kVersionLine, kSystemsLink, kReadmeLink,
    Flow(1000, kUsbText, 8, 130), Info(kUsbInfo, 8, 130),
    Flow(1002, kCdText, 191, 130), Info(kCdInfo, 191, 130),
    Hidden(1003, kDisketteText),
    Flow(1005, kUpdateText, 8, 211), Info(kUpdateInfo, 8, 211),
    Flow(1001, kImageText, 191, 211), Info(kImageInfo, 191, 211),
    Flow(1045, kFinishedText, 100, 292), Info(kFinishedInfo, 100, 292),
};

// Two flows are hidden, so two rows are enough: the lower descriptions end at 212 + 74 = 286 in a
// dialog 290 units high.
constexpr std::array k103{
    kLogo, kVersionLine, kSystemsLink, kReadmeLink,
    Flow(1000, kUsbText, 8, 131), Info(kUsbInfo, 8, 131),
    Flow(1002, kCdText, 191, 131), Info(kCdInfo, 191, 131),
    Hidden(1003, kDisketteText),
    Hidden(1005, kUpdateText),
    Flow(1001, kImageText, 8, 212), Info(kImageInfo, 8, 212),
    Flow(1045, kFinishedText, 191, 212), Info(kFinishedInfo, 191, 212),
};

// Update and Image sit as small buttons over the logo; they come after it so
// that they are drawn above it.
constexpr std::array k104{
    kLogo, kVersionLine, kSystemsLink, kReadmeLink,
    Flow(1000, kUsbText, 8, 134), Info(kUsbInfo, 8, 134),
    Flow(1002, kCdText, 191, 134), Info(kCdInfo, 191, 134),
    Hidden(1003, kDisketteText),
    ControlTemplate{1005, C::FooButton, kUpdateText, {187, 28, 11, 9}, kTabStop},
    ControlTemplate{1001, C::FooButton, kImageText, {205, 22, 17, 9}, kTabStop},
    Flow(1045, kFinishedText, 99, 219), Info(kFinishedInfo, 99, 219),
};

// The main dialogs take kAppWindow, which gives them a taskbar button, in place of the modal
// frame. All but 101 add a minimize box in the table.
constexpr uint32_t kMain = ds::kCaption | ds::kSysMenu | ds::kAppWindow | ds::kCentred;

// ---- About, readme, release information ----

constexpr std::array k100{
    ControlTemplate{1026, C::FooButton, "Diags Logo goes here!", {7, 7, 101, 80}, 0},
    ControlTemplate{1039, C::Static, "Mediquill", {108, 12, 125, 8}, kCentre},
    ControlTemplate{1008, C::Static, "Version Unknown", {108, 23, 125, 8}, kCentre},
    Text("Copyright (C) The Mediquill Authors", {108, 34, 125, 8}, kCentre),
    Text("All rights reserved.", {108, 45, 125, 8}, kCentre),
    Push(IDOK, "OK", {145, 63, 50, 16}, kDefault),
};

// The ids 1010 and 1011 hold initial texts that stand until code replaces them. Ids need to be
// unique only within one dialog, which is why IDOK can return in so many of these arrays.
constexpr std::array k108{
    ControlTemplate{1012, C::FontStatic, "Diagnostic Version", {7, 7, 191, 12}, 0},
    ControlTemplate{1010, C::Static, "Unknown", {7, 19, 191, 12}, kCentre},
    ControlTemplate{1013, C::FontStatic, "Platforms Supported", {7, 33, 191, 12}, 0},
    ControlTemplate{1011, C::Static, "Platforms go here", {7, 46, 27, 23}, 0},
    ControlTemplate{1028, C::Edit, "", {7, 47, 191, 66},
                    kMultiLine | kReadOnly | kVScroll | kAutoVScroll | kTabStop},
    Push(IDOK, "OK", {76, 121, 50, 14}, kDefault),
};

// An edit control shows line breaks only with kMultiLine; kReadOnly still lets the user select and
// copy the text.
constexpr std::array k141{
    ControlTemplate{1038, C::Edit, "", {7, 7, 413, 275},
                    kMultiLine | kReadOnly | kVScroll | kTabStop},
    Push(IDOK, "OK", {186, 292, 50, 14}, kDefault),
};

// ---- flows ----

constexpr std::array k105{
    Text("Select the USB Flash drive to use:", {7, 7, 216, 8}),
    ControlTemplate{1004, C::ComboBox, "", {7, 18, 216, 80}, kDropDownList | kSort | kVScroll | kTabStop},
    ControlTemplate{1019, C::FontStatic,
                    "WARNING - Select the destination carefully.\nAll data on the selected drive will be erased. ",
                    {7, 38, 216, 30}, 0},
    Push(IDOK, "OK", {56, 76, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {124, 76, 50, 14}),
};

// In Win32 a radio group runs from one kGroup control to the next. It starts at 1041, and the
// kGroup on the edit field 1015 ends it after 1043; without that second bit the group would run on
// into the controls below. Only the first radio button is written with kTabStop.
constexpr std::array k106{
    Text("This option will create an image that may be used for booting from a Vorn Remote Access "
         "Card (Supported on XRMC 5 only, use the Diskette image type) or for PXE booting with "
         "additional infrastructure.",
         {7, 7, 212, 34}),
    ControlTemplate{kNoId, C::GroupBox, "Image Type", {76, 43, 72, 37}, 0},
    ControlTemplate{1041, C::RadioButton, "Hard Drive", {86, 55, 53, 8}, kAuto | kGroup | kTabStop},
    ControlTemplate{1043, C::RadioButton, "Diskette", {86, 67, 53, 8}, kAuto},
    Text("The image will be saved to the file name shown below. You may change the name and "
         "location of the file as needed.",
         {7, 88, 212, 17}),
    ControlTemplate{1015, C::Edit, "", {7, 108, 191, 13}, kBorder | kAutoHScroll | kTabStop | kGroup},
    Push(1014, "...", {201, 108, 18, 13}),
    Push(IDOK, "OK", {54, 132, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {114, 132, 50, 14}),
};

// The combo box height of 80 counts the opened list, as in Win32 templates, so it may reach past
// the dialog's 61 units. kSort orders the entries by text, so an entry's index need not match the
// order in which it was added.
constexpr std::array k107{
    Text("Select the drive to use to create the diskette set:", {7, 7, 186, 8}),
    ControlTemplate{1006, C::ComboBox, "", {7, 18, 186, 80}, kDropDownList | kSort | kVScroll | kTabStop},
    Push(IDOK, "OK", {40, 40, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {110, 40, 50, 14}),
};

// The burn box starts disabled, so code must enable it before the user can tick it. The blanks
// after the line break in the note indent its second line to stand under the first.
constexpr std::array k109{
    Text("This option will create a bootable CD or an ISO image file. The image will be saved to "
         "the file shown below unless you select the option below to burn a CD directly.",
         {7, 7, 237, 33}),
    Text("Note:  You must have administrative access and a drive capable of\n"
         "           burning CD-R or CD-RW media to burn a CD from this application.",
         {7, 34, 237, 16}),
    ControlTemplate{1029, C::CheckBox,
                    "Burn the image to CD-R or CD-RW media instead of saving it to a file.",
                    {7, 56, 237, 12}, kAuto | kDisabled | kTabStop},
    // Why the box is off, when it is (the program's own addition).
    ControlTemplate{1052, C::Static, "", {17, 66, 227, 8}, 0},
    ControlTemplate{1016, C::Edit, "", {7, 76, 212, 13}, kBorder | kAutoHScroll | kTabStop},
    Push(1017, "...", {226, 76, 18, 13}),
    Push(IDOK, "OK", {70, 101, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {130, 101, 50, 14}),
};

// 1022 and 1021 start empty and show nothing until code gives them a text.
constexpr std::array k110{
    ControlTemplate{1022, C::Static, "", {7, 7, 206, 10}, 0},
    ControlTemplate{1021, C::Static, "", {7, 20, 206, 26}, 0},
    ControlTemplate{1018, C::FontStatic, "WARNING - All data on the diskette will be erased!",
                    {7, 50, 206, 12}, 0},
    Push(IDOK, "OK", {50, 72, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {120, 72, 50, 14}),
};

// There is no button here, so the code that opens this dialog must also close it. kAutoPlay lets
// the animation run once it is loaded. The right icon has an id and can be reached through Find,
// unlike the left one.
constexpr std::array k111{
    ControlTemplate{kNoId, C::Icon, "", {7, 12, 21, 20}, 0, 130},
    ControlTemplate{1023, C::Animation, "", {60, 7, 100, 30}, kCentre | kTransparent | kAutoPlay},
    ControlTemplate{1024, C::Icon, "", {192, 12, 21, 20}, 0, 133},
    ControlTemplate{1020, C::Progress, "", {7, 44, 206, 10}, kSmooth | kBorder},
    ControlTemplate{1027, C::Static, "0%", {7, 58, 206, 8}, kCentre},
};

// The animation lacks kAutoPlay, unlike the one in k111, so it has to be started by code. The
// combo box lacks kSort, so drives stay in the order they are added. The Burn button keeps the id
// IDOK; only its text differs.
constexpr std::array k112{
    Text("From the list below, select the drive you want to use to burn the CD, and then click OK "
         "to continue.",
         {7, 7, 246, 18}),
    ControlTemplate{1032, C::ComboBox, "", {7, 27, 246, 80}, kDropDownList | kVScroll | kTabStop},
    ControlTemplate{1037, C::FontStatic, "WARNING - All data on the CD media will be erased!",
                    {7, 45, 246, 12}, 0},
    ControlTemplate{kNoId, C::Icon, "", {7, 62, 21, 20}, 0, 130},
    ControlTemplate{1036, C::Animation, "", {80, 60, 100, 30}, kCentre | kTransparent},
    ControlTemplate{kNoId, C::Icon, "", {232, 62, 21, 20}, 0, 133},
    ControlTemplate{1033, C::Progress, "", {7, 95, 246, 10}, kSmooth | kBorder},
    Text("Status:", {7, 109, 28, 8}),
    ControlTemplate{1035, C::Static, " Waiting for user...", {36, 109, 180, 8}, 0},
    ControlTemplate{1034, C::Static, "0%", {223, 109, 30, 8}, kRight},
    Push(IDOK, "Burn", {70, 124, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {140, 124, 50, 14}),
};

// The one label leaves a margin of 7 units on each side: 7 + 74 + 7 = 88 and 7 + 12 + 7 = 26, the
// size of the dialog.
constexpr std::array k142{
    ControlTemplate{1040, C::Static, "Building the image...", {7, 7, 74, 12}, kCentre | kCentreV},
};

// The buttons come first in the array, and the array order is also the Tab order on Windows.
constexpr std::array k144{
    Push(IDOK, "Update", {36, 66, 50, 14}, kDefault),
    Push(IDCANCEL, "Cancel", {100, 66, 50, 14}),
    ControlTemplate{1042, C::Static, "", {7, 7, 178, 31}, 0},
    ControlTemplate{1044, C::FontStatic,
                    "WARNING - Do not logoff or shutdown Windows until the update is complete!",
                    {7, 39, 178, 17}, 0},
};

// Keep the rows in rising id order: AllTemplates passes this order on unchanged and its
// declaration promises it.
constexpr DialogTemplate kTemplates[] = {
    {100, "About VXMP", {0, 0, 240, 94}, kShellDlg, 8, kModal, k100},
    {101, "Mediquill", {0, 0, 366, 378}, kShellDlg, 8, kMain, k101},
    {102, "Mediquill", {0, 0, 366, 362}, kShellDlg, 8, kMain | ds::kMinimizeBox, k102},
    {103, "Ospryn Distribution Package", {0, 0, 366, 290}, kShellDlg, 8, kMain | ds::kMinimizeBox, k103},
    {104, "Mediquill", {0, 0, 366, 294}, kShellDlg, 8, kMain | ds::kMinimizeBox, k104},
    {105, "Install to USB Flash Drive", {0, 0, 230, 97}, kShellDlg, 8, kModal, k105},
    {106, "Create a Bootable Image", {0, 0, 226, 153}, kShellDlg, 8, kModal, k106},
    {107, "Create Bootable Diskette Set", {0, 0, 200, 61}, kShellDlg, 8, kModal, k107},
    {108, "Release Information", {0, 0, 205, 142}, kShellDlg, 8, kModal, k108},
    {109, "Create Bootable CD Image", {0, 0, 251, 122}, kShellDlg, 8, kModal, k109},
    {110, "Create Diskette Set", {0, 0, 220, 93}, kShellDlg, 8, kModal, k110},
    // A caption bar without a system menu: nothing to close it with.
    {111, "Copy Progress", {0, 0, 220, 73}, kShellDlg, 8, ds::kCaption | ds::kModalFrame | ds::kCentred, k111},
    {112, "Burn CD", {0, 0, 260, 145}, kShellDlg, 8, kModal, k112},
    {141, "View Readme", {0, 0, 427, 313}, kShellDlg, 8, kModal, k141},
    // A pop-up with a sizing frame and no caption, at the template position 0, 0.
    {142, "", {0, 0, 88, 26}, kShellDlg, 8, ds::kPopup | ds::kSizingFrame, k142},
    {144, "Update Diagnostic Partition", {0, 0, 192, 87}, kShellDlg, 8, kModal, k144},
};

// Callers get a span of pointers, so the list is filled at compile time from the table; its length
// follows the table, and a new row needs no change here.
constexpr auto kTemplateList = [] {
  std::array<const DialogTemplate*, std::size(kTemplates)> list{};
  for (size_t i = 0; i < list.size(); ++i) list[i] = &kTemplates[i];
  return list;
}();

// Rounds to the nearest whole number, halves away from zero: 7 * 6 / 4 gives (42 + 2) / 4 = 11,
// and -7 gives -11. The product is formed in long long so that it cannot overflow int. The divisor
// c must be positive; the callers pass 4 and 8.
int MulDiv(int a, int b, int c) {
  long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : (n - c / 2) / c);
}

}  // namespace

// Asked for kNoId, this returns just the first unnamed control, so it is of use only for controls
// with their own id.
const ControlTemplate* DialogTemplate::Find(ControlId id) const {
  for (const ControlTemplate& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// The ids have gaps, so the table is searched rather than indexed: 143 matches no row and gives
// nullptr. The result points to static data and must not be freed.
const DialogTemplate* FindTemplate(int id) {
  for (const DialogTemplate& t : kTemplates) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

std::span<const DialogTemplate* const> AllTemplates() { return kTemplateList; }

// A horizontal unit is a quarter of the average character width, a vertical one an eighth of its
// height. Position and size are rounded separately, so touching controls can end up a pixel apart
// or overlap: with baseX = 6, x = 7 and w = 7 give 11 + 11 = 22, while a neighbour at x = 14
// starts at 21.
Rect DialogUnitsToPixels(const Rect& u, int baseX, int baseY) {
  return {MulDiv(u.x, baseX, 4), MulDiv(u.y, baseY, 8), MulDiv(u.w, baseX, 4), MulDiv(u.h, baseY, 8)};
}

}  // namespace ui
