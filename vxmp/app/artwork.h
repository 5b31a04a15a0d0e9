// The program's pictures: the logo, the flow buttons' bitmaps and the icons,
// drawn here by code at start-up (no picture files ship with the program).
// Magenta (ui::kMagenta) is their transparent colour.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

// Resource numbers.
constexpr int kLogoBitmap = 135;  // the package logo: badge, quill, "MEDIQUILL DIAGNOSTICS"
constexpr int kCdBitmap = 136;
constexpr int kDisketteBitmap = 138;
constexpr int kFinishedBitmap = 139;
constexpr int kUsbBitmap = 140;
constexpr int kUpdateBitmap = 143;
constexpr int kImageBitmap = 146;
constexpr int kAppIcon = 130;
constexpr int kUsbIcon = 131;
constexpr int kDisketteIcon = 132;
constexpr int kCdIcon = 133;
constexpr int kDriveIcon = 145;

// Draws every picture and registers it with the dialog layer (bitmaps and
// icons by the numbers above). Call on the UI thread before dialogs open;
// calling it again draws them anew.
void RegisterArtwork();

// The application icon (icon 130's picture) size x size pixels as straight
// RGBA bytes, row by row, with real transparency around the badge: the
// desktop's icons of the program are made from it at build time.
std::vector<uint8_t> DrawAppIconRgba(int size);

}  // namespace app
