#include "devices/usbdlg.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "platform/files.h"
#include "platform/system.h"
#include "ui/layer.h"
#include "ui/resource.h"

#include <chrono>
#include <thread>

namespace devices {

namespace {

constexpr uint64_t kSmallest = 3000000;     // bytes; a drive must be larger
constexpr uint64_t kLargest = 17000000000;  // bytes; a drive must be smaller
constexpr auto kSettleTime = std::chrono::milliseconds(250);
constexpr size_t kTextSize = 512;

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  return text;
}

// The Windows volume information buffers hold 16 characters with the end.
std::string Cut15(const std::string& text) {
  return text.substr(0, 15);
}

bool SameDrive(const UsbDrive& a, const UsbDrive& b) {
  return a.device.name == b.device.name && a.device.identity == b.device.identity;
}

}  // namespace

std::string UsbEntryText(const std::optional<std::string>& volume, const std::optional<platform::VolumeInfo>& info,
                         uint64_t capacity, const burn::StorageDescriptor& descriptor) {
  std::string text;
  std::string piece;
  if (volume) {
    text = "(" + *volume + ") ";
    if (info) {
      SAFE_FORMAT(piece, 64, false, "[%s:%s] ", Cut15(info->fileSystem).c_str(), Cut15(info->label).c_str());
      text += piece;
    }
  }
  SAFE_FORMAT(piece, 64, false, "%dMB - ", static_cast<int>((capacity + 500000) / 1000000));
  text += piece;
  SAFE_FORMAT(piece, 64, false, "%.8s", descriptor.vendorId.c_str());
  text = TrimRight(text + piece);
  SAFE_FORMAT(piece, 64, false, " %.16s", descriptor.productId.c_str());
  text = TrimRight(text + piece);
  SAFE_FORMAT(piece, 64, false, " %.8s", descriptor.productRevision.c_str());
  return TrimRight(text + piece);
}

std::vector<UsbDrive> ListUsbDrives() {
  std::vector<UsbDrive> drives;
  for (const platform::BlockDevice& disk : platform::ListWholeDisks()) {
    // The bus is sysfs's to tell: the system's own disks are not even opened.
    if (!disk.usb || platform::DiskHeldBySystem(disk.name)) continue;
    platform::DeviceHandle handle;
    if (!handle.Open(disk, platform::DeviceHandle::Sharing::kReadWrite)) continue;
    burn::StorageDescriptor descriptor;
    if (!burn::QueryStorageDescriptor(descriptor, handle) || descriptor.busType != burn::kBusTypeUsb ||
        descriptor.deviceType != 0 || !descriptor.removableMedia) {
      continue;
    }
    burn::WaitUnitReady(handle);
    uint64_t capacity = burn::ReadCapacity(handle);
    if (capacity <= kSmallest || capacity >= kLargest) continue;
    std::optional<std::string> volume = FindVolumeOfDisk(disk.name);
    std::optional<platform::VolumeInfo> info;
    if (volume) {
      info = platform::ReadVolumeInfo(*volume);
      if (!info) app::ReportLastError(true, "GetVolumeInfo", "Error");
      volume = platform::VolumeShownName(*volume);
    }
    drives.push_back({handle.Device(), UsbEntryText(volume, info, capacity, descriptor)});
  }
  return drives;
}

CUSBDlg::CUSBDlg()
    : CopyFlowDlg(res::kUsbDialog),
      drives_(*this, res::kUsbDriveList, [](const UsbDrive& d) { return d.text; }, SameDrive),
      task_(TaskHandler()) {
  OnMessage(ui::WM_DEVICECHANGE, [this](uintptr_t event, intptr_t) {
    if (event == ui::DBT_DEVICEARRIVAL || event == ui::DBT_DEVICEREMOVECOMPLETE) {
      ui::WaitCursor wait;
      std::this_thread::sleep_for(kSettleTime);  // the new drive's entries settle
      RefreshList();
    }
    return intptr_t(1);
  });
}

void CUSBDlg::RefreshList() {
  ui::WaitCursor wait;
  drives_.Refill(ListUsbDrives(), running_);
}

bool CUSBDlg::OnInitDialog() {
  Attach(res::kUsbWarning, warning_);
  warning_.SetFontStyle("", 13, ui::Rgb(255, 0, 0), widgets::kFontBold | widgets::kAlignCentre);
  RefreshList();
  if (Item(res::kUsbDriveList).Count() == 0) {
    ui::MessageBox(
        Handle(),
        "No suitable USB flash drives were found. You must connect a supported USB flash drive to one of your USB "
        "ports before you can continue with this option.",
        "Warning", ui::MB_ICONINFORMATION);
    EndDialog(ui::IDCANCEL);
  }
  return true;
}

