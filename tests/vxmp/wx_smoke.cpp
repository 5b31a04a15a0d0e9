// Smoke test of the wx backend, run under Xvfb: opens template dialogs, presses
// a native and an owner-drawn button through the layer and checks that the
// dialogs closed with the button's result; checks that a modal dialog that
// hides itself stays modal with its owner taking no clicks; opens the update
// dialog on the uptest emulation, with the progress dialog at 40 % over it,
// and checks that it refuses the end of the session; and that script mode
// cancels the save-file dialog. Exit code 0 = passed.
#include "app/runmodes.h"
#include "emulated_partition.h"
#include "platform/system.h"
#include "tools/updlg.h"
#include "ui/dialog.h"
#include "ui/layer.h"
#include "ui/wx/wx_backend.h"
#include "widgets/artwork.h"
#include "widgets/foobutton.h"
#include "widgets/progressdlg.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr unsigned kPressNow = ui::WM_USER + 1;
std::string screenshotDir;  // --screenshot DIR: save each dialog as DIR/dialog-ID.png

// A dialog that, once its loop runs, has the backend click `button`.
class PressingDialog : public ui::Dialog {
 public:
  PressingDialog(int templateId, ui::ControlId button) : ui::Dialog(templateId), button_(button) {
    OnMessage(kPressNow, [this](uintptr_t, intptr_t) {
      auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
      if (backend != nullptr && !screenshotDir.empty()) {
        std::string path = screenshotDir + "/dialog-" + std::to_string(TemplateId()) + ".png";
        std::printf("wx smoke: %s %s\n", backend->SaveScreenshot(*this, path) ? "saved" : "could not save", path.c_str());
      }
      if (backend == nullptr || !backend->SimulateClick(*this, button_)) EndDialog(-2);
      return intptr_t(0);
    });
    OnCommand(button_, [this] {
      pressed = true;
      EndDialog(100 + button_);
    });
  }
  bool pressed = false;

 protected:
  bool OnInitDialog() override {
    if (Template()->Find(button_)->cls == ui::ControlClass::FooButton) {
      Attach(button_, foo_);
      foo_.ApplyFlowButtonSettings(0);
    }
    ui::PostMessage(Handle(), kPressNow, 0, 0);
    return true;
  }

 private:
  ui::ControlId button_;
  widgets::FooButton foo_;
};

int Check(int templateId, ui::ControlId button) {
  PressingDialog dialog(templateId, button);
  int result = dialog.DoModal();
  bool ok = dialog.pressed && result == 100 + button;
  std::printf("wx smoke: dialog %d, button %d pressed: %s (result %d)\n", templateId, button, ok ? "ok" : "FAILED",
              result);
  return ok ? 0 : 1;
}

constexpr unsigned kLookTimer = 2;

// Hides itself once its loop runs, then, a while later (as the update's next
// progress comes), looks whether it is still open and its owner still
// disabled, and ends with 7.
class HidingDialog : public ui::Dialog {
 public:
  explicit HidingDialog(ui::WindowHandle owner) : ui::Dialog(144, owner) {
    OnMessage(kPressNow, [this](uintptr_t, intptr_t) {
      ShowWindow(false);
      SetTimer(kLookTimer, 200);
      return intptr_t(0);
    });
    OnMessage(ui::WM_TIMER, [this](uintptr_t, intptr_t) {
      KillTimer(kLookTimer);
      ui::Dialog* owner = ui::FindDialog(Parent());
      auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
      // A person's click on the owner's button while it is disabled.
      if (owner != nullptr && backend != nullptr) backend->SimulateClick(*owner, 1045);
      stayed = IsOpen() && !IsVisible() && owner != nullptr && !owner->IsWindowEnabled();
      EndDialog(7);
      return intptr_t(0);
    });
  }
  bool stayed = false;

 protected:
  bool OnInitDialog() override {
    ui::PostMessage(Handle(), kPressNow, 0, 0);
    return true;
  }
};

// The owner: its Finished button must take no click while HidingDialog runs.
class OwnerDialog : public ui::Dialog {
 public:
  OwnerDialog() : ui::Dialog(101) {
    OnMessage(kPressNow, [this](uintptr_t, intptr_t) {
      HidingDialog hiding(Handle());
      result = hiding.DoModal();
      stayed = hiding.stayed;
      EndDialog(ui::IDOK);
      return intptr_t(0);
    });
    OnCommand(1045, [this] { clicked = true; });
  }
  int result = 0;
  bool stayed = false, clicked = false;

 protected:
  bool OnInitDialog() override {
    Attach(1045, foo_);
    foo_.ApplyFlowButtonSettings(0);
    ui::PostMessage(Handle(), kPressNow, 0, 0);
    return true;
  }

