// The person's actions through the real windows (script mode and tests): a
// control's own notification from its window, as a click makes it; keys
// posted to the focused control, for the modal loop to take as the dialog
// manager does; the system menu's commands as WM_SYSCOMMAND.
#include "ui/win32/win32_internal.h"

namespace ui {

using namespace win32;  // the parts' shared names (win32_internal.h)

namespace {

HWND ControlWindow(Dialog& dialog, ControlId id) {
  auto* view = dynamic_cast<Win32View*>(dialog.GetView());
  Control control = dialog.Item(id);
  return view != nullptr && control ? view->ControlWindow(control.Index()) : nullptr;
}

HWND DialogWindow(Dialog& dialog) {
  auto* view = dynamic_cast<Win32View*>(dialog.GetView());
  return view != nullptr ? view->Window() : nullptr;
}

}  // namespace

void Win32Backend::DeliverClick(Dialog& dialog, ControlId id) {
  HWND control = ControlWindow(dialog, id);
  if (control == nullptr) return Backend::DeliverClick(dialog, id);
  // What the button or notifying static sends its dialog for a click.
  SendMessageW(DialogWindow(dialog), WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

void Win32Backend::DeliverKey(Dialog& dialog, bool enter) {
  HWND window = DialogWindow(dialog);
  if (window == nullptr) return Backend::DeliverKey(dialog, enter);
  HWND focus = GetFocus();
  HWND target = focus != nullptr && GetAncestor(focus, GA_ROOT) == window ? focus : window;
  PostMessageW(target, WM_KEYDOWN, enter ? VK_RETURN : VK_ESCAPE, 1);
}

void Win32Backend::DeliverMenu(Dialog& dialog, unsigned command) {
  HWND window = DialogWindow(dialog);
  if (window == nullptr || !dialog.IsWindowEnabled()) return;
  SendMessageW(window, WM_SYSCOMMAND, command, 0);
}

void Win32Backend::DeliverChoice(Dialog& dialog, ControlId id, int index) {
  HWND combo = ControlWindow(dialog, id);
  if (combo == nullptr || !IsWindowEnabled(combo) || index < 0 || index >= int(SendMessageW(combo, CB_GETCOUNT, 0, 0))) {
    return;
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
  SendMessageW(DialogWindow(dialog), WM_COMMAND, MAKEWPARAM(WORD(id), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void Win32Backend::DeliverText(Dialog& dialog, ControlId id, const std::string& text) {
  HWND edit = ControlWindow(dialog, id);
  if (edit == nullptr || !IsWindowEnabled(edit) || (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY)) return;
  SetWindowTextW(edit, Wide(text).c_str());  // one change (EN_CHANGE), as a paste makes
}

}  // namespace ui
