#include "app/application.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "app/script.h"
#include "platform/devices.h"
#include "platform/system.h"
#include "ui/dialog.h"
#include "ui/layer.h"
#ifdef VXMP_HAVE_WX
#include "ui/wx/wx_backend.h"
#endif

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

constexpr size_t kMaxPath = 260;

// Until the main dialog is built: template 101 that Finished, Escape and the
// close box end.
class PlainMainDlg : public ui::Dialog {
 public:
  PlainMainDlg() : ui::Dialog(101) { OnCommand(1045, [this] { EndDialog(ui::IDCANCEL); }); }

 protected:
  bool OnInitDialog() override {
    ui::SetMainWindow(Handle());
    Item(1045).SetFocus();
    return false;
  }
};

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

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

int RunApplication(const std::string& commandLine) {
  SetRunModes(ParseRunModes(commandLine));
  MoveToProgramFolder();
  // Without a watch (no /dev to watch) the dialogs simply get no device changes.
  platform::DeviceWatcher devices;
  devices.Start([](bool arrival) {
    ui::BroadcastDeviceChange(arrival ? ui::DBT_DEVICEARRIVAL : ui::DBT_DEVICEREMOVECOMPLETE);
  });
  PlainMainDlg dialog;
  dialog.DoModal();
  ui::SetMainWindow(ui::kNoWindow);
  return 0;
}

int RunProgram(int argc, char** argv) {
  std::string commandLine = CommandLineText(argc, argv);
  if (const char* script = std::getenv("VXMP_SCRIPT"); script != nullptr && *script != '\0') {
    return RunScriptMode(script, [commandLine] { return RunApplication(commandLine); });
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
