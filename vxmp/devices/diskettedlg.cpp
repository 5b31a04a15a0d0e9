#include "devices/diskettedlg.h"

#include "app/common.h"
#include "platform/floppy.h"
#include "platform/mounts.h"
#include "ui/layer.h"

#include <optional>

namespace devices {

namespace {

constexpr ui::ControlId kDriveList = 1006;
constexpr unsigned kMostDiskettes = 9;

}  // namespace

std::vector<DisketteDrive> ListDisketteDrives() {
  std::vector<DisketteDrive> drives;
  for (const platform::FloppyDrive& fd : platform::ListFloppyDrives()) {
    if (platform::DiskHeldBySystem(fd.name)) continue;
    DisketteDrive drive;
    drive.name = fd.name;
    drive.devicePath = platform::UnderSystemRoot("dev/" + fd.name);
    drive.displayName = "3\u00bd Floppy (" + fd.name + ")";
    drive.identity = fd.name + " " + fd.deviceNumber;
    drive.deviceNumber = platform::ParseDeviceNumber(fd.deviceNumber).value_or(0);
    drives.push_back(std::move(drive));
  }
  return drives;
}

unsigned CountDiskettes() {
  unsigned count = 0;
  std::string header = "[Disk1]";
  while (count < kMostDiskettes && app::GetConfigValue("media.cfg", std::nullopt, header, false, nullptr, 0)) {
    ++count;
    ++header[5];
  }
  return count;
}

CDisketteDlg::CDisketteDlg() : ui::Dialog(107) {
  OnMessage(ui::WM_DEVICECHANGE, [this](uintptr_t event, intptr_t) {
    if (event == ui::DBT_DEVICEARRIVAL || event == ui::DBT_DEVICEREMOVECOMPLETE) {
      RefreshList(Item(kDriveList).CurSel());
    }
    return intptr_t(1);
  });
}

void CDisketteDlg::RefreshList(int reselect) {
  ui::WaitCursor wait;
  ui::Control list = Item(kDriveList);
  std::optional<std::string> selected;
  if (int sel = list.CurSel(); sel >= 0 && list.ItemData(sel) < drives_.size()) {
    selected = drives_[list.ItemData(sel)].identity;
  }
  list.ResetContent();
  drives_ = ListDisketteDrives();
  for (size_t i = 0; i < drives_.size(); ++i) list.SetItemData(list.AddString(drives_[i].displayName), i);
  int count = list.Count();
  for (int at = 0; selected && at < count; ++at) {
    if (drives_[list.ItemData(at)].identity == *selected) reselect = at;
  }
  Item(ui::IDOK).Enable(count > 0);
  if (count == 0) return;
  list.SetCurSel(reselect >= 0 && reselect < count ? reselect : 0);
}

bool CDisketteDlg::OnInitDialog() {
  RefreshList(-1);
  if (Item(kDriveList).Count() == 0) {
    ui::MessageBox(Handle(),
                   "No diskette drives were found. You must connect a drive before you can continue with this "
                   "option.",
                   "Warning", ui::MB_ICONINFORMATION);
    EndDialog(ui::IDCANCEL);
  }
  return true;
}

void CDisketteDlg::OnOK() {
  ui::Control list = Item(kDriveList);
  int sel = list.CurSel();
  if (sel < 0 || list.ItemData(sel) >= drives_.size()) return;
  unsigned count = CountDiskettes();
  if (count == 0) {
    ui::MessageBox(Handle(),
                   "There is a problem with the media.cfg file. You may need to download the diagnostic package "
                   "again.",
                   "Serious Error", ui::MB_ICONSTOP);
    return;
  }
  chosen_ = drives_[list.ItemData(sel)];
  total_ = count;
  EndDialog(ui::IDOK);
}

}  // namespace devices
