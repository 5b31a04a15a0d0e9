#include "platform/mounts.h"

#include "platform/drive_queries.h"
#include "platform/system.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

using win32::TheApi;

// The volume root of a path ("C:\"), a subst drive followed to the folder
// it stands for.
std::optional<std::wstring> VolumeRootOf(std::wstring path) {
  for (int depth = 0; depth < 4; ++depth) {
    std::wstring root(MAX_PATH + 1, L'\0');
    if (!TheApi().GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return std::nullopt;
    root.resize(wcslen(root.c_str()));
    if (root.size() != 3 || root[1] != L':') return root;
    // "\??\C:\folder" for a subst drive; "\Device\HarddiskVolume3" for a volume.
    std::wstring target(MAX_PATH + 1, L'\0');
    wchar_t drive[] = {root[0], L':', L'\0'};
    if (TheApi().QueryDosDeviceW(drive, target.data(), static_cast<DWORD>(target.size())) == 0) return root;
    target.resize(wcslen(target.c_str()));
    if (target.rfind(L"\\??\\", 0) != 0) return root;
    path = target.substr(4);
  }
  return std::nullopt;
}

// What the system holds: the disks and drive letters of the Windows folder
// and of the working directory.
struct Held {
  std::vector<DWORD> disks;
  std::vector<wchar_t> letters;
};

// Adds the volume under path; false when its disks cannot be told (a share
// or a CD is on no disk of ours, and adds nothing).
bool AddVolumeOf(const std::wstring& path, Held& held) {
  std::optional<std::wstring> root = VolumeRootOf(path);
  if (!root) return false;
  if (root->size() != 3) return true;  // a share, or a volume mounted in a folder of another
  held.letters.push_back((*root)[0]);
  UINT type = TheApi().GetDriveTypeW(root->c_str());
  if (type == DRIVE_REMOTE || type == DRIVE_CDROM || type == DRIVE_RAMDISK) return true;
  std::optional<std::vector<DWORD>> disks = win32::VolumeDisks(win32::LetterPath(static_cast<char>((*root)[0])));
  if (!disks) return false;
  held.disks.insert(held.disks.end(), disks->begin(), disks->end());
  return true;
}

// Nothing when the disks of the Windows folder or of the working directory
// cannot be told.
std::optional<Held> SystemHeld() {
  Held held;
  std::wstring windows(MAX_PATH + 1, L'\0');
  UINT n = TheApi().GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  windows.resize(n);
  if (!AddVolumeOf(windows, held) || held.disks.empty()) return std::nullopt;
  std::wstring here(32768, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data());
  if (length == 0 || length >= here.size() || !AddVolumeOf(here.substr(0, length), held)) return std::nullopt;
  return held;
}

// The working directory as a Linux tree's tables write paths: the wine
// drive letter of the root ("Z:") left out, "/" between the folders.
std::string TreeFormOfWorkingDirectory() {
  std::string here = GetWorkingDirectory(32767).value_or("/");
  if (here.size() >= 2 && here[1] == ':') here.erase(0, 2);
  std::replace(here.begin(), here.end(), '\\', '/');
  return here.empty() ? "/" : here;
}

std::optional<DWORD> PhysicalNumber(const std::string& disk) {
  constexpr std::string_view kPrefix = "PhysicalDrive";
  if (disk.compare(0, kPrefix.size(), kPrefix) != 0 || disk.size() == kPrefix.size()) return std::nullopt;
  std::string digits = disk.substr(kPrefix.size());
  if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<DWORD>(std::atoi(digits.c_str()));
}

}  // namespace

bool DiskHeldBySystem(const std::string& disk) {
  if (IsSubstituteRoot()) return SysfsDiskHeld(disk, TreeFormOfWorkingDirectory());
  std::optional<Held> held = SystemHeld();
  if (!held) return true;  // not known: nothing may be offered
  if (disk.size() == 2 && disk[1] == ':') {
    return std::find(held->letters.begin(), held->letters.end(), static_cast<wchar_t>(disk[0])) != held->letters.end();
  }
  std::optional<DWORD> number = PhysicalNumber(disk);
  return !number || std::find(held->disks.begin(), held->disks.end(), *number) != held->disks.end();
}

std::optional<std::string> FindRemovableVolume(const std::string& disk) {
  if (IsSubstituteRoot()) return std::nullopt;
  std::optional<DWORD> number = PhysicalNumber(disk);
  if (!number) return std::nullopt;
  for (char letter : win32::LettersOfType(DRIVE_REMOVABLE)) {
    std::string path = win32::LetterPath(letter);
    win32::ApiHandle volume = win32::OpenDrive(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::optional<win32::DriveNumber> found = volume.Valid() ? win32::QueryDriveNumber(volume.Get()) : std::nullopt;
    if (found && found->type == FILE_DEVICE_DISK && found->number == *number) return path;
  }
  return std::nullopt;
}

std::string VolumeShownName(const std::string& volume) {
  return volume.size() >= 2 && volume.back() == ':' ? volume.substr(volume.size() - 2) : volume;
}

std::optional<VolumeInfo> ReadVolumeInfo(const std::string& path) {
  std::wstring root = WideText(path + "\\");
  std::array<wchar_t, 16> label{}, fileSystem{};
  if (!TheApi().GetVolumeInformationW(root.c_str(), label.data(), static_cast<DWORD>(label.size()), nullptr, nullptr,
                                      nullptr, fileSystem.data(), static_cast<DWORD>(fileSystem.size()))) {
    return std::nullopt;
  }
  return VolumeInfo{Utf8Text(fileSystem.data()), Utf8Text(label.data())};
}

}  // namespace platform
