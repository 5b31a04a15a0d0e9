/*
 * Keeps a folder and an environment for the shell and runs it there, once or repeatedly. A run
 * goes through Prepare, which clears the old log and turns the settings into process options, then
 * the program, then Finish, which picks up the new log. When a wine drive is set, arguments and
 * input are translated on the way in, and output, errors and log on the way out.
 */
#include "support/shell_runner.h"

#include <cstdlib>
#include <filesystem>

#include "support/tools.h"

namespace fixture {

ShellRunner::ShellRunner() {
  namespace fs = std::filesystem;
  fs::create_directory(workDir());
  fs::create_directory(runtimeDir());
  // Sets exactly mode 0700, whatever the umask made of the new folder.
  fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
  const char* path = std::getenv("PATH");
  env_["PATH"] = path ? path : "/usr/bin:/bin";
  env_["XDG_RUNTIME_DIR"] = runtimeDir();
}

void ShellRunner::SetImage(const DiskImage& image) {
  image.Save(imagePath());
  SetDevicePath(imagePath());
}

void ShellRunner::SetDevicePath(const std::string& path) { env_["SYSVOLSH_DEVICE"] = path; }

void ShellRunner::SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

void ShellRunner::SetDriveRoot(const std::string& folder) {
  if (!Sysvolsh().Emulated()) {
    SetEnv("DRIVE_ROOT", folder);
    return;
  }
  // On a second call the new drive is linked before the old one is released, so it gets another
  // letter.
  drive_ = std::make_unique<WineDrive>(folder);
}

void ShellRunner::UnsetEnv(const std::string& name) { env_.erase(name); }

void ShellRunner::WriteWorkFile(const std::string& name, const std::string& data) {
  WriteFile(workDir() + "/" + name, data);
}

RunResult ShellRunner::Run(const std::vector<std::string>& args, const std::string& stdinText,
                           int timeoutSeconds) {
  if (!drive_) return Finish(Sysvolsh().Run(args, Prepare(stdinText, timeoutSeconds)), Sysvolsh().Emulated());
  std::vector<std::string> given;
  for (const std::string& arg : args) given.push_back(drive_->ToProgram(arg));
  // Only arguments and input have C: replaced; values in the environment go to the program as they
  // are.
  RunResult result = Finish(Sysvolsh().Run(given, Prepare(drive_->ToProgram(stdinText), timeoutSeconds)), true);
  result.out = drive_->FromProgram(result.out);
  result.err = drive_->FromProgram(result.err);
  result.log = drive_->FromProgram(result.log);
  return result;
}

RunResult ShellRunner::RunBinary(const std::string& binary, const std::vector<std::string>& args,
                                 const std::string& stdinText, int timeoutSeconds) {
  ProcessOptions options = Prepare(stdinText, timeoutSeconds);
  options.argv = {binary};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // No drive letters or line ends are translated here, whichever shell is under test.
  return Finish(RunProcess(options), false);
}

ProcessOptions ShellRunner::Prepare(const std::string& stdinText, int timeoutSeconds) const {
  // A log left by an earlier run must not pass for this run's.
  std::filesystem::remove(workDir() + "/sysvolsh.log");
  ProcessOptions options;
  // This becomes the child's whole environment; nothing of the test's own is added.
  for (const auto& [name, value] : env_) options.env.push_back(name + "=" + value);
  options.cwd = workDir();
  options.stdinText = stdinText;
  options.timeoutSeconds = timeoutSeconds;
  return options;
}

RunResult ShellRunner::Finish(ProcessResult run, bool textModeLog) const {
  const std::string logPath = workDir() + "/sysvolsh.log";
  std::string log = FileExists(logPath) ? ReadFile(logPath) : "";
  if (textModeLog) log = TextModeToLf(log);
  return {run.exitCode, run.timedOut, std::move(run.out), std::move(run.err), std::move(log)};
}

}  // namespace fixture
