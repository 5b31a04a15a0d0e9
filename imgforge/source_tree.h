// The files that go onto a medium: the package folders and files that the
// Source key names, each landing at the medium's root under its own name, with
// everything below them. The tree is read once, without following a symbolic
// link anywhere below the package folder; links, devices and FIFOs in it are
// refused, as are names that are no 8.3 names.
#pragma once

#include "exit_codes.h"
#include "platform/image_io.h"
#include "short_names.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imgforge {

// DOS's limit for a folder path on a drive ("\DIAGS\TESTS"): deeper folders
// exist on the medium but no DOS program reaches them.
constexpr size_t kMaxFolderPath = 64;

struct SourceNode {
  std::string hostName;  // as in the package folder
  ShortName shortName{};
  bool isDirectory = false;
  uint64_t size = 0;  // files: bytes when the tree was read
  int64_t mtime = 0;  // seconds since 1970
  std::vector<SourceNode> children;  // directories: ordered by shortName
};

// One name of the Source key: the node and the folder that holds it.
struct SourceItem {
  std::shared_ptr<const platform::Folder> parent;
  SourceNode node;
};

struct SourceTree {
  std::vector<SourceItem> items;  // the medium's root, ordered by shortName
  uint64_t fileCount = 0;
  uint64_t folderCount = 0;
};

// Resolves a DOS path below package ("DIAGS\TESTS"), one component at a time,
// each matched without regard to case when it does not exist as written and
// none a link: the folder holding the last component, and that component's
// name as it is on disk. ROOT_DIRECTORY_NOT_FOUND when a component is missing,
// or (but the last, which the caller checks) is a link or no folder.
Failure ResolvePackagePath(const platform::Folder& package, const std::string& dosPath,
                           std::shared_ptr<const platform::Folder>* parent, std::string* name);

// Reads the items named by sources (the Source key: package paths separated
// by ";") from the package folder. Failures: ROOT_DIRECTORY_NOT_FOUND (a
// missing item, or no file anywhere in the tree), NAME_NOT_8_3 (also two names
// of one folder that are the same 8.3 name), PATH_TOO_LONG, ERROR_OPENING_INSERTED_FILE
// (a link, a device or FIFO), ERROR_FINDING_FILE (a folder that cannot be read).
Failure ReadSourceTree(const platform::Folder& package, const std::string& sources, SourceTree* tree);

// Opens a file of the tree: path holds the host names from the item down to
// the file. ERROR_OPENING_INSERTED_FILE when it is gone or no longer a regular
// file, INSERTED_FILE_SIZE_CHANGED when its size is no longer node.size.
Failure OpenSourceFile(const SourceItem& item, const std::vector<std::string>& path, const SourceNode& node,
                       platform::SourceFile* file);

}  // namespace imgforge
