#include "ui/dialog.h"

#include "ui/layer.h"

#include <algorithm>
#include <cassert>
#include <strings.h>

namespace ui {

// ---- Control ----

const ControlState* Control::State() const { return Mutable(); }

// Checks the handle again on each access, so a stale Control reads as empty. A Control made in
// generation 3 stays empty after the dialog reopens as generation 4, even if its index is in
// range. The Dialog object itself must still exist, and the returned pointer must not be kept past
// the closing of the window.
ControlState* Control::Mutable() const {
  if (dialog_ == nullptr || !dialog_->IsOpen() || generation_ != dialog_->generation_ ||
      index_ >= dialog_->controls_.size()) {
    return nullptr;
  }
  return &dialog_->controls_[index_];
}

// There is no view yet while CreateView runs; a change made then is just stored.
void Control::Changed() const {
  if (Mutable() != nullptr && dialog_->view_) dialog_->view_->Refresh(index_);
}

ControlId Control::Id() const {
  const ControlState* s = State();
  return s ? s->tmpl->id : kNoId;
}

ControlClass Control::Class() const {
  const ControlState* s = State();
  return s ? s->tmpl->cls : ControlClass::Static;
}

void Control::SetText(std::string text) {
  if (ControlState* s = Mutable()) {
    s->text = std::move(text);
    Changed();
  }
}

std::string Control::Text() const {
  const ControlState* s = State();
  if (s == nullptr) return {};
  return s->tmpl->cls == ControlClass::ComboBox ? ItemText(s->selection) : s->text;
}

void Control::Enable(bool enable) {
  if (ControlState* s = Mutable(); s && s->enabled != enable) {
    s->enabled = enable;
    Changed();
  }
}

bool Control::IsEnabled() const {
  const ControlState* s = State();
  return s && s->enabled;
}

void Control::Show(bool show) {
  if (ControlState* s = Mutable(); s && s->visible != show) {
    s->visible = show;
    Changed();
  }
}

bool Control::IsVisible() const {
  const ControlState* s = State();
  return s && s->visible;
}

void Control::SetCheck(bool checked) {
  if (ControlState* s = Mutable()) {
    s->checked = checked;
    Changed();
  }
}

bool Control::IsChecked() const {
  const ControlState* s = State();
  return s && s->checked;
}

void Control::SetFocus() {
  if (Mutable() == nullptr) return;
  // The dialog's own record moves first, so if the view reports the same focus back, FocusChanged
  // sees no difference and returns.
  dialog_->FocusChanged(Id());
  if (dialog_->view_) dialog_->view_->Focus(index_);
}

bool Control::HasFocus() const {
  const ControlState* s = State();
  return s && dialog_->focus_ == s->tmpl->id;
}

void Control::ResetContent() {
  if (ControlState* s = Mutable()) {
    s->items.clear();
    s->selection = -1;
    Changed();
  }
}

int Control::AddString(std::string text) {
  ControlState* s = Mutable();
  if (s == nullptr) return -1;
  size_t at = s->items.size();
  // The new entry goes before the first one that sorts strictly after it, so equal texts keep
  // their order of insertion. Adding "Beta" to alpha, beta, Gamma gives index 2.
  if (s->tmpl->style & style::kSort) {
    auto it = std::find_if(s->items.begin(), s->items.end(), [&](const ControlState::Item& item) {
      return strcasecmp(item.text.c_str(), text.c_str()) > 0;
    });
    at = static_cast<size_t>(it - s->items.begin());
  }
  s->items.insert(s->items.begin() + static_cast<long>(at), {std::move(text), 0});
  // Keeps the same entry selected when one is inserted at or before it: selection 2 becomes 3
  // after an insert at 1. With no selection, -1 is below any index and stays.
  if (s->selection >= static_cast<int>(at)) ++s->selection;
  Changed();
  return static_cast<int>(at);
}

int Control::Count() const {
  const ControlState* s = State();
  return s ? static_cast<int>(s->items.size()) : 0;
}

std::string Control::ItemText(int index) const {
  const ControlState* s = State();
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return {};
  return s->items[size_t(index)].text;
}

void Control::SetItemData(int index, uintptr_t data) {
  ControlState* s = Mutable();
  if (s && index >= 0 && index < static_cast<int>(s->items.size())) s->items[size_t(index)].data = data;
}

uintptr_t Control::ItemData(int index) const {
  const ControlState* s = State();
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return 0;
  return s->items[size_t(index)].data;
}

void Control::SetCurSel(int index) {
  if (ControlState* s = Mutable()) {
    s->selection = (index >= 0 && index < static_cast<int>(s->items.size())) ? index : -1;
    Changed();
  }
}

int Control::CurSel() const {
  const ControlState* s = State();
  return s ? s->selection : -1;
}

void Control::SetRange(int low, int high) {
  if (ControlState* s = Mutable()) {
    s->rangeMin = low;
    s->rangeMax = high;
    // The range may run backwards, as in SetRange(100, 0), but std::clamp needs ordered bounds,
    // hence min and max.
    s->position = std::clamp(s->position, std::min(low, high), std::max(low, high));
    Changed();
  }
}

void Control::SetPos(int position) {
  if (ControlState* s = Mutable()) {
    s->position = std::clamp(position, std::min(s->rangeMin, s->rangeMax), std::max(s->rangeMin, s->rangeMax));
    Changed();
  }
}

int Control::Pos() const {
  const ControlState* s = State();
  return s ? s->position : 0;
}

void Control::SetBarColour(Colour c) {
  if (ControlState* s = Mutable()) {
    s->barColour = c;
    Changed();
  }
}

bool Control::OpenAnimation(int resource) {
  ControlState* s = Mutable();
  // Checked before anything is changed, so a failed call leaves the previous animation as it was.
  if (s == nullptr || FindAnimation(resource) == nullptr) return false;
  s->animation = resource;
  // Without kAutoPlay this also stops an animation that was playing before.
  s->playing = (s->tmpl->style & style::kAutoPlay) != 0;
  Changed();
  return true;
}

void Control::Play() {
  if (ControlState* s = Mutable(); s && s->animation != 0) {
    s->playing = true;
    Changed();
  }
}

void Control::Stop() {
  if (ControlState* s = Mutable()) {
    s->playing = false;
    Changed();
  }
}

bool Control::SetIcon(int resource) {
  ControlState* s = Mutable();
  if (s == nullptr || FindIcon(resource) == nullptr) return false;
  s->icon = resource;
  Changed();
  return true;
}

void Control::SetColours(Colour text, Colour back) {
  if (ControlState* s = Mutable()) {
    s->textColour = text;
    s->backColour = back;
    Changed();
  }
}

void Control::SetFont(const Font& font) {
  if (ControlState* s = Mutable()) {
    s->font = font;
    Changed();
  }
}

void Control::ShowVScrollBar(bool show) {
  if (ControlState* s = Mutable()) {
    s->vScrollBar = show;
    Changed();
  }
}

int Control::LineCount() const {
  if (Mutable() == nullptr) return 0;
  return dialog_->view_ ? std::max(1, dialog_->view_->LineCount(index_)) : 1;
}

void Control::Invalidate() const {
  if (Mutable() != nullptr && dialog_->view_) dialog_->view_->Repaint(index_);
}

bool Control::TrackMouseHover(unsigned hoverMs) const {
  return Mutable() != nullptr && dialog_->view_ && dialog_->view_->TrackHover(index_, hoverMs);
}

// ---- Dialog ----

Dialog::Dialog(int templateId, WindowHandle parent)
    : templateId_(templateId), tmpl_(FindTemplate(templateId)), parent_(parent) {}

Dialog::~Dialog() {
  if (IsOpen()) CloseWindow();
}

// Resets the per-window state so that one Dialog object can be opened repeatedly. Registered
// handlers survive, but menu entries, caption and icon start afresh, so changes to those belong in
// OnInitDialog or later.
bool Dialog::CreateWindow(bool modal) {
  Backend* backend = CurrentBackend();
  if (IsOpen() || tmpl_ == nullptr || backend == nullptr) return false;
  modal_ = modal;
  ended_ = false;
  result_ = 0;
  caption_ = std::string(tmpl_->caption);
  icon_ = 0;
  visible_ = false;
  enabledDepth_ = 0;
  focus_ = kNoId;
  menu_.clear();
  controls_.clear();
  for (const ControlTemplate& t : tmpl_->controls) {
    ControlState s;
    // The state points into the template instead of copying it, so the template's controls must
    // stay in place while the window is open.
    s.tmpl = &t;
    s.text = std::string(t.text);
    s.enabled = (t.style & style::kDisabled) == 0;
    s.visible = (t.style & style::kHidden) == 0;
    s.icon = t.resource;
    controls_.push_back(std::move(s));
  }
  ++generation_;
  // IsOpen depends on the handle, and Controls depend on IsOpen, so both work already while the
  // view is being created.
  handle_ = RegisterDialog(this);
  view_ = backend->CreateView(*this);
  if (!view_) {
    UnregisterDialog(handle_);
    handle_ = kNoWindow;
    controls_.clear();
    return false;
  }
  // OnInitDialog may have set a focus of its own or closed the window; the default focus is given
  // in neither case.
  if (OnInitDialog() && focus_ == kNoId && IsOpen()) {
    for (size_t i = 0; i < controls_.size(); ++i) {
      if (TakesFocus(controls_[i])) {
        Control(this, i, generation_).SetFocus();
        break;
      }
    }
  }
  // False when OnInitDialog closed the window, which makes DoModal return -1 and Create return
  // false.
  return IsOpen();
}

// The backend hears of the closing first, while handle, view and controls still exist. Painters
// are dropped before the view goes, so its teardown finds no widget to call.
void Dialog::CloseWindow() {
  if (Backend* backend = CurrentBackend()) backend->DialogClosed(*this);
  for (ControlState& s : controls_) s.painter = nullptr;
  view_.reset();
  UnregisterDialog(handle_);
  handle_ = kNoWindow;
  visible_ = false;
  controls_.clear();
}

int Dialog::DoModal() {
  if (parent_ == kNoWindow) parent_ = MainWindow();  // as MFC: the main window owns it
  if (!CreateWindow(true)) return -1;
  // Reported after OnInitDialog, so the backend sees the caption and control texts set there.
  CurrentBackend()->DialogOpened(*this);
  SetOwnerEnabled(false);
  // EndDialog may have been called in OnInitDialog; the result is then already stored and the loop
  // must not start.
  if (!ended_) {
    visible_ = true;
    view_->RunModal();
  }
  // The owner accepts input again before this window disappears.
  SetOwnerEnabled(true);
  int result = result_;
  if (IsOpen()) CloseWindow();
  return result;
}

bool Dialog::Create() {
  if (!CreateWindow(false)) return false;
  CurrentBackend()->DialogOpened(*this);
  if (tmpl_->style & dialog_style::kVisible) ShowWindow(true);
  return true;
}

void Dialog::DestroyWindow() {
  if (IsOpen()) CloseWindow();
}

void Dialog::EndDialog(int result) {
  // The first result wins: EndDialog(1) followed by EndDialog(2) leaves 1. A modeless dialog
  // records the result but stays open until DestroyWindow.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  if (view_ && modal_) view_->EndModal(result);
}

void Dialog::SetOwnerEnabled(bool enabled) {
  Dialog* owner = FindDialog(parent_);
  if (owner == nullptr || owner == this) return;
  // A depth rather than a flag, because modal dialogs can overlap on one owner: two take it to 2,
  // and when one ends it is 1, still disabled. Each disabling call needs its matching enabling
  // call.
  owner->enabledDepth_ += enabled ? -1 : 1;
  if (owner->view_) owner->view_->Refresh(kDialogItself);
}

void Dialog::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  if (view_) view_->Refresh(kDialogItself);
}

