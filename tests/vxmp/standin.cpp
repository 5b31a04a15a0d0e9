// vxmp_standin: stands in for imgforge and for UP/sysvolsh in the vxmp
// tests. Every run appends a record to standin.log in its working directory:
//
//   run <pid>
//   arg <argument>        one line per argument after the program name
//   env <NAME=value>      one line per environment variable
//
// When standin.hold exists, its lines are run numbers (the first run recorded
// in standin.log is 1): such a run then waits until the file standin.go.<n>
// is there, so that a test sees the program while that step runs (or, on
// Linux, until the program that started it has ended: then it fails).
// Then, when the file standin.exec exists, its first line names the real
// program, which is executed in place with the same arguments and
// environment (a recording wrapper), with the lines NAME=value of
// standin.env added to that environment (the image tool's SOURCE_DATE_EPOCH,
// which vxmp does not pass on); when standin.keep exists too, the real
// program runs as a child instead, and the file its -i argument names is
// then copied to standin.kept.<n>, n counting the kept images from 1 (the
// image a real tool built, which vxmp deletes); when standin.wrap exists
// instead, the file its -i argument names is copied, when it is there as the
// program starts, to before.img, and after a run that ends with 0 to kept.img
// (the image flows' wrapper around the real tool, on Windows, where the
// tests' shell script cannot run). As an image tool it can write an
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
// kills the program with SIGSEGV (on Windows: an access violation).
//
// The Windows build (the wine pass) is the same program: it runs the real
// program as a child in both cases and ends with the child's exit code. Wine
// adds its own variables (WINE..., SystemDrive, SystemRoot) to every process
// it starts, whatever environment the starting program gave: under wine they
// are not recorded, so that the record is the environment vxmp gave.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <cerrno>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

extern char** environ;

namespace {

#ifdef _WIN32
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

bool AddedByWine(const std::string& variable) {
  return variable.rfind("WINE", 0) == 0 || variable.rfind("SystemDrive=", 0) == 0 ||
         variable.rfind("SystemRoot=", 0) == 0;
}
#endif

void Record(int argc, char** argv) {
  std::ofstream log("standin.log", std::ios::app | std::ios::binary);  // "\n" on every system
#ifdef _WIN32
  log << "run " << GetCurrentProcessId() << "\n";
#else
  log << "run " << getpid() << "\n";
#endif
  for (int i = 1; i < argc; ++i) log << "arg " << argv[i] << "\n";
  for (char** e = environ; *e != nullptr; ++e) {
#ifdef _WIN32
    if (UnderWine() && AddedByWine(*e)) continue;
#endif
    log << "env " << *e << "\n";
  }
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

// Runs program with our arguments and environment and returns its exit code
// (127 when it did not start).
int RunChild(const std::string& program, char** argv) {
#ifdef _WIN32
  // The words again as the C runtime splits them: quoted where they hold a
  // blank (no argument here holds a quote).
  std::string line;
  for (char** a = argv; *a != nullptr; ++a) {
    std::string word = *a;
    if (!line.empty()) line += ' ';
    line += word.find_first_of(" \t") == std::string::npos && !word.empty() ? word : "\"" + word + "\"";
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    return 127;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 127;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
#else
  pid_t child = fork();
  if (child == 0) {
    execve(program.c_str(), argv, environ);
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127;
#endif
}

// Runs program as a child and keeps a copy of the image it made.
[[noreturn]] void RunAndKeep(const std::string& program, int argc, char** argv) {
  int code = RunChild(program, argv);
  int kept = 1;
  while (std::ifstream("standin.kept." + std::to_string(kept))) ++kept;
  CopyFile(ImagePath(argc, argv), "standin.kept." + std::to_string(kept));
  std::exit(code);
}

// Runs program as a child between copies of its image (standin.wrap).
[[noreturn]] void Wrap(const std::string& program, int argc, char** argv) {
  std::string image = ImagePath(argc, argv);
  if (std::ifstream(image)) CopyFile(image, "before.img");
  int code = RunChild(program, argv);
  if (code == 0) CopyFile(image, "kept.img");
  std::exit(code);
}

void MakeMoves() {
  std::ifstream in("standin.moves");
  if (!in) return;
  std::string from, to;
  while (in >> from >> to) {
#ifdef _WIN32
    MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);  // replaces, as POSIX rename does
#else
    std::rename(from.c_str(), to.c_str());
#endif
  }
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
#ifndef _WIN32
    const pid_t parent = getppid();
#endif
    while (!std::ifstream(go)) {
#ifdef _WIN32
      Sleep(1);
#else
      if (getppid() != parent) std::exit(1);
      usleep(1000);
#endif
    }
    return;
  }
}

// The variables of standin.env, for the real program.
void AddEnvironment() {
  std::ifstream in("standin.env");
  for (std::string line; std::getline(in, line);) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
#ifdef _WIN32
    SetEnvironmentVariableA(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str());
#else
    setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
#endif
  }
}

[[noreturn]] void Finish(const std::string& code) {
  if (code == "segv") {
#ifdef _WIN32
    *static_cast<volatile int*>(nullptr) = 0;
#else
    std::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler
    std::raise(SIGSEGV);
#endif
  }
  std::exit(std::atoi(code.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  Record(argc, argv);
  Hold();
  std::string program;
  if (std::ifstream exec("standin.exec"); exec && std::getline(exec, program) && !program.empty()) {
    AddEnvironment();
    if (std::ifstream("standin.keep")) RunAndKeep(program, argc, argv);
    if (std::ifstream("standin.wrap")) Wrap(program, argc, argv);
#ifdef _WIN32
    return RunChild(program, argv);
#else
    execve(program.c_str(), argv, environ);
    std::perror("standin: execve");
    return 127;
#endif
  }
  WriteImage(argc, argv);
  MakeMoves();
  if (!std::ifstream("standin.codes")) Finish(argc > 1 ? argv[1] : "0");
  Finish(Match("standin.codes", Joined(argc, argv)));
}
