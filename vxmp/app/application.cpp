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
#include <optional>
#include <string_view>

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
    // Hidden while the administrator copy runs: that one is in front.
    if (answer == intptr_t(request) && main->IsVisible()) main->BringToForeground();
    reply.Send(static_cast<uint32_t>(answer));
  });
}

void MoveToProgramFolder() {
  std::optional<std::string> path = platform::ProgramPath(kMaxPath);
  if (!path) {
    ReportLastError(true, "GetModuleFileName", "Get Execute Directory Failed");
    return;
  }
  std::string folder = path->substr(0, path->find_last_of(platform::kPathSeparators) + 1);
  if (!platform::SetWorkingDirectory(folder)) ReportLastError(true, "SetCurrentDirectory", "Error");
}

constexpr const char* kHelpText =
    "Usage: vxmp [verbose] [uptest] [updebug] [debug]\n"
    "Make bootable diagnostics media from the package folder in a dialog window: a USB\n"
    "flash drive, a CD (an ISO image file, or burned directly), a diskette set or a\n"
    "disk image file; and update the diagnostics on the computer's utility partition.\n"
    "\n"
    "Run modes (words of the command line, in any case, also as -word or /word):\n"
    "  verbose     show the reports that are otherwise hidden\n"
    "  uptest      carry out the partition update on the folder C:\\UP instead\n"
    "  updebug     copy the partition to C:\\UPDEBUG around the update's phases\n"
    "  debug       run the shell verbosely and collect its log in vxmp.log\n"
    "  --help      show this help and end\n"
    "  --version   show the version and end\n"
    "\n"
    "Images and ISO images are offered in the package folder when you may write\n"
    "there, else in your home folder; temporary images and logs follow the same\n"
    "rule (man vxmp, FILES).\n"
    "\n"
    "It needs a display, except in script mode: VXMP_SCRIPT=FILE runs the script\n"
    "FILE on the headless backend (VXMP_BACKEND=wx: on the real windows).\n"
    "\n"
    "Exit status: 0 normal end, or another copy was running; 1 no display, or a\n"
    "path or command line did not fit; 2 a script failed.\n"
    "\n"
    "Full documentation: man vxmp\n";

// --help and --version as the first argument: answered before anything else
// (no lock, no display, no file). Nothing for any other command line.
std::optional<int> AnswerGnuOption(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  std::string_view arg = argv[1];
  if (arg == "--help") {
    std::fputs(kHelpText, stdout);
  } else if (arg == "--version") {
    std::printf("vxmp (diagmedia) %s\n", DIAGMEDIA_VERSION);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

#ifdef VXMP_HAVE_WX
// Without a display there are no windows to show: one line, and the end.
int NoDisplay(const std::string& why) {
  std::fprintf(stderr,
               "vxmp: no display to show its windows on (%s); start it on a desktop, or run a script "
               "with VXMP_SCRIPT=FILE\n",
               why.c_str());
  return 1;
}

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  return false;
}
#endif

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
      return Outcome::Refused;  // never two copies at once: no lock, no run
    case platform::NamedLock::Result::Taken:
      break;
  }
  std::optional<uint32_t> answer = platform::AskActivation(MessageName(), ActivationMessage(), kActivationTimeout);
  return answer == ActivationMessage() ? Outcome::Activated : Outcome::NoAnswer;
}

std::string SingleInstance::Problem() const { return lock_.Path() + ": " + lock_.Problem(); }

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

int RunApplication(const std::string& commandLine, AdministratorCopy* administratorCopy) {
  SingleInstance instance;
  switch (instance.Claim()) {
    case SingleInstance::Outcome::Alone:
      break;
    case SingleInstance::Outcome::Refused:
      ui::MessageBox(ui::kNoWindow,
                     "The single-instance lock cannot be taken safely; the program ends.\n" + instance.Problem() + ".",
                     "Error", ui::MB_ICONEXCLAMATION);
      return 1;
    case SingleInstance::Outcome::Activated:
    case SingleInstance::Outcome::NoAnswer:
      return 0;
  }
  SetRunModes(ParseRunModes(commandLine));
  widgets::RegisterProgressAnimation();
  MoveToProgramFolder();
  RegisterArtwork();
  // Without a watch (no /dev to watch) the dialogs simply get no device changes.
  platform::DeviceWatcher devices;
  devices.Start([](bool arrival) {
    ui::BroadcastDeviceChange(arrival ? ui::DBT_DEVICEARRIVAL : ui::DBT_DEVICEREMOVECOMPLETE);
  });
  CVXMPDlg dialog(ChooseMainTemplate(), IsAdministrator, administratorCopy);
  dialog.DoModal();
  ui::SetMainWindow(ui::kNoWindow);
  return dialog.AdministratorCopyExitCode();
}

int RunProgram(int argc, char** argv) {
  if (std::optional<int> answered = AnswerGnuOption(argc, argv)) return *answered;
  std::string commandLine = CommandLineText(argc, argv);
  if (const char* script = std::getenv("VXMP_SCRIPT"); script != nullptr && *script != '\0') {
    // A script's run is handed to no real pkexec (the copy it starts would
    // get no script), only to a substitute root's stand-in; on Windows to
    // none (no script can answer the consent prompt).
#ifdef _WIN32
    return RunScriptMode(script, argc, argv, [&] { return RunApplication(commandLine); });
#else
    std::optional<PkexecCopy> standIn;
    if (const char* root = std::getenv("VXMP_SYSROOT"); root != nullptr && *root != '\0') {
      standIn.emplace(commandLine, root);
    }
    return RunScriptMode(script, argc, argv, [&] { return RunApplication(commandLine, standIn ? &*standIn : nullptr); });
#endif
  }
#ifdef VXMP_HAVE_WX
  if (!DisplayNamed()) return NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
  PkexecCopy administratorCopy(commandLine, "/");
  std::string why;
  std::optional<int> code =
      ui::RunWxProgram(argc, argv, [&] { return RunApplication(commandLine, &administratorCopy); }, &why);
  return code ? *code : NoDisplay(why);
#else
  std::fprintf(stderr,
               "vxmp: this build has no wxWidgets, so only the headless backend exists; "
               "set VXMP_SCRIPT to a script file to run it.\n");
  return 1;
#endif
}

}  // namespace app
