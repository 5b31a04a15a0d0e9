#include "devices/diskettedlg.h"

#include "app/common.h"
#include "devices/image_copy.h"
#include "platform/floppy.h"
#include "platform/mounts.h"
#include "ui/layer.h"

#include <optional>

namespace devices {

namespace {

constexpr ui::ControlId kDriveList = 1006;
constexpr unsigned kMostDiskettes = 9;

// Decides both which entry keeps the selection and whether a chosen drive may still be used.
// Another drive that took over the same name differs in serial or model and does not match.
bool SameDrive(const platform::BlockDevice& a, const platform::BlockDevice& b) {
  const platform::DeviceIdentity& x = a.identity;
  const platform::DeviceIdentity& y = b.identity;
  return a.name == b.name && x.major == y.major && x.minor == y.minor && x.serial == y.serial && x.vendor == y.vendor &&
         x.model == y.model;
}

}  // namespace

std::vector<DisketteDrive> ListDisketteDrives() {
  std::vector<platform::BlockDevice> found;
  for (const std::string& name : platform::ListFloppyDrives()) {
    // Drives of the floppy driver get no size test, unlike the USB disks below; a name that cannot
    // be read is dropped.
    if (std::optional<platform::BlockDevice> fd = platform::ReadBlockDevice(name)) found.push_back(*fd);
  }
  for (const platform::BlockDevice& disk : platform::ListWholeDisks()) {
    if (disk.usb && disk.removable && disk.size == kDisketteCapacity) found.push_back(disk);
  }
  std::vector<DisketteDrive> drives;
  for (platform::BlockDevice& device : found) {
    if (platform::DiskHeldBySystem(device.name)) continue;
    // Must be built before device is moved from in the next statement.
    std::string display = "3\u00bd Floppy (" + device.name + ")";
    drives.push_back({std::move(device), std::move(display)});
  }
  return drives;
}

std::optional<platform::BlockDevice> CurrentDiskette(const DisketteDrive& listed) {
  for (DisketteDrive& now : ListDisketteDrives()) {
    if (SameDrive(now.device, listed.device)) return std::move(now.device);
  }
  return std::nullopt;
}

unsigned CountDiskettes() {
  unsigned count = 0;
  std::string header = "[Disk1]";
  while (count < kMostDiskettes && app::GetConfigValue("media.cfg", std::nullopt, header, false, nullptr, 0)) {
    ++count;
    // Index 5 is the digit: "[Disk1]" becomes "[Disk2]". With headers 1, 2 and 4 the result is 2,
    // as the first gap ends the count. The limit of 9 stops the loop before the character after
    // '9' is looked up.
    ++header[5];
  }
  return count;
}

void DisketteChangedBox(ui::WindowHandle owner, const std::string& name) {
  std::string text;
  SAFE_FORMAT(text, 512, false,
              "The diskette drive %s has changed or is no longer connected since it was selected. Nothing was "
              "written to it.",
              name.c_str());
  ui::MessageBox(owner, text, "Error", ui::MB_ICONEXCLAMATION);
}

CDisketteDlg::CDisketteDlg()
    : ui::Dialog(107),
      drives_(*this, kDriveList, [](const DisketteDrive& d) { return d.displayName; },
              [](const DisketteDrive& a, const DisketteDrive& b) { return SameDrive(a.device, b.device); }) {
  OnMessage(ui::WM_DEVICECHANGE, [this](uintptr_t event, intptr_t) {
    if (event == ui::DBT_DEVICEARRIVAL || event == ui::DBT_DEVICEREMOVECOMPLETE) RefreshList();
    return intptr_t(1);
  });
}

void CDisketteDlg::RefreshList() {
  ui::WaitCursor wait;
  drives_.Refill(ListDisketteDrives());
}

bool CDisketteDlg::OnInitDialog() {
  RefreshList();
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
  std::optional<DisketteDrive> drive = drives_.Selected();
  if (!drive) {
    if (std::optional<DisketteDrive> lost = drives_.Lost()) DisketteChangedBox(Handle(), lost->device.name);
    return;
  }
  unsigned count = CountDiskettes();
  if (count == 0) {
    ui::MessageBox(Handle(),
                   "There is a problem with the media.cfg file. You may need to download the diagnostic package "
                   "again.",
                   "Serious Error", ui::MB_ICONSTOP);
    return;
  }
  chosen_ = *drive;
  total_ = count;
  EndDialog(ui::IDOK);
}

}  // namespace devices
