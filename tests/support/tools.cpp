/*
 * Runs child processes with their input and output on pipes, and builds wrappers for disk tools on
 * top. StartChild forks the program, Pump feeds and drains it in one poll loop, WaitChild reaps
 * it, and EndChild strings the last two together. RunProcess does all of this in one go, while
 * HeldProcess pauses after an expected text and finishes later. RunTool adds the test's
 * environment and merges the outputs; the loop device, tmpfs, fsck and mtools helpers go through
 * it. A descriptor of -1 stands for a closed pipe end, and deadlines use the steady clock.
 */
#include "support/tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/disk_image.h"

extern char** environ;

namespace fixture {
namespace {

// dosfstools lives in sbin, which a plain user's PATH may lack.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // Nothing was found: execve does not search PATH, so the child normally ends with status 127.
  return name;
}

// The pointers lead into strings, which must outlive the result and not change; the closing null
// is how execve finds the end.
std::vector<char*> CArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Everything the child needs is prepared before fork: only async-signal-safe calls after it.
[[noreturn]] void ExecChild(const std::string& program, char** argv, char** envp, const std::string& cwd,
                            int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // An ignored signal stays ignored across execve, and StartChild ignores SIGPIPE in the parent.
  signal(SIGPIPE, SIG_DFL);
  if (cwd.empty() || chdir(cwd.c_str()) == 0) execve(program.c_str(), argv, envp);
  static const char kFailed[] = "fixture: cannot start the program\n";
  (void)!write(2, kFailed, sizeof kFailed - 1);
  // _exit skips the exit handlers and output buffers copied from the parent, which exit would run
  // and flush a second time.
  _exit(127);
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline (plus `grace`), for poll; -1 = no deadline.
int PollWait(const std::optional<Clock::time_point>& deadline, std::chrono::milliseconds grace) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline + grace - Clock::now());
  // A passed deadline gives 0, since a negative value would make poll wait for ever.
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Feeds stdin (once the output passes `when`, when one is given) and drains both output
// pipes until they close, killing the child when the deadline passes.
void Pump(pid_t pid, int& in, int& out, int& err, const std::string& input,
          const std::function<bool(const std::string&)>& when, const std::optional<Clock::time_point>& deadline,
          ProcessResult& result) {
  size_t written = 0;
  bool armed = !when;
  if (input.empty()) CloseFd(in);
  while (out >= 0 || err >= 0) {
    armed = armed || when(result.out);
    // poll ignores a negative descriptor, so a closed pipe, or input that is not yet due, cannot
    // wake the loop.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {armed ? in : -1, POLLOUT, 0}};
    // After the kill, give grandchildren that hold the pipes a few seconds, then stop.
    const int ready = poll(fds, 3, PollWait(deadline, std::chrono::seconds(result.timedOut ? 5 : 0)));
    if (ready < 0 && errno == EINTR) continue;
    // The first time-out kills the child and goes round again for the output still in the pipes;
    // the second gives up. With a limit of 60 seconds the kill is due at 60 and the giving up at
    // 65.
    if (ready <= 0) {
      if (result.timedOut) return;
      kill(pid, SIGKILL);
      result.timedOut = true;
      continue;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      // A hang-up can come without POLLIN; the read then returns 0 and the end is closed, where
      // skipping it would make poll return at once again and again.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        CloseFd(i == 0 ? out : err);
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      // The pipe does not block, so a write may take only part of the input; a blocking one could
      // lock up with a child that itself waits for its output to be read.
      const ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing tells the child that the input is complete; a child that has closed its own end
      // shows up here as EPIPE.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseFd(in);
    }
  }
}

// The child may close its pipes and live on; the deadline still holds for the wait.
int WaitChild(pid_t pid, const std::optional<Clock::time_point>& deadline, ProcessResult& result) {
  int status = 0;
  useconds_t pause = 100;  // the child has usually closed its pipes and is about to exit
  for (;;) {
    // Without a deadline, or after the kill, waitpid may block. A result of 0 comes only from
    // WNOHANG, so the deadline read below is present.
    const pid_t done = waitpid(pid, &status, deadline && !result.timedOut ? WNOHANG : 0);
    if (done == pid || (done < 0 && errno != EINTR)) return status;
    if (done == 0 && Clock::now() >= *deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
    } else if (done == 0) {
      usleep(pause);
      // The pause grows from 100 us over 200, 400 and so on to 6400, and then stays at 10 ms.
      pause = std::min<useconds_t>(pause * 2, 10000);
    }
  }
}

// Copies `size` bytes at `offset` of the image into a new file, reading only its data
// extents and leaving zero chunks as holes, so that large images stay cheap. False when
// the image is shorter.
bool ExtractRange(const std::string& imagePath, off_t offset, off_t size, const std::string& path) {
  const int in = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  bool ok = in >= 0 && fstat(in, &st) == 0 && st.st_size >= offset + size;
  const int out = ok ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  ok = ok && out >= 0;
  constexpr size_t kChunk = 64 * 1024;
  std::vector<char> buffer(kChunk), zeros(kChunk);
  const off_t end = offset + size;
  for (off_t at = offset; ok && at < end;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    off_t hole = data < 0 ? end : lseek(in, data, SEEK_HOLE);
    if (data < 0) data = at;  // no extent map: copy it all
    // Data that starts past the end leaves the inner loop unentered and puts at beyond end, which
    // ends the outer one.
    if (hole < 0 || hole > end) hole = end;
    for (at = data; ok && at < hole;) {
      const size_t want = static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(buffer.size())));
      const ssize_t n = pread(in, buffer.data(), want, at);
      ok = n > 0;
      if (ok && std::memcmp(buffer.data(), zeros.data(), static_cast<size_t>(n)) != 0)
        ok = pwrite(out, buffer.data(), static_cast<size_t>(n), at - offset) == n;
      at += n > 0 ? n : 0;
    }
  }
  // Skipped zeros and a hole at the end were never written, so the length is set here.
  ok = ok && ftruncate(out, size) == 0;
  if (out >= 0) ok = close(out) == 0 && ok;
  if (in >= 0) close(in);
  return ok;
}

