// The dialog base class of the dialog layer. A Dialog is built from a
// template (templates.h); it keeps the state of every control (text, enabled,
// items, ...) itself, and the backend's window shows that state and reports
// what the person does. All members are for the UI thread only; other threads
// talk to a dialog through PostMessage (layer.h).
#pragma once

#include "ui/surface.h"
#include "ui/templates.h"
#include "ui/types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Dialog;
class Control;
class View;

// How an owner-drawn control looks at paint time.
struct DrawContext {
  Rect client;        // pixels, origin 0, 0
  std::string text;   // the control's window text
  bool selected = false;  // pressed
  bool disabled = false;
  bool focused = false;
};

// Painter and mouse hooks of an owner-drawn control (FooButton, CFontStatic,
// CHoverFontStatic). Attached to a control with Dialog::Attach; it must live
// as long as the dialog's window.
class OwnerDrawn {
 public:
  virtual ~OwnerDrawn() = default;
  virtual void Paint(Surface& surface, const DrawContext& context) = 0;
  // True: mouse presses and releases are swallowed and never become clicks.
  virtual bool SwallowsMouse() const { return false; }
  virtual void OnMouseMove() {}
  virtual void OnMouseHover() {}  // after TrackMouseHover, the pointer rested
  virtual void OnMouseLeave() {}  // after TrackMouseHover, the pointer left
  // Called by Attach; the control stays valid while the dialog's window exists.
  virtual void OnAttach(const Control& control) { (void)control; }
};

// Everything a control shows. Owned by its Dialog.
struct ControlState {
  const ControlTemplate* tmpl = nullptr;
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  struct Item {
    std::string text;
    uintptr_t data = 0;
  };
  std::vector<Item> items;       // combo box entries
  int selection = -1;
  int rangeMin = 0, rangeMax = 100, position = 0;  // progress bar
  std::optional<Colour> barColour;
  std::optional<Colour> textColour, backColour;    // edit colours
  int icon = 0;                  // icon resource of an Icon control
  std::optional<Font> font;      // the control's own font; nothing = the dialog's
  std::optional<bool> vScrollBar;  // an edit's vertical scroll bar; nothing = as the template says
  int animation = 0;             // opened AVI resource; 0 = none
  bool playing = false;
  bool pressed = false;          // the mouse holds it down
  OwnerDrawn* painter = nullptr;
};

// A control of a dialog, reached by id (GetDlgItem). A Control for an id the
// template lacks, or of a window that has closed, is empty: every call does
// nothing and reads give defaults.
class Control {
 public:
  Control() = default;
  explicit operator bool() const { return State() != nullptr; }

  ControlId Id() const;
  ControlClass Class() const;
  const ControlState* State() const;
  Dialog* Owner() const { return dialog_; }
  size_t Index() const { return index_; }

  void SetText(std::string text);
  // A drop-down list's text is its selected entry's ("" with none selected).
  std::string Text() const;
  void Enable(bool enable);
  bool IsEnabled() const;
  void Show(bool show);
  bool IsVisible() const;
  void SetCheck(bool checked);
  bool IsChecked() const;
  void SetFocus();
  bool HasFocus() const;

  // Combo box. AddString keeps a kSort list in case-insensitive order and
  // returns the new entry's index.
  void ResetContent();
  int AddString(std::string text);
  int Count() const;
  std::string ItemText(int index) const;  // "" outside 0 .. Count() - 1
  void SetItemData(int index, uintptr_t data);
  uintptr_t ItemData(int index) const;   // 0 outside the list
  void SetCurSel(int index);             // -1 or outside the list: no selection
  int CurSel() const;                    // -1 = none

  // Progress bar. SetPos clamps to the range.
  void SetRange(int low, int high);
  void SetPos(int position);
  int Pos() const;
  void SetBarColour(Colour c);

  // Animation: Open takes a registered animation resource (false when there is
  // none; an auto-play control starts playing); Play repeats it without end
  // until Stop.
  bool OpenAnimation(int resource);
  void Play();
  void Stop();

  // Icon static: shows a registered icon resource; false when there is none.
  bool SetIcon(int resource);
  // Edit colours (text on background).
  void SetColours(Colour text, Colour back);
  // The control's own font (WM_SETFONT), in place of the dialog's.
  void SetFont(const Font& font);
  // Shows or hides an edit's vertical scroll bar (ShowScrollBar SB_VERT).
  void ShowVScrollBar(bool show);
  // The lines a multi-line edit shows its text in, wrapped at its width (at
  // least 1); its vertical scroll range is 0 .. LineCount() - 1. 0 for an
  // empty Control.
  int LineCount() const;

  // Asks the window to repaint an owner-drawn control.
  void Invalidate() const;
  // TrackMouseEvent(TME_HOVER | TME_LEAVE): OnMouseHover after the pointer
  // rested hoverMs, OnMouseLeave when it leaves. False when refused.
  bool TrackMouseHover(unsigned hoverMs) const;

 private:
  friend class Dialog;
  Control(Dialog* dialog, size_t index, unsigned generation)
      : dialog_(dialog), index_(index), generation_(generation) {}
  ControlState* Mutable() const;
  void Changed() const;

  Dialog* dialog_ = nullptr;
  size_t index_ = 0;
  unsigned generation_ = 0;
};

