// Every dialog template of the program as the dialog manager reads the win32
// backend's DLGTEMPLATEEX of it, with wine's own dialog manager: the caption,
// one child per control in the template's order, each with its id, class,
// place in dialog units and starting state.
#include "ui/templates.h"
#include "ui/win32/win32_internal.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

// FALSE leaves each message to the dialog manager's own handling, so nothing here changes what the
// template set up.
INT_PTR CALLBACK Plain(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Several kinds share one window class. Any kind without a case counts as a Button, so a new kind
// of another class needs its own case.
const wchar_t* ExpectedClass(ui::ControlClass cls) {
  switch (cls) {
    case ui::ControlClass::Edit: return L"Edit";
    case ui::ControlClass::ComboBox: return L"ComboBox";
    case ui::ControlClass::Progress: return PROGRESS_CLASSW;
    case ui::ControlClass::Static:
    case ui::ControlClass::Icon:
    case ui::ControlClass::Animation:
    case ui::ControlClass::FontStatic:
    case ui::ControlClass::HoverFontStatic: return L"Static";
    default: return L"Button";
  }
}

TEST(DialogTemplates, EveryTemplateBecomesItsWindowAndControls) {
  // The progress class has to be registered first: a dialog whose template names an unknown window
  // class is not created.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  for (const ui::DialogTemplate* t : ui::AllTemplates()) {
    SCOPED_TRACE(t->id);
    std::vector<WORD> words = ui::win32::BuildTemplate(*t);
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                             nullptr, Plain, 0);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    EXPECT_EQ(ui::win32::Narrow(ui::win32::WindowText(dialog)), t->caption);
    // With left and top at zero, the mapped right and bottom are the client area's width and
    // height in pixels.
    RECT whole{0, 0, t->rect.w, t->rect.h};  // the client area
    MapDialogRect(dialog, &whole);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, whole.right);
    EXPECT_EQ(client.bottom, whole.bottom);
    // The dialog manager creates the children in template order, and GW_HWNDNEXT walks them in
    // that same order.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ui::ControlTemplate& c : t->controls) {
      SCOPED_TRACE(c.id);
      ASSERT_NE(child, nullptr) << "fewer windows than controls";
      // Both sides become 32 bits wide, so an id of -1 compares equal as 0xFFFFFFFF however each
      // side is typed.
      EXPECT_EQ(DWORD(GetDlgCtrlID(child)), DWORD(c.id));
      EXPECT_EQ(ClassOf(child), ExpectedClass(c.cls));
      // Place and size are each scaled, as the dialog manager does.
      RECT expected{c.rect.x, c.rect.y, c.rect.w, c.rect.h};
      // Width and height sit in right and bottom and are mapped as such. For x 10 and w 50 the
      // width is the scaled 50, not scaled 60 less scaled 10, which rounding can make a pixel
      // different.
      MapDialogRect(dialog, &expected);
      RECT shown{};
      GetWindowRect(child, &shown);
      // A RECT is passed as its two corner points, taken from screen to client coordinates.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&shown), 2);
      EXPECT_EQ(shown.left, expected.left);
      EXPECT_EQ(shown.top, expected.top);
      EXPECT_EQ(shown.right - shown.left, expected.right);
      if (c.cls != ui::ControlClass::ComboBox) EXPECT_EQ(shown.bottom - shown.top, expected.bottom);  // its height is its list's
      LONG style = GetWindowLongW(child, GWL_STYLE);
      EXPECT_EQ((style & WS_VISIBLE) != 0, (c.style & ui::style::kHidden) == 0);
      EXPECT_EQ((style & WS_DISABLED) != 0, (c.style & ui::style::kDisabled) != 0);
      EXPECT_EQ((style & WS_TABSTOP) != 0, (c.style & ui::style::kTabStop) != 0);
      if (c.cls == ui::ControlClass::Button) {
        EXPECT_EQ(style & BS_TYPEMASK, (c.style & ui::style::kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        EXPECT_EQ(ui::win32::Narrow(ui::win32::WindowText(child)), c.text);
      }
      if (c.cls == ui::ControlClass::FooButton) EXPECT_EQ(style & BS_TYPEMASK, BS_OWNERDRAW);
      child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "more windows than controls";
    DestroyWindow(dialog);
  }
}

}  // namespace
