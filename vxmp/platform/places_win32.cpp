#include "platform/places.h"

#include "platform/files.h"
#include "platform/system.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <shlobj.h>

namespace platform {

namespace {

constexpr std::string_view kPrivatePrefix = "diagmedia-";

std::optional<std::wstring> KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::wstring> folder;
  if (SUCCEEDED(result) && path != nullptr) folder = path;
  CoTaskMemFree(path);
  if (!folder) SetLastError(ERROR_PATH_NOT_FOUND);
  return folder;
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

// folder is below (or is) top, compared as Windows compares names.
bool Below(const std::wstring& folder, const std::wstring& top) {
  if (top.empty() || folder.size() < top.size()) return false;
  if (CompareStringOrdinal(folder.c_str(), static_cast<int>(top.size()), top.c_str(), static_cast<int>(top.size()),
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  return folder.size() == top.size() || folder[top.size()] == L'\\' || top.back() == L'\\';
}

// Whether the program may create a file in folder: one made and gone at once.
bool CanCreateIn(const std::wstring& folder) {
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    std::wstring probe = folder + L"\\~vxmp-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(attempt) + L".TMP";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

bool IsInstalledFolder(const std::string& folder) {
  std::wstring full = FullPath(WideText(folder));
  for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
    if (std::optional<std::wstring> programs = KnownFolder(id); programs && Below(full, FullPath(*programs))) {
      return true;
    }
  }
  return GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES && !CanCreateIn(full);
}

std::optional<std::string> OfferFolder(size_t maxChars) {
  std::optional<std::string> folder = GetWorkingDirectory(maxChars);
  if (!folder || !IsInstalledFolder(*folder)) return folder;
  std::optional<std::wstring> documents = KnownFolder(FOLDERID_Documents);
  if (!documents) return std::nullopt;
  std::string path = Utf8Text(*documents);
  if (path.size() > maxChars) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  return path;
}

void HandOver(std::string_view) {}

std::optional<std::string> CreateTempImageFile() {
  if (!IsInstalledFolder(".")) return CreateTempFile(".", "~DP");
  std::wstring temp(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  temp.resize(n);
  // A folder of our making: CreateDirectory makes it new or fails.
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
    std::wstring folder = temp + WideText(kPrivatePrefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(attempt);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return std::nullopt;
    }
    std::optional<std::string> file = CreateTempFile(Utf8Text(folder), "~DP");
    if (!file) {
      DWORD error = GetLastError();
      RemoveDirectoryW(folder.c_str());
      SetLastError(error);
    }
    return file;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return std::nullopt;
}

void DeleteTempImageFile(std::string_view dosPath) {
  DeleteLocalFile(dosPath);
  std::string folder = FolderOf(std::string(dosPath));
  std::string name = folder.substr(folder.find_last_of("\\/") + 1);
  if (name.compare(0, kPrivatePrefix.size(), kPrivatePrefix) == 0 && FullPath(WideText(folder)) != FullPath(L".")) {
    RemoveDirectoryW(WideText(folder).c_str());
  }
}

std::string LogPath(std::string_view name) {
  if (!IsInstalledFolder(".")) return std::string(name);
  std::optional<std::wstring> local = KnownFolder(FOLDERID_LocalAppData);
  if (!local) return {};
  std::wstring folder = *local + L"\\diagmedia";
  CreateDirectoryW(folder.c_str(), nullptr);
  DWORD attributes = GetFileAttributesW(folder.c_str());
  // Ours only when it is a folder reached without a reparse point.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return {};
  }
  return Utf8Text(folder) + "\\" + std::string(name);
}

}  // namespace platform