class Dialog {
 public:
  // parent: the owner window (kNoWindow = none). The template must exist when
  // the dialog is created; DoModal and Create fail otherwise.
  explicit Dialog(int templateId, WindowHandle parent = kNoWindow);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window, runs OnInitDialog, shows it and runs its own message
  // loop until EndDialog. Returns the EndDialog result, or -1 when the window
  // cannot be created. The owner is disabled meanwhile.
  int DoModal();
  // Creates a modeless window and runs OnInitDialog; shown only if the
  // template says so (kVisible) or by ShowWindow. False when it fails.
  bool Create();
  // Closes a modeless window (a modal one ends through EndDialog).
  void DestroyWindow();
  // Ends the modal loop with result, after the current handler returns.
  void EndDialog(int result);

  WindowHandle Handle() const { return handle_; }
  int TemplateId() const { return templateId_; }
  const DialogTemplate* Template() const { return tmpl_; }
  WindowHandle Parent() const { return parent_; }
  bool IsOpen() const { return handle_ != kNoWindow; }
  bool IsModal() const { return modal_; }
  bool IsEnded() const { return ended_; }

  void SetCaption(std::string caption);
  const std::string& Caption() const { return caption_; }
  // The window's big and small icon: a registered icon resource (0 = none).
  void SetIcon(int resource);
  int Icon() const { return icon_; }
  void ShowWindow(bool show);
  bool IsVisible() const { return visible_; }
  bool IsWindowEnabled() const { return enabledDepth_ == 0; }
  void BringToForeground();

  // The system menu (a context menu of the dialog on GTK): entries appended
  // after the standard ones. An empty text is a separator.
  void AppendMenu(std::string text, unsigned command);
  const std::vector<MenuEntry>& MenuEntries() const { return menu_; }

  Control Item(ControlId id);
  // Binds a widget to a control (SubclassDlgItem); false when the id is not in
  // the template.
  bool Attach(ControlId id, OwnerDrawn& painter);
  ControlId FocusedControl() const { return focus_; }
  const std::vector<ControlState>& Controls() const { return controls_; }

  // WM_TIMER with id every ms milliseconds until KillTimer.
  void SetTimer(unsigned id, unsigned ms);
  void KillTimer(unsigned id);

  // ---- input from the window system (backends and the headless driver) ----

  // A command: handlers first, then IDOK -> OnOK, IDCANCEL -> OnCancel.
  void HandleCommand(ControlId id, Notify code = Notify::Clicked);
  // A message: its handler's result, or DefaultMessage's when there is none.
  intptr_t HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
  // A person's click on a control: nothing when it or the window is disabled
  // or hidden; an owner-drawn control that swallows the mouse gets no click;
  // automatic check boxes toggle and radio buttons select within their group.
  void ClickControl(ControlId id);
  // The Enter key: clicks the focused push button, else the default push
  // button, else sends IDOK; nothing when that button is disabled.
  void PressEnter();
  // The Escape key and the close box: IDCANCEL unless the Cancel button is
  // disabled.
  void PressEscape();
  // Selection and typing as a person does them, with their notifications.
  void ChooseItem(ControlId id, int index);
  void TypeText(ControlId id, std::string text);
  // The focus moved to a control (kNoId = none); the old and new owner-drawn
  // controls repaint.
  void FocusChanged(ControlId id);
  // The mouse holds an owner-drawn control down (it paints selected).
  void PressedChanged(ControlId id, bool pressed);
  // The pointer over a control; the dialog's cursor for it.
  virtual Cursor CursorFor(ControlId id);

  View* GetView() const { return view_.get(); }

 protected:
  // WM_INITDIALOG: true = give the focus to the first control that takes it.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // What a message gets without a handler (the default window procedure):
  // WM_SYSCOMMAND SC_CLOSE closes as Escape does; WM_QUERYENDSESSION gives 1
  // (no objection); the result is 0 otherwise. For handlers that take only
  // some values of a message.
  intptr_t DefaultMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

  // The message map: a handler per control id (clicks or another
  // notification) and per message id. A later registration replaces one.
  void OnCommand(ControlId id, std::function<void()> handler, Notify code = Notify::Clicked);
  void OnMessage(unsigned message, std::function<intptr_t(uintptr_t, intptr_t)> handler);

 private:
  friend class Control;
  bool CreateWindow(bool modal);
  void CloseWindow();
  void SetOwnerEnabled(bool enabled);
  int FindIndex(ControlId id) const;
  ControlState* Find(ControlId id);
  bool TakesFocus(const ControlState& s) const;
  void CheckRadio(size_t index);

  int templateId_;
  unsigned generation_ = 0;  // bumped per window, so old Controls go empty
  const DialogTemplate* tmpl_;
  WindowHandle parent_;
  WindowHandle handle_ = kNoWindow;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
  std::string caption_;
  int icon_ = 0;
  bool visible_ = false;
  int enabledDepth_ = 0;
  ControlId focus_ = kNoId;
  std::vector<ControlState> controls_;
  std::vector<MenuEntry> menu_;
  std::map<std::pair<ControlId, Notify>, std::function<void()>> commands_;
  std::map<unsigned, std::function<intptr_t(uintptr_t, intptr_t)>> messages_;
  std::unique_ptr<View> view_;
};

}  // namespace ui
