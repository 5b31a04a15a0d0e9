// The program's resource numbers, each defined once: the dialog templates,
// the controls in them, and the pictures (icons, bitmaps, the animation).
// The templates (templates.cpp) and the dialogs name them from here.
#pragma once

#include "ui/types.h"

namespace res {

using ui::ControlId;

// ---- dialog templates ----
constexpr int kAboutDialog = 100;
constexpr int kMainDialog = 101;          // with the diskette set ([Disk1] in media.cfg)
constexpr int kMainDialogNoDiskettes = 102;
constexpr int kMainDialogOspryn = 103;    // no diskettes, no update ([OSPRYN])
constexpr int kMainDialogTorvale = 104;   // update and image as small buttons over the logo ([TORVALE])
constexpr int kUsbDialog = 105;
constexpr int kImageDialog = 106;
constexpr int kDisketteDialog = 107;
constexpr int kReleaseInfoDialog = 108;
constexpr int kCdDialog = 109;
constexpr int kDisketteXDialog = 110;
constexpr int kProgressDialog = 111;
constexpr int kBurnDialog = 112;
constexpr int kReadmeDialog = 141;
constexpr int kBuildImageDialog = 142;
constexpr int kUpdateDialog = 144;

// ---- controls (ui::IDOK and ui::IDCANCEL besides) ----
// Main dialog.
constexpr ControlId kUsbButton = 1000;
constexpr ControlId kImageButton = 1001;
constexpr ControlId kCdButton = 1002;
constexpr ControlId kDisketteButton = 1003;
constexpr ControlId kUpdateButton = 1005;
constexpr ControlId kReadmeLink = 1007;
constexpr ControlId kVersion = 1008;  // also the About box's program version
constexpr ControlId kSystemsLink = 1009;
constexpr ControlId kLogo = 1025;
constexpr ControlId kFinishedButton = 1045;
// About box, release information, readme.
constexpr ControlId kOemVersion = 1010;
constexpr ControlId kPlatformsUnder = 1011;
constexpr ControlId kVersionLabel = 1012;
constexpr ControlId kPlatformsLabel = 1013;
constexpr ControlId kAboutLogo = 1026;
constexpr ControlId kPlatformsList = 1028;
constexpr ControlId kReadmeText = 1038;
constexpr ControlId kProductLine = 1039;
// USB flash drive and diskette set.
constexpr ControlId kUsbDriveList = 1004;
constexpr ControlId kDisketteDriveList = 1006;
constexpr ControlId kDisketteWarning = 1018;
constexpr ControlId kUsbWarning = 1019;
constexpr ControlId kDisketteInstruction = 1021;
constexpr ControlId kDisketteTitle = 1022;
// Image and CD files.
constexpr ControlId kImageBrowse = 1014;
constexpr ControlId kImagePath = 1015;
constexpr ControlId kCdPath = 1016;
constexpr ControlId kCdBrowse = 1017;
constexpr ControlId kBurnBox = 1029;
constexpr ControlId kBurnOffReason = 1052;  // why the burn box is off (the program's own)
constexpr ControlId kHardDriveRadio = 1041;
constexpr ControlId kDisketteRadio = 1043;
// Progress dialog.
constexpr ControlId kProgressBar = 1020;
constexpr ControlId kProgressAnimation = 1023;
constexpr ControlId kProgressTarget = 1024;
constexpr ControlId kProgressPercent = 1027;
// Burn dialog.
constexpr ControlId kWriterList = 1032;
constexpr ControlId kBurnBar = 1033;
constexpr ControlId kBurnPercent = 1034;
constexpr ControlId kBurnStatus = 1035;
constexpr ControlId kBurnAnimation = 1036;
constexpr ControlId kBurnWarning = 1037;
// "Building the image..." and the update.
constexpr ControlId kBuildingText = 1040;
constexpr ControlId kUpdateVersions = 1042;
constexpr ControlId kUpdateWarning = 1044;

// ---- pictures ----
constexpr int kAppIcon = 130;
constexpr int kUsbIcon = 131;
constexpr int kDisketteIcon = 132;
constexpr int kCdIcon = 133;
constexpr int kCopyAnimation = 134;
constexpr int kLogoBitmap = 135;  // the package logo: badge, quill, "MEDIQUILL DIAGNOSTICS"
constexpr int kCdBitmap = 136;
constexpr int kDisketteBitmap = 138;
constexpr int kFinishedBitmap = 139;
constexpr int kUsbBitmap = 140;
constexpr int kUpdateBitmap = 143;
constexpr int kDriveIcon = 145;
constexpr int kImageBitmap = 146;

}  // namespace res
