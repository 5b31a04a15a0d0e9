/*
 * Runs the dialog that turns a chosen USB flash drive into a copy of a freshly built disk image.
 * OnOK opens and measures the drive, reserves a temporary file and starts the image tool;
 * OnImageDone then locks the volume and starts the raw copy, and OnTaskDone reports the result and
 * releases everything. The drive handle, the last sector address and the temporary path live in
 * members because the steps run in separate callbacks. running_ bars a second start and a cancel
 * in between, and a flow that stops before the copy starts leaves through EndFlow.
 */
#include "devices/usbdlg.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/system.h"
#include "ui/layer.h"

#include <chrono>
#include <thread>

namespace devices {

namespace {

constexpr ui::ControlId kDriveList = 1004;
constexpr ui::ControlId kWarning = 1019;
constexpr uint64_t kSmallest = 3000000;     // bytes; a drive must be larger
constexpr uint64_t kLargest = 17000000000;  // bytes; a drive must be smaller
constexpr auto kSettleTime = std::chrono::milliseconds(250);
constexpr size_t kTextSize = 512;

// Strips blanks, tabs and line feeds from the end only; text made of nothing else becomes empty.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  return text;
}

// The Windows volume information buffers hold 16 characters with the end.
std::string Cut15(const std::string& text) {
  return text.substr(0, 15);
}

// The entry text is left out, so a drive whose label or file system changed still counts as the
// same one.
bool SameDrive(const UsbDrive& a, const UsbDrive& b) {
  return a.device.name == b.device.name && a.device.identity == b.device.identity;
}

}  // namespace

std::string UsbEntryText(const std::optional<std::string>& volume, const std::optional<platform::VolumeInfo>& info,
                         uint64_t capacity, const burn::StorageDescriptor& descriptor) {
  std::string text;
  std::string piece;
  if (volume) {
    // The volume and its bracketed information are separate: a volume whose information could not
    // be read still shows its name.
    text = "(" + *volume + ") ";
    if (info) {
      SAFE_FORMAT(piece, 64, false, "[%s:%s] ", Cut15(info->fileSystem).c_str(), Cut15(info->label).c_str());
      text += piece;
    }
  }
  // Adding half a megabyte before the division rounds to nearest: 8,004,304,896 bytes gives 8004,
  // and 3,999,999,999 gives 4000.
  SAFE_FORMAT(piece, 64, false, "%dMB - ", static_cast<int>((capacity + 500000) / 1000000));
  text += piece;
  SAFE_FORMAT(piece, 64, false, "%.8s", descriptor.vendorId.c_str());
  // The whole text is trimmed, not just the new piece, so a blank vendor also takes the space
  // after the dash with it; the next piece brings its own leading space.
  text = TrimRight(text + piece);
  SAFE_FORMAT(piece, 64, false, " %.16s", descriptor.productId.c_str());
  text = TrimRight(text + piece);
  SAFE_FORMAT(piece, 64, false, " %.8s", descriptor.productRevision.c_str());
  return TrimRight(text + piece);
}

