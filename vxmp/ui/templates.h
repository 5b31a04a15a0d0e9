// Dialog templates as data: every dialog of the program is described once, in
// dialog units, with its controls' ids, classes, texts and styles; both
// backends build their windows from these records.
#pragma once

#include "ui/types.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace ui {

// What a backend builds for a control. The last three are the owner-drawn
// controls that widgets paint (FooButton, CFontStatic, CHoverFontStatic).
enum class ControlClass : uint8_t {
  Button, CheckBox, RadioButton, GroupBox, Static, Icon, Edit, ComboBox, Progress, Animation,
  FooButton, FontStatic, HoverFontStatic
};

// Control styles (the meaning of the Win32 style bits of the same name).
namespace style {
constexpr uint32_t kDefault = 1u << 0;       // BS_DEFPUSHBUTTON
constexpr uint32_t kGroup = 1u << 1;         // WS_GROUP: starts a radio group
constexpr uint32_t kTabStop = 1u << 2;
constexpr uint32_t kDisabled = 1u << 3;
constexpr uint32_t kHidden = 1u << 4;        // no WS_VISIBLE
constexpr uint32_t kCentre = 1u << 5;        // SS_CENTER / ES_CENTER
constexpr uint32_t kRight = 1u << 6;
constexpr uint32_t kCentreV = 1u << 7;       // SS_CENTERIMAGE
constexpr uint32_t kBorder = 1u << 8;
constexpr uint32_t kMultiLine = 1u << 9;
constexpr uint32_t kReadOnly = 1u << 10;
constexpr uint32_t kVScroll = 1u << 11;
constexpr uint32_t kAutoVScroll = 1u << 12;
constexpr uint32_t kAutoHScroll = 1u << 13;
constexpr uint32_t kSort = 1u << 14;         // CBS_SORT
constexpr uint32_t kDropDownList = 1u << 15; // CBS_DROPDOWNLIST
constexpr uint32_t kSmooth = 1u << 16;       // PBS_SMOOTH
constexpr uint32_t kTransparent = 1u << 17;  // ACS_TRANSPARENT
constexpr uint32_t kAutoPlay = 1u << 18;     // ACS_AUTOPLAY
constexpr uint32_t kNotify = 1u << 19;       // SS_NOTIFY
constexpr uint32_t kAuto = 1u << 20;         // BS_AUTOCHECKBOX / BS_AUTORADIOBUTTON
}  // namespace style

// Dialog styles.
namespace dialog_style {
constexpr uint32_t kCaption = 1u << 0;
constexpr uint32_t kSysMenu = 1u << 1;
constexpr uint32_t kMinimizeBox = 1u << 2;
constexpr uint32_t kAppWindow = 1u << 3;     // WS_EX_APPWINDOW
constexpr uint32_t kPopup = 1u << 4;
constexpr uint32_t kSizingFrame = 1u << 5;   // WS_THICKFRAME
constexpr uint32_t kModalFrame = 1u << 6;
constexpr uint32_t kCentred = 1u << 7;       // DS_CENTER
constexpr uint32_t kVisible = 1u << 8;       // shown by Create without ShowWindow
}  // namespace dialog_style

constexpr ControlId kNoId = -1;  // IDC_STATIC

struct ControlTemplate {
  ControlId id;
  ControlClass cls;
  std::string_view text;
  Rect rect;            // dialog units
  uint32_t style;       // style:: bits
  int resource = 0;     // icon of an Icon control
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  Rect rect;            // dialog units; x, y = template position
  std::string_view font;
  int fontSize;         // points
  uint32_t style;       // dialog_style:: bits
  std::span<const ControlTemplate> controls;

  // The first control with this id, or nullptr.
  const ControlTemplate* Find(ControlId id) const;
};

// The template with this resource id, or nullptr.
const DialogTemplate* FindTemplate(int id);

// Every template, in id order.
std::span<const DialogTemplate* const> AllTemplates();

// Dialog units to pixels for a font whose average character is baseX pixels
// wide and baseY pixels high (MulDiv rounding, as MapDialogRect).
Rect DialogUnitsToPixels(const Rect& units, int baseX, int baseY);

}  // namespace ui
