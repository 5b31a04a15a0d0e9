// Times a program against its peer, round by round in turn, each started directly (no shell
// in between) with its output discarded, so both pay the same start-up.
// Usage: command_timer ROUNDS A_SETUP A_COMMAND B_SETUP B_COMMAND
// Each SETUP runs untimed through /bin/sh -c before every round of its COMMAND (":" for none).
// A COMMAND is split at blanks; a word "glob:PATTERN" becomes the paths matching PATTERN, in
// order. A command that ends with a status other than 0 stops the run with status 1, unless
// its first word is "anystatus" (dropped): then only a command that did not exit stops it.
// A last word "flush:PATH" (dropped) makes the timed work the command and then fdatasync of
// PATH: what a program that flushes its writes pays, for a peer that leaves them cached.
// Prints one line: A's median and best, B's median and best (milliseconds), median A / B.
#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) {
    if (word.rfind("glob:", 0) != 0) {
      words.push_back(word);
      continue;
    }
    glob_t matches{};
    if (glob(word.c_str() + 5, 0, nullptr, &matches) == 0) {
      for (size_t i = 0; i < matches.gl_pathc; ++i) words.push_back(matches.gl_pathv[i]);
    }
    globfree(&matches);
  }
  return words;
}

// Exit status of the program, or -1 when it could not be started or did not exit.
int Run(const std::vector<std::string>& words, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool Flush(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && fdatasync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

struct Side {
  Side(const char* setup_text, const char* command_text) : setup(setup_text), command(Words(command_text)) {
    if (!command.empty() && command[0] == "anystatus") {
      command.erase(command.begin());
      any_status = true;
    }
    if (!command.empty() && command.back().rfind("flush:", 0) == 0) {
      flush = command.back().substr(6);
      command.pop_back();
    }
  }
  std::string setup;
  std::vector<std::string> command;
  bool any_status = false;
  std::string flush;  // "" = none
  std::vector<double> ms;

  bool Round() {
    if (setup != ":" && Run({"/bin/sh", "-c", setup}, false) != 0) {
      std::fprintf(stderr, "setup failed: %s\n", setup.c_str());
      return false;
    }
    auto start = std::chrono::steady_clock::now();
    int status = Run(command, true);
    if (!flush.empty() && !Flush(flush)) {
      std::fprintf(stderr, "flush of %s failed\n", flush.c_str());
      return false;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (status != 0 && !(any_status && status > 0)) {
      std::fprintf(stderr, "%s ended with %d\n", command[0].c_str(), status);
      return false;
    }
    return true;
  }
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s ROUNDS A_SETUP A_COMMAND B_SETUP B_COMMAND\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  Side a(argv[2], argv[3]), b(argv[4], argv[5]);
  if (a.command.empty() || b.command.empty()) {
    std::fprintf(stderr, "empty command\n");
    return 2;
  }
  for (int r = 0; r < rounds; ++r) {
    if (!a.Round() || !b.Round()) return 1;
  }
  double ma = a.Median(), mb = b.Median();
  std::printf("%.2f %.2f %.2f %.2f %.2f\n", ma, a.ms.front(), mb, b.ms.front(), ma / mb);
  return 0;
}
