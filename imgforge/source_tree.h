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
  platform::FileId id;  // files: the file that was read
  int64_t mtime = 0;  // seconds since 1970
  std::vector<SourceNode> children;  // directories: ordered by shortName
  // A file imgforge brings itself (the EFI application): written from these
  // bytes, read from no host folder.
  std::shared_ptr<const std::vector<uint8_t>> contents;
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

// The host path of a node: its chain of nodes from the item down, as
// "\DIAGS\TESTS\CPU.TST".
std::string ShownPath(const std::vector<const SourceNode*>& chain);

// Opens the files of a tree, each with one open in its folder: the folders
// on the way to the last file stay open, so that files taken in tree order
// open each folder once. No link is followed, and a file must still be the
// one that was read.
class SourceOpener {
 public:
  // chain: the nodes from item.node down to the file. ERROR_OPENING_INSERTED_FILE
  // when the file or a folder on its way is gone, a link or of another kind,
  // or the file is another file now; INSERTED_FILE_SIZE_CHANGED when its size
  // is no longer what was read.
  Failure Open(const SourceItem& item, const std::vector<const SourceNode*>& chain, platform::SourceFile* file);

 private:
  struct OpenFolder {
    const SourceNode* node;
    platform::Folder folder;
  };
  const SourceItem* item_ = nullptr;
  std::vector<OpenFolder> folders_;  // from item_->node down
};

}  // namespace imgforge