// \DIR\A.TXT becomes ::/DIR/A.TXT, where :: is mtools' name for the image given with -i.
std::string DosTarget(std::string dosPath) {
  std::replace(dosPath.begin(), dosPath.end(), '\\', '/');
  return "::" + dosPath;
}

}  // namespace

namespace {

// Starts the child with its three pipes; the parent's ends in *in_end (non-blocking),
// *out_end and *err_end.
pid_t StartChild(const ProcessOptions& options, int* in_end, int* out_end, int* err_end) {
  // A child that exits without reading its input must not take the test down with it.
  static const bool kPipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)kPipeIgnored;
  if (options.argv.empty()) throw std::runtime_error("fixture: RunProcess without a program");
  const std::string program = FindProgram(options.argv[0]);
  std::vector<std::string> argvStrings = options.argv, envStrings = options.env;
  std::vector<char*> argv = CArray(argvStrings), envp = CArray(envStrings);

  // err stays -1 when the outputs are merged, and the later steps take it as already closed.
  int in[2], out[2], err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children; one that held a write end would keep the
  // reader from seeing end of file.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      (!options.mergeOutput && pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("fixture: pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fixture: fork failed");
  if (pid == 0)
    ExecChild(program, argv.data(), envp.data(), options.cwd, in[0], out[1],
              options.mergeOutput ? out[1] : err[1]);
  // The parent must drop its copies of the child's ends, or reading the outputs would never reach
  // end of file.
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  *in_end = in[1];
  *out_end = out[0];
  *err_end = err[0];
  return pid;
}

std::optional<Clock::time_point> DeadlineIn(int seconds) {
  if (seconds <= 0) return std::nullopt;
  return Clock::now() + std::chrono::seconds(seconds);
}