 private:
  widgets::FooButton foo_;
};

int CheckHiddenModal() {
  OwnerDialog owner;
  owner.DoModal();
  bool ok = owner.result == 7 && owner.stayed && !owner.clicked;
  std::printf("wx smoke: hidden modal dialog %s (result %d, stayed modal %d, owner clicked %d)\n",
              ok ? "ok" : "FAILED", owner.result, owner.stayed, owner.clicked);
  return ok ? 0 : 1;
}

void Screenshot(ui::Dialog& dialog, const std::string& name) {
  auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
  if (backend == nullptr || screenshotDir.empty()) return;
  std::string path = screenshotDir + "/" + name + ".png";
  std::printf("wx smoke: %s %s\n", backend->SaveScreenshot(dialog, path) ? "saved" : "could not save", path.c_str());
}

// The update dialog, once shown: its screenshot, the progress dialog at 40 %
// and its screenshot, the session query (which must be refused), Cancel.
class ShowingUpdateDlg : public tools::CUPDlg {
 public:
  ShowingUpdateDlg() {
    OnMessage(kPressNow, [this](uintptr_t, intptr_t) {
      auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
      Screenshot(*this, "update-144");
      widgets::CProgressDlg progress;
      if (progress.Create()) {
        progress.SetTargetIcon(widgets::kIconPartitionTarget);
        progress.SetCaption("Diagnostic Partition Update Progress");
        progress.ShowWindow(true);
        progress.SetPercent(40);
        Screenshot(progress, "progress-111");
        progress.DestroyWindow();
      }
      sessionRefused = backend != nullptr && !backend->SimulateQueryEndSession();
      if (backend == nullptr || !backend->SimulateClick(*this, ui::IDCANCEL)) EndDialog(-2);
      return intptr_t(0);
    });
  }
  bool sessionRefused = false;
  std::string sentence;

 protected:
  bool OnInitDialog() override {
    bool result = CUPDlg::OnInitDialog();
    sentence = Item(1042).Text();
    ui::PostMessage(Handle(), kPressNow, 0, 0);
    return result;
  }
};

int CheckUpdateDialog() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "vxmp-wx-XXXXXX").string();
  fs::path folder = mkdtemp(pattern.data());
  fs::path old = fs::current_path();
  vxmp_test::MakeEmulatedPartition(folder);
  fs::current_path(folder);
  app::SetRunModes({.uptest = true});
  widgets::RegisterProgressAnimation();

  ShowingUpdateDlg dialog;
  int result = dialog.DoModal();
  auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
  bool allowedAfter = backend != nullptr && backend->SimulateQueryEndSession();
  bool ok = result == ui::IDCANCEL && dialog.sessionRefused && allowedAfter &&
            dialog.sentence ==
                "This option will update the diagnostic partition on this computer to version A05 from version OLD1.";
  std::printf("wx smoke: update dialog %s (result %d, session refused %d, allowed after %d, \"%s\")\n",
              ok ? "ok" : "FAILED", result, dialog.sessionRefused, allowedAfter, dialog.sentence.c_str());
  app::SetRunModes({});
  fs::current_path(old);
  fs::remove_all(folder);
  return ok ? 0 : 1;
}

// Script mode cancels the save-file dialog, as the headless backend does
// when no file is queued, rather than waiting for a person.
int CheckScriptedSaveFile() {
  auto* backend = dynamic_cast<ui::WxBackend*>(ui::CurrentBackend());
  if (backend == nullptr) return 1;
  backend->SetScripted(nullptr);
  ui::SaveFileRequest request{ui::kNoWindow, "Save Image As", "Image Files (*.img)|*.img||", "", "hdd.img", 0};
  std::optional<std::string> chosen = ui::ShowSaveFileDialog(request);
  std::printf("wx smoke: scripted save-file dialog %s\n", chosen ? "FAILED (a file was chosen)" : "ok (cancelled)");
  return chosen ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--screenshot") {
    screenshotDir = argv[2];
    argc = 1;
  }
  std::atomic<bool> done{false};
  std::thread([&done] {  // a hung display must not hang CI
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      std::printf("wx smoke: timed out\n");
      platform::TerminateProgram(3);
    }
  }).detach();
  std::string why;
  std::optional<int> code = ui::RunWxProgram(
      argc, argv,
      [] {
        int failures = Check(144, ui::IDOK);   // a native push button
        failures += Check(101, 1045);          // an owner-drawn FooButton
        failures += CheckHiddenModal();
        failures += CheckUpdateDialog();
        failures += CheckScriptedSaveFile();  // last: the backend stays scripted
        return failures == 0 ? 0 : 1;
      },
      &why);
  done = true;
  if (!code) std::printf("wx smoke: %s\n", why.c_str());
  return code.value_or(1);
}