void CUSBDlg::OnCancel() {
  if (!running_) EndDialog(ui::IDCANCEL);
}

void CUSBDlg::OnOK() {
  if (running_) return;
  std::optional<UsbDrive> drive = drives_.Selected();
  if (!drive) {
    if (drives_.Lost()) DriveChangedBox();  // the dialog stays: another entry may be chosen
    return;
  }
  ui::WaitCursor wait;
  running_ = true;
  Item(ui::IDOK).Enable(false);
  Item(ui::IDCANCEL).Enable(false);

  // The open checks the drive's identity: the list may be older than the
  // drive now at its place.
  if (!device_.Open(drive->device)) {
    if (platform::GetLastSystemError() == platform::kErrorNoDevice) {
      DriveChangedBox();
    } else {
      app::ReportLastError(false, "Opening the USB flash drive", "Error");
    }
    EndFlow();
    return;
  }
  if (burn::ReadCapacity(device_.Scsi(), &lastLba_) == 0) {
    ui::MessageBox(Handle(), "Failed to get the size of the USB flash drive.", "Error", ui::MB_ICONEXCLAMATION);
    EndFlow();
    return;
  }
  std::string version = tools::ImageToolVersion();
  if (!tempImage_.Create()) {
    app::ReportLastError(false, "Create temporary filename", "Error");
    EndFlow();
    return;
  }
  if (lastLba_ > kLargestLastLba) {
    int answer = ui::MessageBox(
        Handle(),
        "The selected flash drive is too large for a single FAT 16 partition. Only a portion of the drive will be "
        "usable after it is formatted by this utility. The full capacity of the drive can be restored later by "
        "reformatting with another utility. Would you like to continue?",
        "Warning", ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
    if (answer != ui::IDYES) {
      EndFlow();
      return;
    }
    lastLba_ = kLargestLastLba;
  }
  std::string command = tools::FlashToolCommand(version, static_cast<unsigned long>(lastLba_) + 1, tempImage_.Path());
  if (app::VerboseMode()) ui::MessageBox(Handle(), command, "Verbose", ui::MB_ICONEXCLAMATION);
  if (!tools::StartImageToolThread(task_, Handle(), {command})) {
    app::ReportLastError(false, "Start imgforge", "Error");
    EndFlow();
  }
}

void CUSBDlg::OnImageDone(unsigned exitCode) {
  if (exitCode != 0) {
    EndFlow();
    return;
  }
  if (std::optional<std::string> volume = FindVolumeOfDisk(device_.Device().name)) volume_.OpenVolume(*volume);
  lock_.Lock(LockTarget());
  if (volume_.IsOpen() && !volume_.Dismount()) app::ReportLastError(true, "Dismount", "Error");
  CopyParams copy{&device_, tempImage_.Path(), (lastLba_ + 1) * 512, app::VerifyWritesWanted()};
  if (!StartImageCopyThread(task_, Handle(), copy)) {
    app::ReportLastError(false, "Start copy", "Error");
    EndFlow();
  }
}

void CUSBDlg::OnTaskProgress(const ui::TaskProgress& progress) { ShowProgress(progress, res::kUsbIcon); }

void CUSBDlg::OnTaskDone(const ui::TaskDone& done) {
  tempImage_.Delete();
  EndProgress();
  if (done.Succeeded()) {
    ui::MessageBox(Handle(), "The diagnostics were successfully installed on the USB flash drive.", "Success!",
                   ui::MB_ICONINFORMATION);
  } else if (done.code == ui::kNoSystemError) {
    ui::MessageBox(Handle(), done.failure.value_or(""), "Error", ui::MB_ICONEXCLAMATION);
  } else {
    std::string message;
    app::FormatSystemError(message, kTextSize, done.code, done.failure.value_or(""));
    ui::MessageBox(Handle(), message, "Error", ui::MB_ICONEXCLAMATION);
  }
  UpdateDiskProperties(LockTarget());
  lock_.Unlock();
  CloseHandles();
  running_ = false;
  EndDialog(ui::IDOK);
}

void CUSBDlg::DriveChangedBox() {
  ui::MessageBox(Handle(),
                 "The selected USB flash drive has changed or is no longer connected since the list was made. Nothing "
                 "was written to it.",
                 "Error", ui::MB_ICONEXCLAMATION);
}

void CUSBDlg::CloseHandles() {
  if (volume_.IsOpen() && !volume_.Close()) app::ReportLastError(true, "Close of the volume handle", "Error");
  if (device_.IsOpen() && !device_.Close()) app::ReportLastError(true, "Close of the device handle", "Error");
}

void CUSBDlg::EndFlow() {
  lock_.Unlock();
  CloseHandles();
  tempImage_.Delete();
  running_ = false;
  EndDialog(ui::IDOK);
}

}  // namespace devices
