// The image tool's entry: parses the command line, reads the kind's section
// of media.cfg and the source tree, and writes the image into a temporary
// file that replaces the target only when it is whole: on any failure (a
// signal too) the target stays as it was and the exit code names the failure.
#pragma once

#include <functional>

namespace imgforge {

// Returns the exit code: 0 for a whole image or after --help or --version, 59
// after the usage text (-h), else the code of the failure (explained in one
// line on standard error).
// afterReading, when given, runs once the tree has been read and before the
// image is written: the tests change the tree there.
int ImgforgeMain(int argc, char** argv, const std::function<void()>& afterReading = {});

}  // namespace imgforge
