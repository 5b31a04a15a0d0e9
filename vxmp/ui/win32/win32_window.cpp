// The windows: a dialog's window made by the dialog manager from its
// template in memory, what its controls show of the dialog's state, the
// notifications they send, the painted controls' mouse, and the modal loop.
#include "ui/win32/win32_internal.h"

#include <commctrl.h>

namespace ui::win32 {

namespace {

constexpr UINT_PTR kFrameTimer = 1;  // an animation's next frame, on its own window
// The timer asks for a frame every 100 ms, so an animation runs at no more than ten frames a
// second.
constexpr UINT kFrameMs = 100;

// Messages that arrive before WM_INITDIALOG find DWLP_USER still zero, so ViewOf gives null and
// the dialog manager handles them. The same holds after the view's destructor has cleared the
// slot.
INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // lParam is the view's this pointer, handed over by the constructor through
    // CreateDialogIndirectParamW.
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return FALSE;  // the dialog gives the focus itself
  }
  Win32View* view = ViewOf(window);
  return view != nullptr ? view->Handle(message, wParam, lParam) : FALSE;
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR index,
                             DWORD_PTR view) {
  // The subclass must come off before its window is gone. The message still goes on to
  // HandleControl, which passes it to the control's own procedure.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, ControlProc, index);
  return reinterpret_cast<Win32View*>(view)->HandleControl(index, window, message, wParam, lParam);
}

bool Painted(ControlClass cls) {
  switch (cls) {
    case ControlClass::FooButton:
    case ControlClass::FontStatic:
    case ControlClass::HoverFontStatic:
    case ControlClass::Icon:
    case ControlClass::Animation: return true;
    default: return false;
  }
}

// A multi-line edit's lines end in CR LF on Windows, in LF in the dialog.
std::wstring EditText(const std::string& text, bool multiLine) {
  std::wstring wide = Wide(text);
  if (!multiLine) return wide;
  std::wstring out;
  for (size_t i = 0; i < wide.size(); ++i) {
    // A line feed that already follows a carriage return gets no second one: "a\nb" becomes
    // "a\r\nb", and "a\r\nb" stays as it is.
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out += L'\r';
    out += wide[i];
  }
  return out;
}

// The way back from EditText: a carriage return is dropped only when a line feed follows it, so a
// lone one, or one at the very end, is kept.
std::string DialogText(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out += text[i];
  }
  return Narrow(out);
}

bool MultiLine(const ControlState& s) { return (s.tmpl->style & style::kMultiLine) != 0; }

// Enter and Escape as the dialog means them (its focused or default button,
// its Cancel), before the dialog manager's own handling; a multi-line edit
// keeps Enter. True when the key was the dialog's.
bool TakeDialogKey(const MSG& m) {
  if (m.message != WM_KEYDOWN || (m.wParam != VK_RETURN && m.wParam != VK_ESCAPE) || m.hwnd == nullptr) return false;
  Win32View* view = ViewOf(GetAncestor(m.hwnd, GA_ROOT));
  if (view == nullptr) return false;
  // Enter with the focus on the dialog window itself belongs to no control, so the multi-line test
  // is skipped and the dialog gets the key.
  if (m.wParam == VK_RETURN && m.hwnd != view->Window()) {
    std::optional<size_t> index = view->IndexOf(m.hwnd);
    if (index && MultiLine(view->Owner().Controls()[*index])) return false;
  }
  // A disabled dialog's key counts as taken, so PumpMessage neither acts on it nor dispatches it.
  if (!view->Owner().IsWindowEnabled()) return true;
  if (m.wParam == VK_RETURN) {
    view->Owner().PressEnter();
  } else {
    view->Owner().PressEscape();
  }
  return true;
}

}  // namespace

// A dialog window's extra bytes hold its procedure: ours, not a message box's.
Win32View* ViewOf(HWND window) {
  // "#32770" is the system's dialog class: six characters and the terminator need seven places. A
  // longer class name is cut to seven characters and so cannot compare equal.
  wchar_t name[8] = {};
  if (window == nullptr || GetClassNameW(window, name, 8) == 0 || std::wstring_view(name) != L"#32770") return nullptr;
  if (reinterpret_cast<DLGPROC>(GetWindowLongPtrW(window, DWLP_DLGPROC)) != DialogProc) return nullptr;
  return reinterpret_cast<Win32View*>(GetWindowLongPtrW(window, DWLP_USER));
}

