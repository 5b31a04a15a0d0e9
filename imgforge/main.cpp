#include "imgforge.h"
#include "platform/image_io.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args = imgforge::platform::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return imgforge::ImgforgeMain(static_cast<int>(args.size()), pointers.data());
}
