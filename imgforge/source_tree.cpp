/*
 * Reads the package's Source list into a tree of nodes that describe files and folders without
 * holding file contents. ReadSourceTree splits the list, resolves each path without regard to case
 * and lets TreeReader descend into it. Each item keeps its parent folder open, so OpenSourceFile
 * can later reach the files from that same folder. Siblings are sorted by 8.3 name, which gives
 * the same order on every run and puts duplicates side by side. The first failure ends the reading
 * and may leave the tree partly filled.
 */
#include "source_tree.h"

#include <algorithm>
#include <strings.h>

namespace imgforge {

namespace {

std::vector<std::string> SplitDosPath(const std::string& dosPath) {
  std::vector<std::string> parts;
  std::string part;
  // The added backslash flushes the last part. "\DIAGS\.\TESTS" gives DIAGS and TESTS, as empty
  // parts and "." are dropped. A ".." is kept, but List leaves that entry out, so it matches
  // nothing.
  for (char c : dosPath + "\\") {
    if (c != '\\' && c != '/') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The entry of folder named name: as written, else the one entry that matches
// without regard to case.
std::optional<platform::FolderEntry> FindEntry(const std::vector<platform::FolderEntry>& entries,
                                               const std::string& name) {
  const platform::FolderEntry* match = nullptr;
  int count = 0;
  for (const platform::FolderEntry& e : entries) {
    // An exact match wins at once, even after entries that differ in case.
    if (e.name == name) return e;
    if (strcasecmp(e.name.c_str(), name.c_str()) == 0) {
      match = &e;
      ++count;
    }
  }
  // With "Diags" and "DIAGS" both present, "diags" counts two matches and is refused as ambiguous,
  // while "DIAGS" is found exactly.
  if (count != 1) return std::nullopt;
  return *match;
}

std::string Describe(const std::string& folderPath, const std::string& name) {
  return folderPath.empty() ? name : folderPath + "\\" + name;
}

// Fills nodes depth first: Read handles one entry and calls ReadChildren for a folder, which calls
// Read for each child. File and folder counts add up in the shared tree across all Source items.
class TreeReader {
 public:
  explicit TreeReader(SourceTree* tree) : tree_(tree) {}

  // Fills node (already named and typed) from what it is on disk; mediumPath
  // is its path on the medium ("\DIAGS\TESTS").
  Failure Read(const platform::Folder& parent, const platform::FolderEntry& entry, const std::string& mediumPath,
               SourceNode* node) {
    node->hostName = entry.name;
    node->mtime = entry.mtime;
    if (entry.type == platform::EntryType::Regular) {
      node->size = entry.size;
      ++tree_->fileCount;
      return {};
    }
    if (entry.type != platform::EntryType::Directory) return Refuse(entry, mediumPath);
    node->isDirectory = true;
    ++tree_->folderCount;
    // This also bounds the recursion, since each level adds a backslash and at least one character
    // to mediumPath.
    if (mediumPath.size() > kMaxFolderPath) {
      return Fail(PATH_TOO_LONG, "the folder " + mediumPath + " lies deeper than the " +
                                     std::to_string(kMaxFolderPath) + " characters of a DOS path");
    }
    int error = 0;
    // The child is opened from its parent's descriptor without following links, so a folder
    // replaced by a link after the listing is refused here.
    std::optional<platform::Folder> folder = parent.OpenChild(entry.name, &error);
    std::optional<std::vector<platform::FolderEntry>> entries;
    if (folder) entries = folder->List(&error);
    if (!entries) return Fail(ERROR_FINDING_FILE, "cannot read the folder " + mediumPath + ": " + platform::ErrorText(error));
    return ReadChildren(*folder, *entries, mediumPath, &node->children);
  }

  Failure ReadChildren(const platform::Folder& folder, const std::vector<platform::FolderEntry>& entries,
                       const std::string& mediumPath, std::vector<SourceNode>* children) {
    for (const platform::FolderEntry& e : entries) {
      SourceNode child;
      // The name is settled before Read, which needs it to build the child's medium path.
      if (Failure f = Name(e.name, mediumPath, &child.shortName)) return f;
      if (Failure f = Read(folder, e, mediumPath + "\\" + DisplayName(child.shortName), &child)) return f;
      children->push_back(std::move(child));
    }
    return SortUnique(children, mediumPath);
  }

  static Failure Name(const std::string& hostName, const std::string& mediumPath, ShortName* out) {
    std::optional<ShortName> name = MakeShortName(hostName);
    if (!name) return Fail(NAME_NOT_8_3, "\"" + Describe(mediumPath, hostName) + "\" is no 8.3 name");
    *out = *name;
    return {};
  }

  // Names that differ on the host can collide here: "readme.txt" and "README.TXT" both become
  // README.TXT. After sorting, equal names are neighbours, so comparing each node with the one
  // before it is enough.
  static Failure SortUnique(std::vector<SourceNode>* nodes, const std::string& mediumPath) {
    std::sort(nodes->begin(), nodes->end(),
              [](const SourceNode& a, const SourceNode& b) { return a.shortName < b.shortName; });
    for (size_t i = 1; i < nodes->size(); ++i) {
      if ((*nodes)[i].shortName == (*nodes)[i - 1].shortName) {
        return Fail(NAME_NOT_8_3, "\"" + Describe(mediumPath, (*nodes)[i - 1].hostName) + "\" and \"" +
                                      (*nodes)[i].hostName + "\" are the same 8.3 name");
      }
    }
    return {};
  }

 private:
  // Refusing the entry fails the whole image instead of leaving it out silently.
  static Failure Refuse(const platform::FolderEntry& entry, const std::string& mediumPath) {
    std::string what = entry.type == platform::EntryType::Link ? "a symbolic link (links are not followed)"
                                                               : "neither a file nor a folder";
    return Fail(ERROR_OPENING_INSERTED_FILE, mediumPath + " is " + what);
  }

  SourceTree* tree_;
};

}  // namespace

// Walks the path one part at a time and stops before opening the last one. The caller gets the
// open folder that holds it and the name as spelled on disk, which later opens need on a
// case-sensitive file system.
Failure ResolvePackagePath(const platform::Folder& package, const std::string& dosPath,
                           std::shared_ptr<const platform::Folder>* parent, std::string* name) {
  std::vector<std::string> parts = SplitDosPath(dosPath);
  if (parts.empty()) return Fail(ROOT_DIRECTORY_NOT_FOUND, "\"" + dosPath + "\" names nothing in the package");
  int error = 0;
  std::optional<platform::Folder> folder = package.OpenChild(".", &error);  // a handle of its own
  for (size_t i = 0; folder && i < parts.size(); ++i) {
    std::optional<std::vector<platform::FolderEntry>> entries = folder->List(&error);
    std::optional<platform::FolderEntry> entry;
    if (entries) entry = FindEntry(*entries, parts[i]);
    if (!entry) return Fail(ROOT_DIRECTORY_NOT_FOUND, "the package has no " + dosPath);
    if (i + 1 == parts.size()) {
      *name = entry->name;
      *parent = std::make_shared<const platform::Folder>(std::move(*folder));
      return {};
    }
    if (entry->type != platform::EntryType::Directory) {
      return Fail(ROOT_DIRECTORY_NOT_FOUND, "\"" + dosPath + "\": " + entry->name + " is no folder (or a link)");
    }
    // The new folder is opened before the assignment closes the old one. If that fails, folder is
    // empty, the loop ends and the error is reported below.
    folder = folder->OpenChild(entry->name, &error);
  }
  return Fail(ROOT_DIRECTORY_NOT_FOUND, "cannot open " + dosPath + ": " + platform::ErrorText(error));
}

Failure ReadSourceTree(const platform::Folder& package, const std::string& sources, SourceTree* tree) {
  *tree = SourceTree{};
  TreeReader reader(tree);
  std::vector<SourceNode> roots;
  std::vector<std::shared_ptr<const platform::Folder>> parents;
  size_t start = 0;
  while (start <= sources.size()) {
    // Without a further ";" find returns npos, which min turns into the end of the text. For
    // "DIAGS;AUTOEXEC.BAT" the pieces end at 5 and 18; start then becomes 19 and the loop stops.
    size_t end = std::min(sources.find(';', start), sources.size());
    std::string path = Trim(sources.substr(start, end - start));
    start = end + 1;
    // Empty pieces, as in "A;;B" or after a trailing ";", are skipped.
    if (path.empty()) continue;
    std::shared_ptr<const platform::Folder> parent;
    std::string name;
    if (Failure f = ResolvePackagePath(package, path, &parent, &name)) return f;
    int error = 0;
    // The folder is listed again because ResolvePackagePath returns the name alone, while Read
    // needs the entry's type, size and time.
    std::optional<std::vector<platform::FolderEntry>> entries = parent->List(&error);
    std::optional<platform::FolderEntry> entry;
    if (entries) entry = FindEntry(*entries, name);
    if (!entry) return Fail(ROOT_DIRECTORY_NOT_FOUND, "the package has no " + path);
    SourceNode node;
    if (Failure f = TreeReader::Name(entry->name, "", &node.shortName)) return f;
    if (Failure f = reader.Read(*parent, *entry, "\\" + DisplayName(node.shortName), &node)) return f;
    tree->items.push_back({parent, std::move(node)});
  }
  if (tree->items.empty()) return Fail(ROOT_DIRECTORY_NOT_FOUND, "the section names no Source");
  std::sort(tree->items.begin(), tree->items.end(),
            [](const SourceItem& a, const SourceItem& b) { return a.node.shortName < b.node.shortName; });
  // Items from different folders share the medium's root, so "A\TOOLS" and "B\TOOLS" clash even
  // though their host paths differ.
  for (size_t i = 1; i < tree->items.size(); ++i) {
    if (tree->items[i].node.shortName == tree->items[i - 1].node.shortName) {
      return Fail(NAME_NOT_8_3, "Source names " + DisplayName(tree->items[i].node.shortName) + " twice");
    }
  }
  // A tree made up of empty folders alone is refused too.
  if (tree->fileCount == 0) return Fail(ROOT_DIRECTORY_NOT_FOUND, "there is no file in " + sources);
  return {};
}

// path starts below item.parent and must hold host names, since the open matches them exactly.
Failure OpenSourceFile(const SourceItem& item, const std::vector<std::string>& path, const SourceNode& node,
                       platform::SourceFile* file) {
  std::string shown;
  for (const std::string& part : path) shown += "\\" + part;
  int error = 0;
  std::optional<platform::SourceFile> opened = platform::SourceFile::Open(*item.parent, path, &error);
  if (!opened) return Fail(ERROR_OPENING_INSERTED_FILE, "cannot open " + shown + ": " + platform::ErrorText(error));
  // Compares with the size recorded when the tree was read. A change that keeps the size is not
  // noticed here.
  if (opened->Size() != node.size) {
    return Fail(INSERTED_FILE_SIZE_CHANGED, shown + " changed its size while the image was made");
  }
  *file = std::move(*opened);
  return {};
}

}  // namespace imgforge