// Each disk passes the cheap tests first and is opened only then; a disk that fails any test is
// skipped silently. The handle is local to the loop body, so it is closed before the next disk is
// looked at.
std::vector<UsbDrive> ListUsbDrives() {
  std::vector<UsbDrive> drives;
  for (const platform::BlockDevice& disk : platform::ListWholeDisks()) {
    // The bus is sysfs's to tell: the system's own disks are not even opened.
    if (!disk.usb || platform::DiskHeldBySystem(disk.name)) continue;
    platform::DeviceHandle handle;
    // Shared opening lets a drive with a mounted file system be listed too.
    if (!handle.Open(disk, platform::DeviceHandle::Sharing::kReadWrite)) continue;
    burn::StorageDescriptor descriptor;
    if (!burn::QueryStorageDescriptor(descriptor, handle) || descriptor.busType != burn::kBusTypeUsb ||
        descriptor.deviceType != 0 || !descriptor.removableMedia) {
      continue;
    }
    burn::WaitUnitReady(handle);
    uint64_t capacity = burn::ReadCapacity(handle);
    // A capacity of 0, which ReadCapacity gives on failure, falls below the lower limit, so an
    // unreadable drive drops out here.
    if (capacity <= kSmallest || capacity >= kLargest) continue;
    std::optional<std::string> volume = FindVolumeOfDisk(disk.name);
    std::optional<platform::VolumeInfo> info;
    if (volume) {
      info = platform::ReadVolumeInfo(*volume);
      if (!info) app::ReportLastError(true, "GetVolumeInfo", "Error");
      // Only now is the name replaced by the one for display, since ReadVolumeInfo above needs the
      // name FindVolumeOfDisk gave.
      volume = platform::VolumeShownName(*volume);
    }
    // The entry kept is the one Open read afresh, and OnOK later checks the drive against its
    // identity.
    drives.push_back({handle.Device(), UsbEntryText(volume, info, capacity, descriptor)});
  }
  return drives;
}

