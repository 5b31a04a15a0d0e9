// What the USB, diskette and CD writer lists share: a selection that stays
// the person's. The lists sort their entries and re-list when drives come
// and go, so the entry at the old index may be another drive, which OK would
// then erase. After a re-list the selection stays with the drive that had it,
// wherever the list now puts it; when that drive has left the list, nothing is
// selected until it comes back with the same identity or the person chooses
// another entry, and OK meanwhile is refused.
#pragma once

#include "ui/dialog.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace widgets {

template <class Drive>
class DriveList {
 public:
  using Text = std::function<std::string(const Drive&)>;
  using Same = std::function<bool(const Drive&, const Drive&)>;

  // The combo box `list` of dialog; text gives an entry's text, same tells
  // whether two listings are one drive.
  DriveList(ui::Dialog& dialog, ui::ControlId list, Text text, Same same)
      : dialog_(dialog), list_(list), text_(std::move(text)), same_(std::move(same)) {}

  // Fills the list with fresh, one entry each with its index as item data.
  // The first fill selects the first entry; a later one the entry of the
  // drive selected before (or lost since), else the first entry only when
  // no selection was lost. OK is enabled (unless keepOff) when the list is
  // not empty, and disabled when it is.
  void Refill(std::vector<Drive> fresh, bool keepOff = false) {
    if (std::optional<Drive> selected = Selected()) lost_ = std::move(selected);
    ui::Control list = dialog_.Item(list_);
    list.ResetContent();
    drives_ = std::move(fresh);
    for (size_t i = 0; i < drives_.size(); ++i) list.SetItemData(list.AddString(text_(drives_[i])), i);
    int count = list.Count();
    int select = lost_ ? -1 : 0;
    for (int at = 0; lost_ && at < count; ++at) {
      if (same_(drives_[list.ItemData(at)], *lost_)) select = at;
    }
    if (select >= 0) lost_.reset();
    dialog_.Item(ui::IDOK).Enable(count > 0 && !keepOff);
    list.SetCurSel(select);
  }

  // The drive of the selected entry, or nothing.
  std::optional<Drive> Selected() const {
    ui::Control list = dialog_.Item(list_);
    int sel = list.CurSel();
    if (sel < 0 || list.ItemData(sel) >= drives_.size()) return std::nullopt;
    return drives_[list.ItemData(sel)];
  }

  // The drive that was selected when it left the list, while nothing else is
  // selected; OK tells the person it is gone.
  std::optional<Drive> Lost() const { return Selected() ? std::nullopt : lost_; }

 private:
  ui::Dialog& dialog_;
  ui::ControlId list_;
  Text text_;
  Same same_;
  std::vector<Drive> drives_;  // the entries' item data index this
  std::optional<Drive> lost_;
};

}  // namespace widgets
