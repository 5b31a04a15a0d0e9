/*
 * Starts this same program again with raised rights, through the "runas" verb on Windows and under
 * pkexec elsewhere, and hands back the new copy's exit code. Available and Start each look up the
 * program's path afresh; Start leaves the child in process_, and Wait reads its code there and
 * then empties it.
 */
#include "app/administrator_copy.h"

#include "app/common.h"
#include "platform/system.h"
#ifndef _WIN32
#include "platform/elevation.h"
#endif

namespace app {

namespace {

constexpr size_t kMaxPath = 260;
#ifdef _WIN32
constexpr unsigned kPromptDeclined = 1223;  // ERROR_CANCELLED
#endif

std::optional<std::string> OwnPath() {
  std::optional<std::string> path = platform::ProgramPath(kMaxPath);
  // The path goes into a quoted command line, which cannot hold a quote.
  if (path && path->find('"') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

#ifdef _WIN32
bool RunasCopy::Available() { return OwnPath().has_value(); }

bool RunasCopy::Start() {
  std::optional<std::string> program = OwnPath();
  if (!program) return false;
  // Cleared first, or an earlier declined prompt would make Wait answer 126 for this new copy.
  cancelled_ = false;
  process_ = platform::Process::StartElevated(*program, commandLine_);
  if (process_) return true;
  if (platform::GetLastSystemError() == kPromptDeclined) {
    // A declined prompt counts as a start, so no error box appears and Wait reports it as
    // kElevationCancelled.
    cancelled_ = true;
    return true;
  }
  ReportLastError(false, "ShellExecuteEx", "Error");
  return false;
}

int RunasCopy::Wait() {
  if (cancelled_) return kElevationCancelled;
  if (!process_) return 0;
  std::optional<unsigned> code = process_->Wait();
  process_.reset();
  return code ? static_cast<int>(*code) : 1;
}
#else
bool PkexecCopy::Available() {
  std::optional<std::string> program = OwnPath();
  return program && platform::IsExecutableFile(platform::UnderRoot(systemRoot_, platform::kPkexecPath)) &&
         platform::PolicyRunsProgram(platform::UnderRoot(systemRoot_, platform::kVxmpPolicyPath), *program);
}

bool PkexecCopy::Start() {
  std::optional<std::string> program = OwnPath();
  if (!program) return false;
  platform::StartInfo info;
  info.application = platform::UnderRoot(systemRoot_, platform::kPkexecPath);
  // The quotes keep a path with blanks one word; commandLine_ follows unquoted so its words stay
  // separate.
  info.commandLine = "pkexec \"" + *program + "\" " + commandLine_;
  info.environment = platform::EnvironmentForPkexec();
  process_ = platform::Process::Start(info);
  if (!process_) ReportLastError(false, "Start pkexec", "Error");
  return process_.has_value();
}

int PkexecCopy::Wait() {
  if (!process_) return 0;
  std::optional<unsigned> code = process_->Wait();
  process_.reset();
  // Keeps the result within 0 to 255, where kElevationCancelled and kElevationRefused lie; 1
  // stands for a code that could not be had.
  return code ? static_cast<int>(*code & 0xFF) : 1;
}

#endif

}  // namespace app
