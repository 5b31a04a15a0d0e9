// The copy with the rights through polkit's pkexec.
#include "platform/administrator_copy.h"

#include "platform/elevation.h"
#include "platform/process.h"

namespace platform {

namespace {

// The program's own path under pkexec. Available only where the package's
// polkit action names this program: pkexec would otherwise clear the display
// and the copy could show nothing.
class PkexecCopy : public AdministratorCopy {
 public:
  PkexecCopy(std::string commandLine, std::string systemRoot)
      : commandLine_(std::move(commandLine)), systemRoot_(std::move(systemRoot)) {}

  bool Available() override {
    std::optional<std::string> program = AdministratorCopyProgram();
    return program && IsExecutableFile(UnderRoot(systemRoot_, kPkexecPath)) &&
           PolicyRunsProgram(UnderRoot(systemRoot_, kVxmpPolicyPath), *program);
  }

  bool Start() override {
    std::optional<std::string> program = AdministratorCopyProgram();
    if (!program) return false;
    StartInfo info;
    info.application = UnderRoot(systemRoot_, kPkexecPath);
    info.commandLine = "pkexec \"" + *program + "\" " + commandLine_;
    info.environment = EnvironmentForPkexec();
    process_ = Process::Start(info);
    return process_.has_value();
  }

  std::string_view StartCall() const override { return "Start pkexec"; }

  // pkexec serves no caller that has ended, so the ordinary copy, its window
  // hidden, waits while the password is asked and the new copy runs.
  int Wait() override {
    if (!process_) return 0;
    std::optional<unsigned> code = process_->Wait();
    process_.reset();
    return code ? static_cast<int>(*code & 0xFF) : 1;
  }

 private:
  std::string commandLine_, systemRoot_;
  std::optional<Process> process_;
};

}  // namespace

std::unique_ptr<AdministratorCopy> MakeAdministratorCopy(std::string commandLine, const std::string& systemRoot) {
  return std::make_unique<PkexecCopy>(std::move(commandLine), systemRoot);
}

}  // namespace platform
