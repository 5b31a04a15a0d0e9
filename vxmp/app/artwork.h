// The program's pictures: the logo, the flow buttons' bitmaps and the icons,
// drawn here by code at start-up (no picture files ship with the program).
// Magenta (ui::kMagenta) is their transparent colour.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

// Draws every picture and registers it with the dialog layer (bitmaps and
// icons by their numbers in ui/resource.h). Call on the UI thread before dialogs open;
// calling it again draws them anew.
void RegisterArtwork();

// The application icon (icon 130's picture) size x size pixels as straight
// RGBA bytes, row by row, with real transparency around the badge: the
// desktop's icons of the program are made from it at build time.
std::vector<uint8_t> DrawAppIconRgba(int size);

}  // namespace app