void Dialog::SetIcon(int resource) {
  icon_ = resource;
  if (view_) view_->Refresh(kDialogItself);
}

void Dialog::ShowWindow(bool show) {
  if (!IsOpen()) return;
  visible_ = show;
  view_->Show(show);
}

void Dialog::BringToForeground() {
  if (view_) view_->BringToFront();
}

void Dialog::AppendMenu(std::string text, unsigned command) {
  menu_.push_back({std::move(text), command});
  if (view_) view_->Refresh(kDialogItself);
}

// When several controls share an id, the first in template order is found; the others can be
// reached by index alone.
int Dialog::FindIndex(ControlId id) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].tmpl->id == id) return static_cast<int>(i);
  }
  return -1;
}

ControlState* Dialog::Find(ControlId id) {
  int i = FindIndex(id);
  return i < 0 ? nullptr : &controls_[size_t(i)];
}

Control Dialog::Item(ControlId id) {
  int i = FindIndex(id);
  return i < 0 ? Control() : Control(this, size_t(i), generation_);
}

bool Dialog::Attach(ControlId id, OwnerDrawn& painter) {
  int i = FindIndex(id);
  if (i < 0) return false;
  // Stored before OnAttach, so the widget is already bound when its hook runs. The Control passed
  // on carries the current generation and goes empty with this window.
  controls_[size_t(i)].painter = &painter;
  Control control(this, size_t(i), generation_);
  painter.OnAttach(control);
  control.Invalidate();
  return true;
}