CUSBDlg::CUSBDlg()
    : CopyFlowDlg(105), drives_(*this, kDriveList, [](const UsbDrive& d) { return d.text; }, SameDrive) {
  OnMessage(ui::WM_DEVICECHANGE, [this](uintptr_t event, intptr_t) {
    if (event == ui::DBT_DEVICEARRIVAL || event == ui::DBT_DEVICEREMOVECOMPLETE) {
      ui::WaitCursor wait;
      // The wait runs inside the message handler, so the dialog stands still for this quarter of a
      // second.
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
  Attach(kWarning, warning_);
  warning_.SetFontStyle("", 13, ui::Rgb(255, 0, 0), widgets::kFontBold | widgets::kAlignCentre);
  RefreshList();
  if (Item(kDriveList).Count() == 0) {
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

// Every failure after running_ is set must go through EndFlow, which closes the handles, deletes
// the temporary file and ends the dialog. It is passed false here because no volume has been
// locked yet.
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
    EndFlow(false);
    return;
  }
  // Besides the capacity test this fills lastLba_, from which both the image size and the copy's
  // limit are derived.
  if (burn::ReadCapacity(device_.Scsi(), &lastLba_) == 0) {
    ui::MessageBox(Handle(), "Failed to get the size of the USB flash drive.", "Error", ui::MB_ICONEXCLAMATION);
    EndFlow(false);
    return;
  }
  std::string version = tools::ImageToolVersion();
  std::optional<std::string> temp = platform::CreateTempImageFile();
  if (!temp) {
    app::ReportLastError(false, "Create temporary filename", "Error");
    EndFlow(false);
    return;
  }
  // Stored at once so that EndFlow finds and deletes the file on any later exit.
  tempImagePath_ = *temp;
  if (lastLba_ > kLargestLastLba) {
    int answer = ui::MessageBox(
        Handle(),
        "The selected flash drive is too large for a single FAT 16 partition. Only a portion of the drive will be "
        "usable after it is formatted by this utility. The full capacity of the drive can be restored later by "
        "reformatting with another utility. Would you like to continue?",
        "Warning", ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
    if (answer != ui::IDYES) {
      EndFlow(false);
      return;
    }
    // The reduced value stays in the member, so the image and the copy's capacity test both keep
    // to the smaller size.
    lastLba_ = kLargestLastLba;
  }
  // The address of the last sector plus one is the sector count: the limit 0x3EFFFF gives
  // 4,128,768 sectors.
  commandLine_ = tools::FlashToolCommand(version, static_cast<unsigned long>(lastLba_) + 1, tempImagePath_);
  if (app::VerboseMode()) ui::MessageBox(Handle(), commandLine_, "Verbose", ui::MB_ICONEXCLAMATION);
  // The block points at commandLine_, a member, so the text outlives this method while the tool
  // runs.
  runnerParams_ = std::make_unique<tools::ImageToolParams>(tools::ImageToolParams{Handle(), &commandLine_});
  if (!tools::StartImageToolThread(runnerParams_.get())) {
    app::ReportLastError(false, "Start imgforge", "Error");
    runnerParams_.reset();
    EndFlow(false);
  }
}

void CUSBDlg::OnImageDone(unsigned exitCode) {
  runnerParams_.reset();
  if (exitCode != 0) {
    EndFlow(true);
    return;
  }
  // The volume is opened before locking because LockTarget picks it only once it is open; without
  // a volume the drive's own handle is used.
  if (std::optional<std::string> volume = FindVolumeOfDisk(device_.Device().name)) volume_.OpenVolume(*volume);
  SetVolumeLock(LockTarget(), true);
  if (volume_.IsOpen() && !volume_.Dismount()) app::ReportLastError(true, "Dismount", "Error");
  copyParams_ = std::make_unique<CopyParams>();
  copyParams_->window = Handle();
  copyParams_->device = &device_;
  copyParams_->imagePath = &tempImagePath_;
  // At the largest last address this is 4,128,768 * 512 = 2,113,929,216 bytes, which still fits in
  // 32 bits.
  copyParams_->capacity = (lastLba_ + 1) * 512;
  copyParams_->verify = app::VerifyWritesWanted();
  if (!StartImageCopyThread(copyParams_.get())) {
    app::ReportLastError(false, "Start copy", "Error");
    // The lock has been requested by now, so this exit also unlocks.
    EndFlow(true);
  }
}

void CUSBDlg::OnTaskProgress(unsigned percent, const char* status) {
  ShowProgress(percent, status, widgets::kIconUsbTarget);
}

// Both outcomes end the same way: the temporary image goes, the result is shown, and the drive is
// released before the dialog closes with IDOK, even after a failed copy.
void CUSBDlg::OnTaskDone(unsigned code, const char* text) {
  platform::DeleteTempImageFile(tempImagePath_);
  tempImagePath_.clear();
  EndProgress();
  std::string failure = text != nullptr ? text : "";  // it may live in the copy block
  copyParams_.reset();
  // Success needs both a zero code and no text; a zero code that comes with a text is reported as
  // a failure.
  if (code == 0 && text == nullptr) {
    ui::MessageBox(Handle(), "The diagnostics were successfully installed on the USB flash drive.", "Success!",
                   ui::MB_ICONINFORMATION);
  } else if (code == kNoSystemError) {
    ui::MessageBox(Handle(), failure, "Error", ui::MB_ICONEXCLAMATION);
  } else {
    std::string message;
    app::FormatSystemError(message, kTextSize, code, failure);
    ui::MessageBox(Handle(), message, "Error", ui::MB_ICONEXCLAMATION);
  }
  // The re-read and the unlock need an open handle, so both come before CloseHandles.
  UpdateDiskProperties(LockTarget());
  SetVolumeLock(LockTarget(), false);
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

// The two closes are independent: a failed close of the volume is reported and the drive is still
// closed.
void CUSBDlg::CloseHandles() {
  if (volume_.IsOpen() && !volume_.Close()) app::ReportLastError(true, "Close of the volume handle", "Error");
  if (device_.IsOpen() && !device_.Close()) app::ReportLastError(true, "Close of the device handle", "Error");
}

void CUSBDlg::EndFlow(bool unlock) {
  if (unlock) SetVolumeLock(LockTarget(), false);
  CloseHandles();
  copyParams_.reset();
  // The path is empty when the flow stopped before a temporary file was made.
  if (!tempImagePath_.empty()) {
    platform::DeleteTempImageFile(tempImagePath_);
    tempImagePath_.clear();
  }
  running_ = false;
  EndDialog(ui::IDOK);
}

}  // namespace devices
