#include "tools/process_runner.h"

#include "app/common.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "platform/system.h"
#include "ui/layer.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace tools {

namespace {

// The tool's exit codes 0 .. 79; an empty text takes the fallback.
constexpr std::array<std::string_view, 80> kImageToolErrors = {
    "",
    "Error allocating memory.",
    "Error creating the image file.",
    "Error opening the image file.",
    "Error opening the MBR file.",
    "Error reading the MBR file.",
    "Invalid MBR file size.",
    "Invalid MBR signature.",
    "Error writing the MBR to the image.",
    "Error opening the boot sector file.",
    "Error reading the boot sector file.",
    "Invalid boot sector size.",
    "Invalid boot sector signature.",
    "Error writing the boot sector to the image.",
    "Seek error.",
    "Cannot find the root directory specified or no files exist in the directory.",
    "The size of the root directory specified is too small for the number of files.",
    "Error restoring the working drive.",
    "Error restoring the working directory.",
    "The number of FAT sectors needed exceeds the amount specified.",
    "Image is too small to hold the files specified.",
    "Image too large for the FAT type selected.",
    "Error changing directories.",
    "No acceptable geometry for the image. Likely the image is too large.",
    "Error reading the FAT.",
    "Error writing the FAT.",
    "Error writing the FAT mirror.",
    "Error writing a directory entry.",
    "Error opening a file to insert into the image.",
    "The size of the file to insert does not match the file size in the directory.",
    "Error reading a file to insert into the image.",
    "Error writing a file to the image.",
    "8.3 filename was too long.",
    "An ordered file was not found in the root directory.",
    "CHS total size does not match the image size specified.",
    "Invalid name for a directory entry (cannot begin with a space).",
    "",  // 36: no text of its own
    "",  // 37: no text of its own
    "Error finding a file.",
    "Error converting a file time to a DOS date/time.",
    "Error converting the current time to a file time.",
    "Error zeroing space for the file.",
    "Error processing the command line parameters.",
    "The volume type is FAT32 which is not supported.",
    "fDetermineDirSize failed to get the file count.",
    "FindNextFile failed.",
    "The offset to copy into the image cannot be zero.",
    "Error closing the master boot record file.",
    "Error closing the boot sector file.",
    "Error closing a file being inserted in the image.",
    "Error closing the image file.",
    "The filename is too long for 8.3 format.",
    "Attempting to allocate more clusters than can be written to the FAT in one command.",
    "Error retrieving the current directory on the root drive.",
    "The path name was too long.",
    "The length of the Root path is unknown.",
    "Error retrieving the current working directory.",
    "The combined filename and path exceeds the maximum length allowed.",
    "Invalid disk type specified.",
    "Help was displayed.",
    "Write boot volume descriptor failed.",
    "Write primary volume descriptor failed.",
    "Write set terminator descriptor failed.",
    "Write path table failed.",
    "Write of the boot catalog failed.",
    "Write of the ISO root directory failed.",
    "Write of the ISO readme file failed.",
    "Error retrieving status information for the ISO readme file.",
    "The ISO readme name cannot be empty.",
    "Error opening the ISO readme file.",
    "The ISO readme file exceeds the maximum length allowed.",
    "Error reading the ISO readme file.",
    "Error retrieving status information for the image file.",
    "The image size is not an integral of the CD-ROM sector size.",
    "Invalid boot media type for an ISO image.",
    "Attempting to write an MBR on a diskette image.",
    "Invalid FAT type specified. Must be FAT12 or FAT16.",
    "Invalid sectors per cluster value specified. Must be 2, 4, 8, 16, 32 or 64.",
    "Calculated FAT size too small.",
    "Total sectors must be specified to use the extended partition (LBA) option.",
};

constexpr size_t kVersionBuffer = 20;
// Where cmd.exe would live; its length counts in the interpreter's line.
constexpr std::string_view kSystemDirectory = "C:\\WINDOWS\\system32";
constexpr size_t kInterpreterLine = 260;

// Runs task on the UI thread, after everything posted before it.
void OnUiThread(std::function<void()> task) {
  // The call returns without waiting for the task, so a caller cannot count on its effect yet.
  // With no backend the task is dropped.
  if (ui::Backend* backend = ui::CurrentBackend()) backend->Post(std::move(task));
}

// The main window is looked up inside the task, so one that has gone by the time the task runs is
// skipped.
void BringMainWindowToFront() {
  OnUiThread([] {
    if (ui::Dialog* main = ui::FindDialog(ui::MainWindow())) main->BringToForeground();
  });
}

// The "Building the image..." window lives on the UI thread: the worker asks
// for it there and, when the tool has ended, for its end.
using BuildWindowSlot = std::shared_ptr<std::unique_ptr<cBuildImg>>;

// The slot is returned at once and may still be empty. Worker and tasks each hold a share of it,
// so it outlives whichever ends first, and its content is touched on the UI thread alone, which is
// why it needs no lock.
BuildWindowSlot OpenBuildWindow() {
  auto slot = std::make_shared<std::unique_ptr<cBuildImg>>();
  OnUiThread([slot] {
    auto window = std::make_unique<cBuildImg>();
    if (!window->Create()) return;  // the run goes on without it
    window->ShowWindow(true);
    *slot = std::move(window);
  });
  return slot;
}

// Must be posted after the opening task: even if the tool ends at once, the window is created
// first and then found here, not left open.
void CloseBuildWindow(BuildWindowSlot slot) {
  OnUiThread([slot] {
    // Empty when Create failed.
    if (!*slot) return;
    if (ui::Dialog* main = ui::FindDialog(ui::MainWindow())) main->BringToForeground();
    (*slot)->DestroyWindow();
    // Frees the dialog object here on the UI thread; otherwise the last holder of the slot,
    // possibly the worker, would do it.
    slot->reset();
  });
}

}  // namespace