// The rest of a run once its input is known: fed, drained, waited for.
ProcessResult EndChild(pid_t pid, int& in, int& out, int& err, const std::string& input,
                       const std::function<bool(const std::string&)>& when, int timeoutSeconds, ProcessResult result) {
  // The time starts here, so a held process gets the full limit again for its finish, apart from
  // what Start used.
  const std::optional<Clock::time_point> deadline = DeadlineIn(timeoutSeconds);
  Pump(pid, in, out, err, input, when, deadline, result);
  // The child may still be waiting for input after closing its outputs; end of file lets it exit
  // before the wait.
  CloseFd(in);
  CloseFd(out);
  CloseFd(err);
  const int status = WaitChild(pid, deadline, result);
  // A death by signal lies above every exit status: SIGKILL, 9, gives 265.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult RunProcess(const ProcessOptions& options) {
  int in = -1, out = -1, err = -1;
  const pid_t pid = StartChild(options, &in, &out, &err);
  return EndChild(pid, in, out, err, options.stdinText, options.stdinWhen, options.timeoutSeconds, ProcessResult{});
}

HeldProcess::~HeldProcess() {
  if (pid_ < 0) return;
  // Killed first, so that Finish only has to collect what is left; without Finish the child would
  // stay a zombie.
  kill(pid_, SIGKILL);
  Finish("");
}

bool HeldProcess::Start(const ProcessOptions& options, const std::string& ready) {
  timeoutSeconds_ = options.timeoutSeconds > 0 ? options.timeoutSeconds : 60;
  pid_ = StartChild(options, &in_, &out_, &err_);
  const std::optional<Clock::time_point> deadline = DeadlineIn(timeoutSeconds_);
  // The whole output so far is searched, so a text split over two reads is found, and an empty one
  // holds at once.
  while (result_.out.find(ready) == std::string::npos && (out_ >= 0 || err_ >= 0)) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int got = poll(fds, 2, PollWait(deadline, std::chrono::milliseconds(0)));
    if (got < 0 && errno == EINTR) continue;
    // The child is left running on a time-out; Finish or the destructor deals with it.
    if (got <= 0) return false;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        CloseFd(i == 0 ? out_ : err_);
    }
  }
  return result_.out.find(ready) != std::string::npos;
}

ProcessResult HeldProcess::Finish(const std::string& input) {
  const pid_t pid = pid_;
  // Cleared before the wait, so that the destructor cannot signal a number the system may have
  // given to another process.
  pid_ = -1;
  return EndChild(pid, in_, out_, err_, input, nullptr, timeoutSeconds_, result_);
}

std::vector<std::string> LinesWith(const std::string& output, const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      plain += output[i];
    } else if (i + 1 < output.size() && output[i + 1] == '[') {
      // Stops on the closing letter, which the outer ++i then passes: of ESC[31mERR only ERR is
      // kept.
      for (i += 2; i < output.size() && !std::isalpha(static_cast<unsigned char>(output[i]));) ++i;
    } else {
      ++i;  // a two-character sequence
    }
  }
  std::vector<std::string> lines;
  std::stringstream in(plain);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::map<std::string, std::string> env;
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  entries.emplace_back("MTOOLS_SKIP_CHECK=1");
  entries.insert(entries.end(), extraEnv.begin(), extraEnv.end());
  // Later entries replace earlier ones of the same name, so extraEnv wins over both the inherited
  // environment and the mtools setting.
  for (const std::string& entry : entries) {
    const size_t eq = entry.find('=');
    env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  ProcessOptions options;
  options.argv = argv;
  for (const auto& [name, value] : env) options.env.push_back(name + "=" + value);
  options.mergeOutput = true;
  options.timeoutSeconds = 120;  // a tool waiting for an answer must not hang the suite
  ProcessResult run = RunProcess(options);
  return {run.exitCode, run.out + (run.timedOut ? "\nfixture: timed out\n" : "")};
}

LoopDevice::~LoopDevice() {
  if (!node_.empty()) RunTool({"losetup", "-d", node_});
}

