// The copy with the rights through the "runas" verb: Windows asks for consent
// (or an administrator's password) itself.
#include "platform/administrator_copy.h"

#include "platform/process.h"

namespace platform {

namespace {

constexpr unsigned kPromptDeclined = 1223;  // ERROR_CANCELLED

class RunasCopy : public AdministratorCopy {
 public:
  explicit RunasCopy(std::string commandLine) : commandLine_(std::move(commandLine)) {}

  bool Available() override { return AdministratorCopyProgram().has_value(); }

  bool Start() override {
    std::optional<std::string> program = AdministratorCopyProgram();
    if (!program) return false;
    cancelled_ = false;
    process_ = Process::StartElevated(*program, commandLine_);
    if (process_) return true;
    // A declined prompt is an answer, not a failure.
    cancelled_ = GetLastSystemError() == kPromptDeclined;
    return cancelled_;
  }

  std::string_view StartCall() const override { return "ShellExecuteEx"; }

  int Wait() override {
    if (cancelled_) return kElevationCancelled;
    if (!process_) return 0;
    std::optional<unsigned> code = process_->Wait();
    process_.reset();
    return code ? static_cast<int>(*code) : 1;
  }

 private:
  std::string commandLine_;
  std::optional<Process> process_;
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<AdministratorCopy> MakeAdministratorCopy(std::string commandLine, const std::string& systemRoot) {
  if (systemRoot != "/") return nullptr;
  return std::make_unique<RunasCopy>(std::move(commandLine));
}

}  // namespace platform
