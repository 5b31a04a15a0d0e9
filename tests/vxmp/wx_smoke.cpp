// Smoke test of the wx backend, run under Xvfb: opens template dialogs, presses
// a native and an owner-drawn button through the layer and checks that the
// dialogs closed with the button's result. Exit code 0 = passed.
#include "platform/system.h"
#include "ui/dialog.h"
#include "ui/layer.h"
#include "ui/wx/wx_backend.h"
#include "widgets/foobutton.h"

#include <atomic>
#include <chrono>
#include <cstdio>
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
  int code = ui::RunWxProgram(argc, argv, [] {
    int failures = Check(144, ui::IDOK);   // a native push button
    failures += Check(101, 1045);          // an owner-drawn FooButton
    return failures == 0 ? 0 : 1;
  });
  done = true;
  return code;
}
