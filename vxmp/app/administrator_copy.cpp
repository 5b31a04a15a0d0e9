#include "app/administrator_copy.h"

#include "app/common.h"
#include "platform/elevation.h"
#include "platform/system.h"

namespace app {

namespace {

constexpr size_t kMaxPath = 260;

std::optional<std::string> OwnPath() {
  std::optional<std::string> path = platform::ProgramPath(kMaxPath);
  // The path goes into a quoted command line, which cannot hold a quote.
  if (path && path->find('"') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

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
  return code ? static_cast<int>(*code & 0xFF) : 1;
}

}  // namespace app