void Dialog::SetTimer(unsigned id, unsigned ms) {
  // Ignored without an open window, so a timer has to be started from OnInitDialog or later.
  if (Backend* b = CurrentBackend(); b && IsOpen()) b->SetTimer(handle_, id, ms);
}

void Dialog::KillTimer(unsigned id) {
  if (Backend* b = CurrentBackend(); b && IsOpen()) b->KillTimer(handle_, id);
}

void Dialog::OnCommand(ControlId id, std::function<void()> handler, Notify code) {
  commands_[{id, code}] = std::move(handler);
}

void Dialog::OnMessage(unsigned message, std::function<intptr_t(uintptr_t, intptr_t)> handler) {
  messages_[message] = std::move(handler);
}

void Dialog::HandleCommand(ControlId id, Notify code) {
  auto it = commands_.find({id, code});
  if (it != commands_.end()) {
    auto handler = it->second;  // a handler may replace itself
    handler();
    return;
  }
  // A registered handler replaces OnOK or OnCancel entirely; other notifications without a handler
  // are dropped.
  if (code != Notify::Clicked) return;
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

intptr_t Dialog::HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  auto it = messages_.find(message);
  if (it != messages_.end()) {
    // Copied because the handler may replace its own map entry while it runs.
    auto handler = it->second;
    return handler(wParam, lParam);
  }
  return DefaultMessage(message, wParam, lParam);
}

