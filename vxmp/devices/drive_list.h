// What the USB and diskette drive lists share: after a re-list the selection
// stays with the drive that had it, wherever the sorted list now puts it.
// The lists sort their entries and re-list when drives come and go, so the
// entry at the old index may be another drive, which OK would then erase.
#pragma once

#include "ui/dialog.h"

#include <optional>
#include <vector>

namespace devices {

// The drive of the selected entry of list (whose item data index drives),
// or nothing.
template <class Drive>
std::optional<Drive> SelectedDrive(ui::Control list, const std::vector<Drive>& drives) {
  int sel = list.CurSel();
  if (sel < 0 || list.ItemData(sel) >= drives.size()) return std::nullopt;
  return drives[list.ItemData(sel)];
}

// Fills list with fresh, which becomes drives, one entry text(drive) each
// with its index as item data. Selects the entry of the drive that same()
// finds equal to the one selected before, else the entry at reselect when it
// is in range, else the first; enables OK (unless keepOff) when the list is
// not empty, and selects nothing and disables OK when it is.
template <class Drive, class Text, class Same>
void RefillList(ui::Dialog& dialog, ui::Control list, std::vector<Drive>& drives, std::vector<Drive> fresh, Text text,
                Same same, int reselect, bool keepOff = false) {
  std::optional<Drive> selected = SelectedDrive(list, drives);
  list.ResetContent();
  drives = std::move(fresh);
  for (size_t i = 0; i < drives.size(); ++i) list.SetItemData(list.AddString(text(drives[i])), i);
  int count = list.Count();
  for (int at = 0; selected && at < count; ++at) {
    if (same(drives[list.ItemData(at)], *selected)) reselect = at;
  }
  dialog.Item(ui::IDOK).Enable(count > 0 && !keepOff);
  if (count > 0) list.SetCurSel(reselect >= 0 && reselect < count ? reselect : 0);
}

}  // namespace devices
