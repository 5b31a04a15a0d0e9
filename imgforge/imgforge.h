// The image tool's entry: parses the command line, reads the kind's section
// of media.cfg and the source tree, and writes the image; on any failure the
// half-made image file is removed and the exit code names the failure.
#pragma once

#include <functional>

namespace imgforge {

// Returns the exit code: 0 for a whole image, 59 after the usage text, else
// the code of the failure (explained in one line on standard error).
// afterReading, when given, runs once the tree has been read and before the
// image is written: the tests change the tree there.
int ImgforgeMain(int argc, char** argv, const std::function<void()>& afterReading = {});

}  // namespace imgforge