intptr_t Dialog::DefaultMessage(unsigned message, uintptr_t wParam, intptr_t) {
  // Windows uses the low four bits of the command itself, so they are masked off: 0xF061 becomes
  // 0xF060, which is SC_CLOSE.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) PressEscape();
  if (message == WM_QUERYENDSESSION) return 1;  // as DefWindowProc: no objection
  return 0;
}

bool Dialog::TakesFocus(const ControlState& s) const {
  switch (s.tmpl->cls) {
    case ControlClass::Button:
    case ControlClass::CheckBox:
    case ControlClass::RadioButton:
    case ControlClass::Edit:
    case ControlClass::ComboBox:
    case ControlClass::FooButton:
      return s.enabled && s.visible && (s.tmpl->style & style::kTabStop);
    default:
      return false;
  }
}

void Dialog::CheckRadio(size_t index) {
  // The group runs from the nearest control with kGroup at or before index up
  // to the next one.
  size_t first = index;
  while (first > 0 && !(controls_[first].tmpl->style & style::kGroup)) --first;
  // With kGroup on controls 4 and 7 and index 5, first is 4 and the loop covers 4 to 6. Other
  // control classes in between are skipped.
  for (size_t i = first; i < controls_.size(); ++i) {
    if (i != first && (controls_[i].tmpl->style & style::kGroup)) break;
    if (controls_[i].tmpl->cls == ControlClass::RadioButton) {
      Control(this, i, generation_).SetCheck(i == index);
    }
  }
}

