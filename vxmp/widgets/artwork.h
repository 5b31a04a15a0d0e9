// The progress dialog's animation, drawn by code: a page flying from a folder
// to a disk, the program's own picture of "copying".
#pragma once

#include "ui/types.h"

#include <vector>

namespace widgets {


// The frames of the copy animation, each kCopyFrameWidth x kCopyFrameHeight
// pixels, magenta where the dialog shows through.
constexpr int kCopyFrameWidth = 96;
constexpr int kCopyFrameHeight = 32;
constexpr int kCopyFrameCount = 12;
std::vector<ui::Image> CopyAnimationFrames();

// Registers the animation as resource 134 (ui::RegisterAnimation). Called at
// start-up, before other threads run.
void RegisterProgressAnimation();

}  // namespace widgets
