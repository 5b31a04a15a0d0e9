// A dialog's template in memory, as the dialog manager reads a DLGTEMPLATEEX
// resource: the dialog's header and font, then one DLGITEMTEMPLATEEX per
// control, each DWORD-aligned.
#include "ui/win32/win32_internal.h"

#include <commctrl.h>

namespace ui::win32 {

namespace {

// Writes a dialog template as a run of 16-bit words. BuildTemplate puts down the header and then
// one item per control, DialogStyle and ClassOf translate the layer's style bits into Windows
// ones, and TemplateWriter appends each field. The dialog manager finds fields by position alone,
// so their order and widths must stay as they are.
class TemplateWriter {
 public:
  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) {
    // Low word first, as a little-endian DWORD lies in memory: 0x00010002 becomes 0x0002, 0x0001.
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Align() {
    // Counted from the start of the template: after 27 words one zero is added, and the next item
    // starts at byte 56.
    if (words_.size() % 2 != 0) Word(0);
  }
  void Rectangle(const Rect& r) {
    // Coordinates are signed 16-bit dialog units; -1 is written as 0xFFFF.
    for (int v : {r.x, r.y, r.w, r.h}) Word(static_cast<WORD>(static_cast<short>(v)));
  }
  std::vector<WORD> Take() { return std::move(words_); }

 private:
  std::vector<WORD> words_;
};

DWORD DialogStyle(uint32_t s) {
  // DS_SETFONT announces the font fields that BuildTemplate writes after the caption. Without it
  // they would be read as the start of the first item.
  DWORD style = WS_POPUP | DS_SETFONT | DS_FIXEDSYS;
  if (s & dialog_style::kCaption) style |= WS_CAPTION;
  if (s & dialog_style::kSysMenu) style |= WS_SYSMENU;
  if (s & dialog_style::kMinimizeBox) style |= WS_MINIMIZEBOX;
  if (s & dialog_style::kSizingFrame) style |= WS_THICKFRAME;
  if (s & dialog_style::kModalFrame) style |= DS_MODALFRAME;
  if (s & dialog_style::kCentred) style |= DS_CENTER;
  // WS_CAPTION already includes this frame, so only a dialog without a caption needs it added.
  if (!(s & dialog_style::kCaption)) style |= WS_DLGFRAME;
  return style;
}

// The class (an atom of the predefined ones, or a name) and style of a
// control. Check boxes and radio buttons are the manual kinds: the dialog
// keeps their state and the window shows it.
struct ItemClass {
  // A class is given by atom or by name; BuildTemplate uses the atom only when name is null.
  WORD atom = 0;
  const wchar_t* name = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
};

ItemClass ClassOf(const ControlTemplate& t) {
  constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kComboBox = 0x0085;
  uint32_t s = t.style;
  // Centre wins when both the centre and right bits are set.
  DWORD align = (s & style::kCentre) ? SS_CENTER : (s & style::kRight) ? SS_RIGHT : SS_LEFT;
  switch (t.cls) {
    case ControlClass::Button: return {kButton, nullptr, DWORD((s & style::kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)};
    case ControlClass::CheckBox: return {kButton, nullptr, BS_CHECKBOX};
    case ControlClass::RadioButton: return {kButton, nullptr, BS_RADIOBUTTON};
    case ControlClass::GroupBox: return {kButton, nullptr, BS_GROUPBOX};
    case ControlClass::Static:
      // SS_NOPREFIX shows an ampersand as it is, instead of underlining the next letter.
      return {kStatic, nullptr,
              align | SS_NOPREFIX | ((s & style::kCentreV) ? DWORD(SS_CENTERIMAGE) : 0) |
                  ((s & style::kNotify) ? DWORD(SS_NOTIFY) : 0)};
    case ControlClass::Edit: {
      DWORD e = (s & style::kCentre) ? ES_CENTER : (s & style::kRight) ? ES_RIGHT : ES_LEFT;
      if (s & style::kMultiLine) e |= ES_MULTILINE;
      if (s & style::kReadOnly) e |= ES_READONLY;
      if (s & style::kVScroll) e |= WS_VSCROLL;
      if (s & style::kAutoVScroll) e |= ES_AUTOVSCROLL;
      if (s & style::kAutoHScroll) e |= ES_AUTOHSCROLL;
      // A multi-line edit gets the sunken edge even without the border bit.
      bool framed = (s & style::kBorder) || (s & style::kMultiLine);
      return {kEdit, nullptr, e, DWORD(framed ? WS_EX_CLIENTEDGE : 0)};
    }
    case ControlClass::ComboBox: return {kComboBox, nullptr, CBS_DROPDOWNLIST | WS_VSCROLL};
    case ControlClass::Progress:
      return {0, PROGRESS_CLASSW,
              ((s & style::kSmooth) ? DWORD(PBS_SMOOTH) : 0) | ((s & style::kBorder) ? DWORD(WS_BORDER) : 0)};
    case ControlClass::FooButton: return {kButton, nullptr, BS_OWNERDRAW};
    case ControlClass::Icon:
    case ControlClass::Animation:
    case ControlClass::FontStatic:
    // Owner-drawn, so their painting arrives at Win32View::Draw. The alignment is left out because
    // SS_OWNERDRAW occupies the same type bits.
    case ControlClass::HoverFontStatic: return {kStatic, nullptr, SS_OWNERDRAW | SS_NOTIFY};
  }
  return {kStatic, nullptr, 0};
}

}  // namespace

std::vector<WORD> BuildTemplate(const DialogTemplate& t) {
  TemplateWriter w;
  w.Word(1);       // dlgVer
  w.Word(0xFFFF);  // signature: DLGTEMPLATEEX
  w.Dword(0);      // helpID
  w.Dword((t.style & dialog_style::kAppWindow) ? WS_EX_APPWINDOW : 0);
  w.Dword(DialogStyle(t.style));
  // Has to equal the number of items written by the loop below, as the dialog manager reads that
  // many.
  w.Word(static_cast<WORD>(t.controls.size()));
  w.Rectangle(t.rect);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(Wide(t.caption));
  w.Word(static_cast<WORD>(t.fontSize > 0 ? t.fontSize : 8));
  w.Word(FW_NORMAL);
  w.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, charset
  w.Text(Wide(t.font.empty() ? "MS Shell Dlg" : t.font));
  for (const ControlTemplate& c : t.controls) {
    ItemClass k = ClassOf(c);
    DWORD style = WS_CHILD | k.style;
    if (!(c.style & style::kHidden)) style |= WS_VISIBLE;
    if (c.style & style::kDisabled) style |= WS_DISABLED;
    if (c.style & style::kTabStop) style |= WS_TABSTOP;
    if (c.style & style::kGroup) style |= WS_GROUP;
    // The texts before this point vary in length and may end on an odd word, while each item must
    // start on a DWORD boundary.
    w.Align();
    w.Dword(0);  // helpID
    w.Dword(k.exStyle);
    w.Dword(style);
    w.Rectangle(c.rect);
    w.Dword(static_cast<DWORD>(c.id));
    if (k.name != nullptr) {
      w.Text(k.name);
    } else {
      // 0xFFFF says that a class atom follows in place of a name.
      w.Word(0xFFFF);
      w.Word(k.atom);
    }
    w.Text(Wide(c.text));
    w.Word(0);  // no creation data
  }
  return w.Take();
}

}  // namespace ui::win32
