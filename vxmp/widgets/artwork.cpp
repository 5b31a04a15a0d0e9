#include "widgets/artwork.h"

#include "ui/layer.h"
#include "ui/resource.h"

#include <cmath>

namespace widgets {

namespace {

using ui::Colour;
using ui::Image;
using ui::Rgb;

constexpr Colour kBlack = Rgb(0, 0, 0);
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kLines = Rgb(128, 128, 128);
constexpr Colour kFolder = Rgb(255, 204, 64);
constexpr Colour kFolderEdge = Rgb(176, 128, 0);
constexpr Colour kDrive = Rgb(192, 192, 192);
constexpr Colour kDriveEdge = Rgb(64, 64, 64);
constexpr Colour kLight = Rgb(0, 192, 0);

void Fill(Image& image, int x, int y, int w, int h, Colour c) {
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) image.Set(i, j, c);
  }
}

void Frame(Image& image, int x, int y, int w, int h, Colour c) {
  Fill(image, x, y, w, 1, c);
  Fill(image, x, y + h - 1, w, 1, c);
  Fill(image, x, y, 1, h, c);
  Fill(image, x + w - 1, y, 1, h, c);
}

// The body comes after the tab because they share row 11: its top edge must replace the tab's
// bottom edge.
void DrawFolder(Image& image) {
  Fill(image, 3, 9, 10, 3, kFolder);  // the tab
  Frame(image, 3, 9, 10, 3, kFolderEdge);
  Fill(image, 2, 11, 24, 17, kFolder);
  Frame(image, 2, 11, 24, 17, kFolderEdge);
}

void DrawDrive(Image& image) {
  Fill(image, 68, 12, 26, 14, kDrive);
  Frame(image, 68, 12, 26, 14, kDriveEdge);
  Fill(image, 72, 17, 14, 2, kDriveEdge);  // the slot
  Fill(image, 88, 21, 3, 2, kLight);
}

void DrawPage(Image& image, int x, int y) {
  Fill(image, x, y, 10, 13, kWhite);
  Frame(image, x, y, 10, 13, kBlack);
  for (int line = 0; line < 3; ++line) Fill(image, x + 2, y + 3 + 3 * line, 6, 1, kLines);
}

}  // namespace

std::vector<Image> CopyAnimationFrames() {
  std::vector<Image> frames;
  for (int i = 0; i < kCopyFrameCount; ++i) {
    Image frame(kCopyFrameWidth, kCopyFrameHeight, ui::kMagenta);
    DrawFolder(frame);
    DrawDrive(frame);
    // The page rises out of the folder and drops into the drive.
    double t = static_cast<double>(i) / (kCopyFrameCount - 1);
    // Dividing by the count less one makes t run from exactly 0 to 1, so the count must be at
    // least 2. With 12 frames x goes from 9 to 75 in steps of 6.
    int x = 9 + static_cast<int>(std::lround(t * 66));
    // Half a sine wave lifts the page: y is 12 at both ends and 1 in frames 5 and 6, still inside
    // the image.
    int y = 12 - static_cast<int>(std::lround(std::sin(t * 3.14159265358979) * 11));
    DrawPage(frame, x, y);
    frames.push_back(std::move(frame));
  }
  return frames;
}

void RegisterProgressAnimation() { ui::RegisterAnimation(res::kCopyAnimation, CopyAnimationFrames()); }

}  // namespace widgets