// Gives null both for a handle without a dialog and for a dialog whose view is of another type.
Win32View* ViewOf(WindowHandle handle) {
  Dialog* d = FindDialog(handle);
  return d != nullptr ? dynamic_cast<Win32View*>(d->GetView()) : nullptr;
}

bool PumpMessage() {
  MSG m;
  // GetMessageW returns 0 when it takes WM_QUIT off the queue. Posting the quit again with its
  // code lets each enclosing modal loop see it and end in turn.
  if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
    PostQuitMessage(int(m.wParam));
    return false;
  }
  if (TakeDialogKey(m)) return true;
  HWND root = m.hwnd != nullptr ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
  Win32View* view = ViewOf(root);
  // IsDialogMessageW dispatches the message itself when it returns true, so translating and
  // dispatching again would deliver it twice. A message without a window has a null root, hence no
  // view, and is dispatched plainly.
  if (view == nullptr || !IsDialogMessageW(root, &m)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // The focus is compared after each dispatched message instead of being followed through
  // notifications. The view is looked up afresh because the dispatch may have ended the one found
  // above.
  HWND focus = GetFocus();
  if (Win32View* focused = ViewOf(GetAncestor(focus, GA_ROOT))) focused->FocusMoved(focus);
  return true;
}

// ---- Win32View ----

Win32View::Win32View(Win32Backend& backend, Dialog& dialog, HWND owner) : backend_(backend), dialog_(dialog) {
  std::vector<WORD> words = BuildTemplate(*dialog.Template());
  // WM_INITDIALOG arrives inside this call, before window_ is set. Messages handled before
  // controls_ is filled find no index in it and are left to the dialog manager.
  window_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                       owner, DialogProc, reinterpret_cast<LPARAM>(this));
  if (window_ == nullptr) return;
  // The children in creation order are the template's controls.
  for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    controls_.push_back(child);
  }
  // From here on, one index means the same control in controls_, frames_ and the dialog's
  // Controls(). A different count would break that pairing, so the window is given up and window_
  // is null, as after a failed creation.
  if (controls_.size() != dialog.Controls().size()) {
    DestroyWindow(window_);
    window_ = nullptr;
    return;
  }
  frames_.assign(controls_.size(), 0);
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (Painted(dialog.Controls()[i].tmpl->cls)) {
      // The control's index serves as the subclass id, so ControlProc learns which control it
      // serves without a search.
      SetWindowSubclass(controls_[i], ControlProc, i, reinterpret_cast<DWORD_PTR>(this));
    }
    Sync(i);
  }
  SyncWindow();
}

Win32View::~Win32View() {
  if (window_ != nullptr) {
    // Clearing the slot first keeps the messages that DestroyWindow sends from reaching Handle on
    // a view that is ending. Painted controls still call HandleControl through their subclass,
    // which works because the members live until this body is done.
    SetWindowLongPtrW(window_, DWLP_USER, 0);
    DestroyWindow(window_);
  }
  // Fonts and brushes go after the window, since its controls use them until they are destroyed.
  for (auto& [index, font] : fonts_) DeleteObject(font);
  for (auto& [index, brush] : brushes_) DeleteObject(brush.second);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

std::optional<size_t> Win32View::IndexOf(HWND control) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i] == control) return i;
  }
  return std::nullopt;
}

void Win32View::SetText(HWND window, const std::string& text) {
  std::wstring wide = Wide(text);
  if (WindowText(window) != wide) SetWindowTextW(window, wide.c_str());
}