// Code 3 gives "Error opening the image file."; 36 has an empty entry and 80 lies past the table,
// so both get the numbered text. kNotStarted is tested first because it would otherwise end up
// there too.
std::string ImageToolErrorText(unsigned exitCode) {
  if (exitCode == 0) return {};
  if (exitCode == kNotStarted) return "Imgforge failed to start.";
  if (exitCode < kImageToolErrors.size() && !kImageToolErrors[exitCode].empty()) {
    return std::string(kImageToolErrors[exitCode]);
  }
  std::string text;
  // The largest unsigned value has 10 digits and makes a text of 52 characters, so 64 is enough.
  SAFE_FORMAT(text, 64, false, "Unknown error creating the media image. (%u)", exitCode);
  return text;
}

std::string ImageToolReason(const std::string& errorOutput) {
  constexpr std::string_view kPrefix = "imgforge: ";
  std::string line = errorOutput;
  // A Windows tool's lines end in CR LF (its text mode).
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line.erase(0, line.rfind('\n') + 1);
  if (line.compare(0, kPrefix.size(), kPrefix) == 0) line.erase(0, kPrefix.size());
  return line;
}

void ShowImageToolError(unsigned exitCode, const std::string& reason) {
  if (exitCode == 0) return;
  std::string text = ImageToolErrorText(exitCode);
  if (!reason.empty()) text += "\n" + reason;
  ui::MessageBox(ui::MainWindow(), text, "Image Creation Error", ui::MB_ICONEXCLAMATION);
}

unsigned ImageToolThread(const ImageToolParams* params) {
  unsigned exitCode = kNotStarted;
  std::string reason;
  platform::StartInfo info;
  info.application = ".\\imgforge.exe";
  info.commandLine = *params->commandLine;
  info.keepErrors = true;
  if (std::optional<platform::Process> tool = platform::Process::Start(info)) {
    BringMainWindowToFront();
    BuildWindowSlot window = OpenBuildWindow();
    if (std::optional<unsigned> code = tool->Wait()) {
      exitCode = *code;
      reason = ImageToolReason(tool->ErrorOutput());
    } else {
      app::ReportLastError(true, "GetExitCodeProcess", "Error");
    }
    CloseBuildWindow(window);
  } else {
    unsigned error = platform::GetLastSystemError();
    if (std::optional<std::string> text = platform::SystemErrorText(error); text && error != 0) {
      reason = platform::MapProgramPath(info.application) + ": " + *text;
    }
  }
  ShowImageToolError(exitCode, reason);
  ui::PostMessage(params->window, app::WM_IMAGE_DONE, exitCode, 0);
  return exitCode;
}

