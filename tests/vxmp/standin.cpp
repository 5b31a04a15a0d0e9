// vxmp_standin: stands in for imgforge and for UP/sysvolsh in the vxmp
// tests. Every run appends a record to standin.log in its working directory:
//
//   run <pid>
//   arg <argument>        one line per argument after the program name
//   env <NAME=value>      one line per environment variable
//
// When standin.hold exists, its lines are run numbers (the first run recorded
// in standin.log is 1): such a run then waits until the file standin.go.<n>
// is there, so that a test sees the program while that step runs.
// Then, when the file standin.exec exists, its first line names the real
// program, which is executed in place with the same arguments and
// environment (a recording wrapper); when standin.keep exists too, the real
// program runs as a child instead, and the file its -i argument names is
// then copied to standin.kept.<n>, n counting the kept images from 1 (the
// image a real tool built, which vxmp deletes). As an image tool it can write an
// image: when standin.images exists, its lines are "<file> <text>", and the
// first whose text occurs in the arguments joined by blanks ("<file>" alone
// matches every run) has that file copied to the path of the -i argument
// (backslashes read as "/"). When standin.moves exists, its lines
// "<from> <to>" are renames that the run makes before it ends (a drive
// swapped while the image is built); the file goes with them, so only one
// run makes them. Then the exit code comes from
// standin.codes: lines "<code> <text>"; the first whose text occurs in the
// arguments joined by blanks wins ("<code>" alone matches every run);
// without a match it exits 0. Without standin.codes the first argument is
// the code (imgforge.exe 36); a text that is no number gives 0. Code "segv"
// kills the program with SIGSEGV.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void Record(int argc, char** argv) {
  std::ofstream log("standin.log", std::ios::app);
  log << "run " << getpid() << "\n";
  for (int i = 1; i < argc; ++i) log << "arg " << argv[i] << "\n";
  for (char** e = environ; *e != nullptr; ++e) log << "env " << *e << "\n";
}

std::string Joined(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += (i > 1 ? " " : "") + std::string(argv[i]);
  return text;
}

// The first line of the list file whose text occurs in joined: its first
// word, or "" when none matches.
std::string Match(const char* list, const std::string& joined) {
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    size_t blank = line.find(' ');
    if (blank == std::string::npos || joined.find(line.substr(blank + 1)) != std::string::npos) {
      return line.substr(0, blank);
    }
  }
  return "";
}

// The path of the -i argument, backslashes read as "/"; "" without one.
std::string ImagePath(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-i", 0) != 0) continue;
    std::string path = arg.substr(2);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  }
  return "";
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary | std::ios::trunc) << in.rdbuf();
}

void WriteImage(int argc, char** argv) {
  std::string image = Match("standin.images", Joined(argc, argv));
  std::string path = ImagePath(argc, argv);
  if (!image.empty() && !path.empty()) CopyFile(image, path);
}

// Runs program as a child and keeps a copy of the image it made.
[[noreturn]] void RunAndKeep(const std::string& program, int argc, char** argv) {
  pid_t child = fork();
  if (child == 0) {
    execve(program.c_str(), argv, environ);
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int kept = 1;
  while (std::ifstream("standin.kept." + std::to_string(kept))) ++kept;
  CopyFile(ImagePath(argc, argv), "standin.kept." + std::to_string(kept));
  std::exit(child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

void MakeMoves() {
  std::ifstream in("standin.moves");
  if (!in) return;
  std::string from, to;
  while (in >> from >> to) std::rename(from.c_str(), to.c_str());
  std::remove("standin.moves");
}

// The number of this run: the runs recorded so far, this one the last.
long RunNumber() {
  std::ifstream log("standin.log");
  long runs = 0;
  for (std::string line; std::getline(log, line);) runs += line.rfind("run ", 0) == 0;
  return runs;
}

void Hold() {
  std::ifstream hold("standin.hold");
  if (!hold) return;
  const long run = RunNumber();
  for (long held = 0; hold >> held;) {
    if (held != run) continue;
    const std::string go = "standin.go." + std::to_string(run);
    while (!std::ifstream(go)) usleep(1000);
    return;
  }
}

[[noreturn]] void Finish(const std::string& code) {
  if (code == "segv") {
    std::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler
    std::raise(SIGSEGV);
  }
  std::exit(std::atoi(code.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  Record(argc, argv);
  Hold();
  std::string program;
  if (std::ifstream exec("standin.exec"); exec && std::getline(exec, program) && !program.empty()) {
    if (std::ifstream("standin.keep")) RunAndKeep(program, argc, argv);
    execve(program.c_str(), argv, environ);
    std::perror("standin: execve");
    return 127;
  }
  WriteImage(argc, argv);
  MakeMoves();
  if (!std::ifstream("standin.codes")) Finish(argc > 1 ? argv[1] : "0");
  Finish(Match("standin.codes", Joined(argc, argv)));
}
