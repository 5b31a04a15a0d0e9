#include "app/application.h"

#include "app/artwork.h"
#include "app/common.h"
#include "app/runmodes.h"
#include "app/script.h"
#include "app/vxmpdlg.h"
#include "platform/devices.h"
#include "platform/system.h"
#include "ui/dialog.h"
#include "ui/layer.h"
#include "widgets/artwork.h"
#ifdef VXMP_HAVE_WX
#include "ui/wx/wx_backend.h"
#endif

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

constexpr size_t kMaxPath = 260;
// How long a second copy waits for the first one's answer (SendMessageTimeout).
constexpr std::chrono::milliseconds kActivationTimeout{200};

std::string MessageName() { return std::string(kInstanceName) + "_MSG"; }

// On the listener's thread: the main window, on the UI thread, says whether it
// is the running copy's and comes forward. Only the handshake message is
// passed on; nothing else from outside reaches a dialog.
void AnswerActivation(uint32_t request, platform::ActivationListener::Reply reply) {
  ui::Backend* backend = ui::CurrentBackend();
  if (backend == nullptr || request != ActivationMessage()) {
    reply.Send(0);
    return;
  }
  backend->Post([request, reply]() mutable {
    if (!reply.Waiting()) return;  // it gave up: a hung copy that recovers stays where it is
    ui::Dialog* main = ui::FindDialog(ui::MainWindow());
    intptr_t answer = main != nullptr ? main->HandleMessage(request, 0, 0) : 0;
    if (answer == intptr_t(request)) main->BringToForeground();
    reply.Send(static_cast<uint32_t>(answer));
  });
}

void MoveToProgramFolder() {
  std::optional<std::string> path = platform::ProgramPath(kMaxPath);
  if (!path) {
    ReportLastError(true, "GetModuleFileName", "Get Execute Directory Failed");
    return;
  }
  std::string folder = path->substr(0, path->rfind('/') + 1);
  if (!platform::SetWorkingDirectory(folder)) ReportLastError(true, "SetCurrentDirectory", "Error");
}

}  // namespace

unsigned ActivationMessage() {
  static const unsigned message = ui::RegisterWindowMessage(MessageName());
  return message;
}

SingleInstance::Outcome SingleInstance::Claim() {
  switch (lock_.Acquire(kInstanceName)) {
    case platform::NamedLock::Result::Acquired:
      // Without a listener later copies get no answer and end all the same.
      listener_.Start(MessageName(), AnswerActivation);
      return Outcome::Alone;
    case platform::NamedLock::Result::Failed:
      return Outcome::Alone;  // no lock to be had: run, as with a mutex that cannot be made
    case platform::NamedLock::Result::Taken:
      break;
  }
  std::optional<uint32_t> answer = platform::AskActivation(MessageName(), ActivationMessage(), kActivationTimeout);
  return answer == ActivationMessage() ? Outcome::Activated : Outcome::NoAnswer;
}

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

int RunApplication(const std::string& commandLine) {
  SingleInstance instance;
  if (instance.Claim() != SingleInstance::Outcome::Alone) return 0;
  SetRunModes(ParseRunModes(commandLine));
  widgets::RegisterProgressAnimation();
  MoveToProgramFolder();
  RegisterArtwork();
  // Without a watch (no /dev to watch) the dialogs simply get no device changes.
  platform::DeviceWatcher devices;
  devices.Start([](bool arrival) {
    ui::BroadcastDeviceChange(arrival ? ui::DBT_DEVICEARRIVAL : ui::DBT_DEVICEREMOVECOMPLETE);
  });
  CVXMPDlg dialog(ChooseMainTemplate());
  dialog.DoModal();
  ui::SetMainWindow(ui::kNoWindow);
  return 0;
}

int RunProgram(int argc, char** argv) {
  std::string commandLine = CommandLineText(argc, argv);
  if (const char* script = std::getenv("VXMP_SCRIPT"); script != nullptr && *script != '\0') {
    return RunScriptMode(script, argc, argv, [commandLine] { return RunApplication(commandLine); });
  }
#ifdef VXMP_HAVE_WX
  return ui::RunWxProgram(argc, argv, [commandLine] { return RunApplication(commandLine); });
#else
  std::fprintf(stderr,
               "vxmp: this build has no wxWidgets, so only the headless backend exists; "
               "set VXMP_SCRIPT to a script file to run it.\n");
  return 1;
#endif
}

}  // namespace app
