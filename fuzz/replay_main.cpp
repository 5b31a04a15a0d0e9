// Runs the image fuzz target once on every file named (folders: every file in them, in
// name order), without libFuzzer, so that the seed corpus and every input the fuzzer ever
// found run in CI with the normal compiler. An input that takes longer than the time
// limit is named and ends the run with exit code 3; a finding aborts.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr unsigned kSecondsPerInput = 30;
char current_input[4096];

void OnAlarm(int) {
  const char prefix[] = "replay: time-out on ";
  (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!write(STDERR_FILENO, current_input, strlen(current_input));
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(3);
}

std::vector<std::string> Inputs(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // Absolute, because the target moves into a scratch folder of its own.
    std::filesystem::path p = std::filesystem::absolute(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::string> inside;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) inside.push_back(e.path().string());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(p.string());
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGALRM, OnAlarm);
  std::vector<std::string> files = Inputs(argc, argv);
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
      return 2;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::snprintf(current_input, sizeof current_input, "%s", file.c_str());
    alarm(kSecondsPerInput);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    alarm(0);
  }
  std::fprintf(stderr, "replay: %zu inputs, no finding\n", files.size());
  return files.empty() ? 2 : 0;
}