bool StartImageToolThread(const ImageToolParams* params) {
  try {
    // Nobody joins the thread, and its return value is dropped: WM_IMAGE_DONE is how the end
    // becomes known. When the thread cannot start, that message never comes.
    std::thread([params] { ImageToolThread(params); }).detach();
    return true;
  } catch (const std::system_error& e) {
    platform::SetLastSystemError(static_cast<unsigned>(e.code().value()));
    return false;
  }
}

std::string ImageToolVersion() {
  std::string version;
  // A missing value and an empty one are treated alike, so the tool is never given an empty -v.
  if (!app::GetConfigValue("Version.txt", std::nullopt, "OEM Ver", true, &version, kVersionBuffer) ||
      version.empty()) {
    version = "Unknown";
  }
  return version;
}

// Version "12.34.567-beta" becomes -v"12.34.567-b" but stays whole in -N. The path is quoted, so
// it may contain blanks, and it is not cut: a long one can overflow the line.
std::string CdToolCommand(const std::string& version, const std::string& imagePath) {
  std::string line;
  SAFE_FORMAT(line, kToolCommandSize, true, "imgforge.exe media.cfg CD -v\"%.11s\" -N\"%.32s\" -i\"%s\"",
              version.c_str(), version.c_str(), imagePath.c_str());
  return line;
}

std::string HddToolCommand(const std::string& version, const std::string& imagePath) {
  std::string line;
  SAFE_FORMAT(line, kToolCommandSize, true, "imgforge.exe media.cfg HDD -v\"%.11s\" -i\"%s\"", version.c_str(),
              imagePath.c_str());
  return line;
}

std::string DisketteToolCommand(const std::string& version, const std::string& imagePath) {
  std::string line;
  SAFE_FORMAT(line, kToolCommandSize, true, "imgforge.exe media.cfg DISKETTE -v\"%.11s\" -i\"%s\"", version.c_str(),
              imagePath.c_str());
  return line;
}

std::string DisketteSetToolCommand(unsigned number, const std::string& version, const std::string& imagePath) {
  std::string section;
  // Ten bytes hold "Disk", up to five digits and the terminator. Number 3 selects the section
  // "Disk3".
  SAFE_FORMAT(section, 10, true, "Disk%u", number);
  std::string line;
  SAFE_FORMAT(line, kToolCommandSize, true, "imgforge.exe media.cfg \"%s\" -v\"%.11s\" -i\"%s\"", section.c_str(),
              version.c_str(), imagePath.c_str());
  return line;
}

// The size goes in as a plain decimal count: a 1 GiB drive gives -t2097152.
std::string FlashToolCommand(const std::string& version, unsigned long sectors, const std::string& imagePath) {
  std::string line;
  SAFE_FORMAT(line, kToolCommandSize, true, "imgforge.exe media.cfg FLASH -v\"%.11s\" -t%lu -i\"%s\"",
              version.c_str(), sectors, imagePath.c_str());
  return line;
}

unsigned RunCommand(std::string_view commandLine, unsigned* exitCode) {
  if (exitCode != nullptr) *exitCode = 0;
  // A string_view need not end in a terminator, which c_str() below requires.
  std::string command(commandLine);
  std::string line;  // what cmd.exe would be started with: only its length matters here
  // Formatted before the command runs, so one that is too long has no effect at all. The fixed
  // parts take 35 characters: 19 for the directory, 8 for "\cmd.exe" and 8 for quotes, blanks and
  // /C. A 100-character command thus counts as 135.
  SAFE_FORMAT(line, kInterpreterLine, true, "\"%.*s\\cmd.exe\" /C \"%s\"", static_cast<int>(kSystemDirectory.size()),
              kSystemDirectory.data(), command.c_str());
  int code = platform::RunInterpreter(command);
  // A negative code wraps: -1 arrives as 0xFFFFFFFF. A failed command shows up here and not in the
  // return value, so callers that care must pass exitCode.
  if (exitCode != nullptr) *exitCode = static_cast<unsigned>(code);
  return 0;
}

}  // namespace tools
