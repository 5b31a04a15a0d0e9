// Message boxes and the save-file dialog: wx's generic box (with its icon)
// and file chooser; in script mode both are answered as the script says.
#include "ui/wx/wx_internal.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it builds on

namespace ui {

using namespace wx;  // the parts' shared names (wx_internal.h)

namespace {

int WxButtonId(int button) {
  switch (button) {
    case IDYES: return wxID_YES;
    case IDNO: return wxID_NO;
    case IDCANCEL: return wxID_CANCEL;
    default: return wxID_OK;
  }
}

// Script mode: the button `id` of a modal dialog clicked once its loop runs.
void PressWhenUp(wxDialog& dialog, int id) {
  wxDialog* d = &dialog;  // the call goes with the dialog if it goes first
  d->CallAfter([d, id] {
    if (!d->IsModal()) return PressWhenUp(*d, id);
    wxWindow* button = d->FindWindow(id);
    if (button == nullptr) return d->EndModal(id);  // GTK's own file chooser has no wx buttons
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->HandleWindowEvent(click);
  });
}

// Windows wraps a message box's long lines, so that the box stays narrow; the
// generic box would keep each line whole, however wide.
std::string WrapForBox(const std::string& text) {
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  WxSurface surface(dc, nullptr);  // only measures
  int width = std::min(wxGetDisplaySize().x * 5 / 8, 75 * dc.GetCharWidth());
  std::string wrapped;
  size_t start = 0;
  for (;;) {  // lines that fit stay exactly as they are
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (surface.MeasureText(line).w > width) {
      std::string joined;
      for (const std::string& part : WrapText(surface, line, width)) joined += (joined.empty() ? "" : "\n") + part;
      line = joined;
    }
    wrapped += line;
    if (end == std::string::npos) return wrapped;
    wrapped += '\n';
    start = end + 1;
  }
}

}  // namespace

int WxBackend::ShowMessageBox(const BoxRequest& request) {
  long style = wxCENTRE;
  switch (request.flags & 0xF) {
    case MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
    case MB_YESNO: style |= wxYES_NO; break;
    case MB_YESNOCANCEL: style |= wxYES_NO | wxCANCEL; break;
    default: style |= wxOK; break;
  }
  switch (request.flags & 0xF0) {
    case MB_ICONSTOP: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONEXCLAMATION: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
  }
  if (request.flags & MB_DEFBUTTON2) style |= (request.flags & 0xF) == MB_OKCANCEL ? wxCANCEL_DEFAULT : wxNO_DEFAULT;
  WxView* owner = ViewOf(request.owner);
  // The generic box shows its icon; GTK's native one does not.
  wxGenericMessageDialog box(owner != nullptr ? owner->Window() : nullptr, ToWx(WrapForBox(request.text)),
                             ToWx(request.caption), style);
  if ((request.flags & 0xF) == MB_YESNO) box.SetEscapeId(wxID_NO);
  wxTimer held;  // a held box looks for its answer while it is up
  if (Scripted()) {
    if (std::optional<int> answer = AnswerBox(request)) {
      PressWhenUp(box, WxButtonId(*answer));
    } else {
      held.Bind(wxEVT_TIMER, [this, &box, &held, flags = request.flags](wxTimerEvent&) {
        if (std::optional<int> answer = HeldAnswer(flags)) {
          held.Stop();
          PressWhenUp(box, WxButtonId(*answer));
        }
      });
      held.Start(20);
    }
  }
  Up up(*this);
  boxes_.push_back(&box);
  int shown = box.ShowModal();
  std::erase(boxes_, &box);
  switch (shown) {
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

std::optional<std::string> WxBackend::ShowSaveFileDialog(const SaveFileRequest& request) {
  // Rebuilt without the closing "||", for which GTK would show an empty filter.
  std::string filter;
  for (const FileFilter& f : ParseFilter(request.filter)) {
    filter += (filter.empty() ? "" : "|") + f.description + "|" + f.pattern;
  }
  // The program asks its own replace question; GTK has no read-only test
  // to go with OFN_NOREADONLYRETURN (the tool reports an unwritable file).
  long style = wxFD_SAVE;
  if (request.flags & OFN_OVERWRITEPROMPT) style |= wxFD_OVERWRITE_PROMPT;
  if (!(request.flags & OFN_NOCHANGEDIR)) style |= wxFD_CHANGE_DIR;
  WxView* owner = ViewOf(request.owner);
  wxFileDialog dialog(owner != nullptr ? owner->Window() : nullptr, ToWx(request.title), ToWx(request.initialDir),
                      ToWx(request.initialName), ToWx(filter), style);
  if (!Scripted()) {
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
  }
  // Script mode: the chooser comes up and goes with the script's answer, the
  // path the script typed in.
  std::optional<std::string> answer = AnswerSaveFile(request);
  PressWhenUp(dialog, answer ? wxID_OK : wxID_CANCEL);
  Up up(*this);
  dialog.ShowModal();
  return answer;
}

}  // namespace ui