void Dialog::ClickControl(ControlId id) {
  int i = FindIndex(id);
  if (i < 0 || !IsWindowEnabled()) return;
  ControlState& s = controls_[size_t(i)];
  if (!s.enabled || !s.visible) return;
  if (s.painter != nullptr && s.painter->SwallowsMouse()) return;
  bool notifies = true;
  switch (s.tmpl->cls) {
    case ControlClass::CheckBox:
      // Without kAuto the state is left for the click handler to change.
      if (s.tmpl->style & style::kAuto) Control(this, size_t(i), generation_).SetCheck(!s.checked);
      break;
    case ControlClass::RadioButton:
      if (s.tmpl->style & style::kAuto) CheckRadio(size_t(i));
      break;
    case ControlClass::Static:
    case ControlClass::Icon:
    case ControlClass::FontStatic:
    case ControlClass::HoverFontStatic:
      // SS_NOTIFY; the font statics add it when a widget is attached.
      notifies = (s.tmpl->style & style::kNotify) || s.painter != nullptr;
      break;
    case ControlClass::GroupBox:
    case ControlClass::Progress:
    case ControlClass::Animation:
    case ControlClass::Edit:
    case ControlClass::ComboBox:
      // Edits and combo boxes notify through TypeText and ChooseItem instead.
      notifies = false;
      break;
    default:
      break;
  }
  bool button = s.tmpl->cls == ControlClass::Button || s.tmpl->cls == ControlClass::CheckBox ||
                s.tmpl->cls == ControlClass::RadioButton || s.tmpl->cls == ControlClass::FooButton;
  if (button) {  // a click focuses a button whatever its tab stop
    Control(this, size_t(i), generation_).SetFocus();
  }
  // Comes last because the handler may close the window, which clears controls_ and leaves s
  // dangling. It also sees the new check state and focus.
  if (notifies) HandleCommand(id, Notify::Clicked);
}

void Dialog::PressEnter() {
  if (!IsWindowEnabled()) return;
  ControlId target = IDOK;
  const ControlState* focused = Find(focus_);
  // Just a plain push button takes Enter for itself; with a check box or FooButton focused, the
  // default button gets it.
  if (focused != nullptr && focused->tmpl->cls == ControlClass::Button) {
    target = focused->tmpl->id;
  } else {
    for (const ControlState& s : controls_) {
      if (s.tmpl->cls == ControlClass::Button && (s.tmpl->style & style::kDefault)) {
        target = s.tmpl->id;
        break;
      }
    }
  }
  const ControlState* s = Find(target);
  // A target missing from the template passes, so a dialog without an OK button still reaches
  // OnOK.
  if (s != nullptr && (!s->enabled || !s->visible)) return;
  HandleCommand(target, Notify::Clicked);
}

void Dialog::PressEscape() {
  if (!IsWindowEnabled()) return;
  const ControlState* s = Find(IDCANCEL);
  // Unlike in PressEnter, a hidden button does not block the command.
  if (s != nullptr && !s->enabled) return;
  HandleCommand(IDCANCEL, Notify::Clicked);
}

void Dialog::ChooseItem(ControlId id, int index) {
  ControlState* s = Find(id);
  if (s == nullptr || !s->enabled || !s->visible || !IsWindowEnabled()) return;
  // The state changes before the notification, so the handler reads the new selection. An index
  // outside the list clears the selection and still notifies.
  Item(id).SetCurSel(index);
  HandleCommand(id, Notify::SelChange);
}

void Dialog::TypeText(ControlId id, std::string text) {
  ControlState* s = Find(id);
  if (s == nullptr || !s->enabled || !s->visible || (s->tmpl->style & style::kReadOnly) || !IsWindowEnabled()) {
    return;
  }
  Item(id).SetText(std::move(text));
  HandleCommand(id, Notify::EditChange);
}

void Dialog::FocusChanged(ControlId id) {
  if (focus_ == id) return;
  ControlId old = focus_;
  focus_ = id;
  // focus_ is already updated, so both repaints see the new focus. An id without a control is
  // skipped.
  for (ControlId c : {old, id}) {
    int i = FindIndex(c);
    if (i >= 0 && controls_[size_t(i)].painter != nullptr) Control(this, size_t(i), generation_).Invalidate();
  }
}

void Dialog::PressedChanged(ControlId id, bool pressed) {
  int i = FindIndex(id);
  // Repeated reports of the same state cause no repaint.
  if (i < 0 || controls_[size_t(i)].pressed == pressed) return;
  controls_[size_t(i)].pressed = pressed;
  Control(this, size_t(i), generation_).Invalidate();
}

Cursor Dialog::CursorFor(ControlId) { return Cursor::Arrow; }

}  // namespace ui