void Win32View::Sync(size_t index) {
  const ControlState& s = dialog_.Controls()[index];
  HWND w = controls_[index];
  // Setting an edit's text can send EN_CHANGE at once. While this flag is set, Handle does not
  // report that as text typed by the user.
  syncing_ = true;
  if (bool(IsWindowEnabled(w)) != s.enabled) EnableWindow(w, s.enabled);
  // The control's own style bit is read because IsWindowVisible would also be false whenever the
  // dialog around it is hidden, as before RunModal shows it.
  bool shown = (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != s.visible) ShowWindow(w, s.visible ? SW_SHOWNA : SW_HIDE);
  switch (s.tmpl->cls) {
    case ControlClass::Button:
    case ControlClass::GroupBox:
    case ControlClass::Static: SetText(w, s.text); break;
    case ControlClass::CheckBox:
    case ControlClass::RadioButton:
      SetText(w, s.text);
      SendMessageW(w, BM_SETCHECK, s.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlClass::Edit: {
      if (s.font && fonts_.count(index) == 0) {
        HDC dc = GetDC(w);
        HFONT font = MakeFont(*s.font, dc);
        ReleaseDC(w, dc);
        if (font != nullptr) {
          // WM_SETFONT does not hand the font over, so fonts_ owns it until the destructor deletes
          // it.
          fonts_[index] = font;
          SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
      }
      std::wstring text = EditText(s.text, MultiLine(s));
      // Setting the text moves the caret back to the start, so an edit that already shows this
      // text is left alone. Both sides of the comparison have CR LF line ends.
      if (WindowText(w) != text) SetWindowTextW(w, text.c_str());
      if (s.vScrollBar) ShowScrollBar(w, SB_VERT, *s.vScrollBar);
      // The repaint makes the edit ask for its colours again, which Colours answers from the
      // current state.
      InvalidateRect(w, nullptr, TRUE);
      break;
    }
    case ControlClass::ComboBox: {
      // The list is rebuilt only when its count or one of its texts differs.
      bool same = int(SendMessageW(w, CB_GETCOUNT, 0, 0)) == int(s.items.size());
      for (size_t i = 0; same && i < s.items.size(); ++i) {
        // CB_GETLBTEXT writes a terminator but returns the length without it: for "Fast" the
        // buffer has five places and is then cut to four.
        std::wstring item(size_t(SendMessageW(w, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(size_t(SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        same = item == Wide(s.items[i].text);
      }
      if (!same) {
        SendMessageW(w, CB_RESETCONTENT, 0, 0);
        for (const ControlState::Item& item : s.items) {
          SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item.text).c_str()));
        }
      }
      // This comes after any rebuild, because CB_RESETCONTENT clears the selection too. It sends
      // no CBN_SELCHANGE, so the dialog does not take it for a user's choice; -1 selects nothing.
      SendMessageW(w, CB_SETCURSEL, WPARAM(s.selection), 0);
      break;
    }
    case ControlClass::Progress:
      // The range goes first, because the bar limits a position to the range it has at that
      // moment.
      SendMessageW(w, PBM_SETRANGE32, WPARAM(s.rangeMin), LPARAM(s.rangeMax));
      SendMessageW(w, PBM_SETPOS, WPARAM(s.position), 0);
      if (s.barColour) SendMessageW(w, PBM_SETBARCOLOR, 0, LPARAM(*s.barColour));
      break;
    case ControlClass::Animation:
      // Starting a timer that already runs under this id replaces it, so repeated calls do not add
      // timers. The ticks come to the control's own window and reach HandleControl.
      if (s.playing) {
        ::SetTimer(w, kFrameTimer, kFrameMs, nullptr);
      } else {
        ::KillTimer(w, kFrameTimer);
      }
      InvalidateRect(w, nullptr, FALSE);
      break;
    case ControlClass::FooButton:
    case ControlClass::FontStatic:
    case ControlClass::HoverFontStatic:
    case ControlClass::Icon:
      SetText(w, s.text);
      InvalidateRect(w, nullptr, FALSE);
      break;
  }
  syncing_ = false;
}

void Win32View::SyncWindow() {
  SetText(window_, dialog_.Caption());
  if (bool(IsWindowEnabled(window_)) != dialog_.IsWindowEnabled()) EnableWindow(window_, dialog_.IsWindowEnabled());
  if (dialog_.Icon() != iconId_) {
    iconId_ = dialog_.Icon();
    HICON icon = nullptr;
    if (const Image* image = FindIcon(iconId_)) icon = MakeIcon(*image);
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // The old icon is destroyed only after the window has been given the new one, as WM_SETICON
    // leaves its ownership here.
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = icon;
  }
  const std::vector<MenuEntry>& entries = dialog_.MenuEntries();
  // Entries are only ever appended: with two shown and three in the list, just the third is added.
  // A change to an entry already shown does not reach the menu.
  if (menuShown_ < entries.size()) {
    HMENU menu = GetSystemMenu(window_, FALSE);
    for (; menuShown_ < entries.size(); ++menuShown_) {
      const MenuEntry& e = entries[menuShown_];
      if (e.text.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        AppendMenuW(menu, MF_STRING, e.command, Wide(e.text).c_str());
      }
    }
  }
}

void Win32View::Show(bool visible) { ShowWindow(window_, visible ? SW_SHOW : SW_HIDE); }

void Win32View::Refresh(size_t index) {
  if (index == kDialogItself) return SyncWindow();
  if (index < controls_.size()) Sync(index);
}

void Win32View::Repaint(size_t index) {
  if (index < controls_.size()) InvalidateRect(controls_[index], nullptr, FALSE);
}

// A dialog ended before its loop starts returns its result without being shown. If the loop stops
// on WM_QUIT with no result set, the answer is 0.
int Win32View::RunModal() {
  if (earlyEnd_) return *earlyEnd_;
  Show(true);
  // Showing the window activates it and can move the focus, so the dialog's own choice is set
  // afterwards.
  if (Control focused = dialog_.Item(dialog_.FocusedControl())) Focus(focused.Index());
  while (!dialog_.IsEnded() && PumpMessage()) {
  }
  return earlyEnd_.value_or(0);
}

// GetMessageW sleeps until a message comes, so the empty one wakes it. A dialog ended while
// another runs its loop inside this one returns only after that inner loop has.
void Win32View::EndModal(int result) {
  earlyEnd_ = result;
  PostMessageW(window_, WM_NULL, 0, 0);  // the loop looks again
}

void Win32View::BringToFront() {
  SetForegroundWindow(window_);
  backend_.BroughtToFront(dialog_);
}

// SetFocus, as the dialog asks for it: an edit keeps its selection (the
// dialog manager's own moves select an edit's whole text).
void Win32View::Focus(size_t index) {
  if (index < controls_.size()) SetFocus(controls_[index]);
}

// A window that is not one of the controls leaves the dialog's focused control as it was.
// PumpMessage calls this after each message, so the comparison keeps an unchanged focus from being
// reported again.
void Win32View::FocusMoved(HWND window) {
  std::optional<size_t> index = IndexOf(window);
  if (!index) return;
  ControlId id = dialog_.Controls()[*index].tmpl->id;
  if (id != dialog_.FocusedControl()) dialog_.FocusChanged(id);
}

// A request is good for one hover or leave, which arrives in HandleControl; further ones need a
// new call.
bool Win32View::TrackHover(size_t index, unsigned hoverMs) {
  if (index >= controls_.size()) return false;
  TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, controls_[index], hoverMs};
  return TrackMouseEvent(&track) != FALSE;
}

int Win32View::LineCount(size_t index) {
  if (index >= controls_.size()) return 1;
  return int(SendMessageW(controls_[index], EM_GETLINECOUNT, 0, 0));
}

// Returning FALSE keeps the system's colours. The edit paints with the returned brush but does not
// own it, so one is kept for each control and remade only when its colour changes.
INT_PTR Win32View::Colours(HWND control, HDC dc) {
  std::optional<size_t> index = IndexOf(control);
  if (!index) return FALSE;
  const ControlState& s = dialog_.Controls()[*index];
  if (s.tmpl->cls != ControlClass::Edit || (!s.textColour && !s.backColour)) return FALSE;
  Colour back = s.backColour.value_or(GetSysColor(COLOR_WINDOW));
  auto& brush = brushes_[*index];
  if (brush.second == nullptr || brush.first != back) {
    if (brush.second != nullptr) DeleteObject(brush.second);
    brush = {back, CreateSolidBrush(back)};
  }
  SetTextColor(dc, s.textColour.value_or(GetSysColor(COLOR_WINDOWTEXT)));
  SetBkColor(dc, back);
  return reinterpret_cast<INT_PTR>(brush.second);
}

// Every call into the dialog comes last: a handler may close the window and
// end this view.
INT_PTR Win32View::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      // The id is widened with its sign, so 0xFFFF in the message is control id -1 and not 65535.
      auto id = static_cast<ControlId>(static_cast<short>(LOWORD(wParam)));
      WORD code = HIWORD(wParam);
      auto control = reinterpret_cast<HWND>(lParam);
      if (control == nullptr) {  // the dialog manager's Enter and Escape
        if (id == IDOK) dialog_.PressEnter();
        if (id == IDCANCEL) dialog_.PressEscape();
        return TRUE;
      }
      std::optional<size_t> index = IndexOf(control);
      if (!index) return FALSE;
      switch (dialog_.Controls()[*index].tmpl->cls) {
        case ControlClass::ComboBox:
          if (code == CBN_SELCHANGE) dialog_.ChooseItem(id, int(SendMessageW(control, CB_GETCURSEL, 0, 0)));
          break;
        case ControlClass::Edit:
          if (code == EN_CHANGE && !syncing_) dialog_.TypeText(id, DialogText(WindowText(control)));
          break;
        case ControlClass::Progress:
        case ControlClass::GroupBox: break;
        default:  // BN_CLICKED and STN_CLICKED are both 0
          if (code == BN_CLICKED) dialog_.ClickControl(id);
          break;
      }
      return TRUE;
    }
    case WM_DRAWITEM:
      Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLOREDIT:
    // For the colour messages the dialog procedure returns the brush itself, not a mere "handled"
    // with the result in DWLP_MSGRESULT.
    case WM_CTLCOLORSTATIC: return Colours(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
    case WM_TIMER:
      dialog_.HandleMessage(WM_TIMER, wParam, 0);
      return TRUE;
    case WM_PAINT:
      dialog_.HandleMessage(WM_PAINT, 0, 0);
      return FALSE;  // the dialog manager paints
    case WM_SYSCOMMAND: {
      // The system uses the low four bits of a system command itself: 0xF063 masked with 0xFFF0 is
      // 0xF060, SC_CLOSE. Commands that are neither this nor a menu entry, such as moving, stay
      // with the dialog manager.
      bool ours = (wParam & 0xFFF0) == SC_CLOSE;
      for (const MenuEntry& e : dialog_.MenuEntries()) ours = ours || (!e.text.empty() && e.command == wParam);
      if (!ours) return FALSE;
      dialog_.HandleMessage(WM_SYSCOMMAND, (wParam & 0xFFF0) == SC_CLOSE ? SC_CLOSE : wParam, 0);
      return TRUE;
    }
    // Handled here so that the dialog manager does not turn the close into its own Cancel command.
    case WM_CLOSE:
      dialog_.HandleMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      return TRUE;
    case WM_QUERYENDSESSION: {
      intptr_t result = dialog_.HandleMessage(WM_QUERYENDSESSION, wParam, lParam);
      // The return value only says that the message was handled; the answer to the system's
      // question travels in DWLP_MSGRESULT.
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_SETCURSOR:
      // A control's default handling asks its parent about the cursor first, so answering TRUE
      // here shows the wait cursor over the controls as well.
      if (!backend_.Busy()) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    default: return FALSE;
  }
}

LRESULT Win32View::HandleControl(size_t index, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const ControlState& s = dialog_.Controls()[index];
  switch (message) {
    case WM_ERASEBKGND: return 1;  // WM_DRAWITEM paints every pixel
    case WM_TIMER:
      // Timers with another id belong to the control itself and go on to its own procedure.
      if (wParam != kFrameTimer) break;
      ++frames_[index];
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      // Without these messages the control does not see a press and sends no BN_CLICKED.
      if (s.painter != nullptr && s.painter->SwallowsMouse()) return 0;
      break;
    case WM_SETCURSOR:
      // While the backend is busy the hand is withheld, and the default handling lets the dialog
      // show its wait cursor.
      if (!backend_.Busy() && dialog_.CursorFor(s.tmpl->id) == Cursor::Hand) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      if (s.painter != nullptr) s.painter->OnMouseMove();
      break;
    case WM_MOUSEHOVER:
      if (s.painter != nullptr) s.painter->OnMouseHover();
      return 0;
    case WM_MOUSELEAVE:
      if (s.painter != nullptr) s.painter->OnMouseLeave();
      return 0;
    default: break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace ui::win32
