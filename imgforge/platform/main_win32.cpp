// The Windows entry (linked with -municode): the C runtime splits the wide command line
// by its own rules, and the arguments go on as UTF-8, whatever the code page.
#include "imgforge.h"
#include "platform/wide_text.h"  // vxmp's, as media.cfg is read

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(::platform::Utf8Text(argv[i]));
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return imgforge::ImgforgeMain(argc, pointers.data());
}