bool LoopDevice::Attach(const std::string& file, bool partitions, std::string* why) {
  std::vector<std::string> argv = {"losetup", "-f", "--show"};
  if (partitions) argv.push_back("-P");
  argv.push_back(file);
  ToolResult attach = RunTool(argv);
  if (attach.exitCode != 0) {
    *why = attach.output;
    return false;
  }
  node_ = attach.output.substr(0, attach.output.find('\n'));
  // The kernel does not always read the partition table at the attach; partx does.
  if (partitions) RunTool({"partx", "-a", node_});
  return true;
}

FullTmpfs::~FullTmpfs() {
  if (!folder_.empty()) RunTool({"umount", folder_});
}

bool FullTmpfs::Mount(const std::string& folder, unsigned megabytes, std::string* why) {
  mkdir(folder.c_str(), 0700);
  ToolResult mount = RunTool({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(megabytes) + "m", "tmpfs", folder});
  if (mount.exitCode != 0) {
    *why = mount.output;
    return false;
  }
  folder_ = folder;
  return true;
}

void FullTmpfs::FillUp() const {
  const int fd = open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::vector<char> chunk(65536, 'x');
  // A short write still counts as progress; the loop ends when a write gets nothing in, which on a
  // full tmpfs is ENOSPC.
  while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
  }
  if (fd >= 0) close(fd);
}

void FullTmpfs::Empty() const { unlink(File("filler").c_str()); }

std::string MtoolsImage(const std::string& imagePath, uint32_t firstSector) {
  // mtools takes a byte offset after @@; the sector is widened first, so offsets of 4 GiB and more
  // fit.
  return imagePath + "@@" + std::to_string(static_cast<uint64_t>(firstSector) * kSectorSize);
}

ToolResult FsckPartition(const std::string& imagePath, uint32_t firstSector, uint32_t sectorCount) {
  TempDir dir;
  // fsck.fat has no option for an offset, so it checks a copy of the partition in a file of its
  // own.
  if (!ExtractRange(imagePath, static_cast<off_t>(firstSector) * kSectorSize,
                    static_cast<off_t>(sectorCount) * kSectorSize, dir.File("partition.img")))
    return {1, "fixture: " + imagePath + " is shorter than the partition\n"};
  ToolResult result = RunTool({"fsck.fat", "-n", dir.File("partition.img")});
  // fsck.fat reports some damage (FAT copies that differ, for one) with status 0.
  std::stringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const bool quiet = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos;
    // Any line besides the version and the file count turns status 0 into 1; another status is
    // kept.
    if (!quiet && result.exitCode == 0) result.exitCode = 1;
  }
  return result;
}

ToolResult Mdir(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath,
                const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"mdir"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-i", MtoolsImage(imagePath, firstSector), DosTarget(dosPath)});
  return RunTool(argv);
}

std::string McopyOut(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath) {
  TempDir dir;
  // The data goes through a file because RunTool mixes standard error into its output.
  const ToolResult result =
      RunTool({"mcopy", "-n", "-i", MtoolsImage(imagePath, firstSector), DosTarget(dosPath), dir.File("out")});
  if (result.exitCode != 0) throw std::runtime_error("fixture: mcopy of " + dosPath + " failed: " + result.output);
  return ReadFile(dir.File("out"));
}

ToolResult McopyIn(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath,
                   const std::string& data) {
  TempDir dir;
  WriteFile(dir.File("in"), data);
  // -D o overwrites a file of that name without asking; a failure is returned, not thrown.
  return RunTool({"mcopy", "-D", "o", "-i", MtoolsImage(imagePath, firstSector), dir.File("in"), DosTarget(dosPath)});
}

ToolResult Mmd(const std::string& imagePath, uint32_t firstSector, const std::string& dosPath) {
  return RunTool({"mmd", "-i", MtoolsImage(imagePath, firstSector), DosTarget(dosPath)});
}

}  // namespace fixture
