// A seeded random mix of MD, RD, COPYHD2SYS, DEL, REN, ATTRIB, TOUCH and APPENDFILE run in
// the shell's dispatcher on a mounted image, against a model of the tree it should leave.
// After every command: its error level, mdir's recursive listing, mattrib's attributes,
// the contents of the files it wrote, and fsck.fat -n. SYSVOLSH_MODEL_SEED picks one seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "shell/dispatcher.h"
#include "shell/tokenizer.h"
#include "sysvolsh/mount_fixture.h"
#include "sysvolsh/commands/commands_fixture.h"

namespace fixture {
namespace {

namespace fs = std::filesystem;

// ---- the model -----------------------------------------------------------------

struct Node {
  // A default Node is a file. Only the root and what Md makes have this set, and FindDir turns
  // away nodes without it.
  bool dir = false;
  std::string data;
  // A new file starts with just the archive bit. PutFile relies on this default when it replaces a
  // file.
  uint8_t attr = 0x20;
  std::map<std::string, Node> kids;  // by "NAME.EXT"
};

using Path = std::vector<std::string>;

// The empty path is the root and gives "\"; {"D1", "A"} gives "\D1\A". Split is the inverse.
std::string DosPath(const Path& p) {
  std::string s;
  for (const std::string& c : p) s += "\\" + c;
  return s.empty() ? "\\" : s;
}

std::string Extension(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// Windows text mode at both ends: CR LF read as LF, LF written as CR LF.
std::string TextMode(const std::string& in) {
  // A CR is dropped only when an LF follows, because that LF brings its own CR back. "a\r\nb\n"
  // becomes "a\r\nb\r\n", and a lone CR stays.
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    out += in[i] == '\n' ? "\r\n" : std::string(1, in[i]);
  }
  return out;
}

// The attribute letters in the only lower-case form ATTRIB accepts; "" when refused.
bool ApplyString(const std::string& text, uint8_t* attr) {
  // The letters work on a copy that is stored only at the end, so a refused string leaves *attr as
  // it was, even if its first letters were good.
  uint8_t v = *attr;
  bool adding = true;
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  for (char c : text) {
    uint8_t bit = c == 'a' ? 0x20 : c == 'h' ? 0x02 : c == 'r' ? 0x01 : c == 's' ? 0x04 : 0;
    if (c == '+' || c == '-') {
      // A sign holds until the next one: "-rhs+a" clears three bits and sets one. On 0x22, "+s-h"
      // gives 0x26 and then 0x24.
      adding = c == '+';
    } else if (bit == 0) {
      return false;
    } else {
      v = adding ? (v | bit) : (v & ~bit);
    }
  }
  *attr = v;
  return true;
}

// Few names, so that commands often meet an entry that is already there. Each may become a file or
// a directory, whatever its extension suggests.
const char* const kNames[] = {"A", "B.TXT", "C.DAT", "D1", "D2", "E.TXT", "LONGNAME.EXT"};
// The last two are refused by ApplyString: "+R" for its capital letter, "r" for the missing sign.
const char* const kStrings[] = {"+r", "-r", "+h", "+s-h", "-a", "+a", "-rhs+a", "+R", "r"};

// Each command method draws its arguments, predicts the error level and changes root_ as the shell
// should change the image. Execute then runs the line, and CheckAgainstTools compares the image
// with root_.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.console.SetVerboseMode(false);
    // The working directory belongs to the whole process, so TearDown has to put it back for the
    // tests that follow.
    saved_cwd_ = fs::current_path().string();
    fs::create_directories(dir_.File("work"));
    fs::create_directories(dir_.File("C/SRC"));
    fs::current_path(dir_.File("work"));  // the shell's local temporary files land here
    setenv("DRIVE_ROOT", dir_.File("C").c_str(), 1);
    // Without this FindDir would return null for the empty path, and no command could reach the
    // root.
    root_.dir = true;
    // One-sector clusters: short chains of many links, and a small image for the tools.
    Fat16Geometry g;
    g.sectorsPerCluster = 1;
    // With one sector to a cluster this leaves somewhat under 16384 clusters, within the 4085 to
    // 65524 that make a volume FAT16.
    g.totalSectors = 16384;
    Fat16Volume v(g);
    sectors_ = v.TotalSectors();
    ASSERT_EQ(session_.Mount(DiskImage::WithVolume(v, 2, 0xDE, kFirstSector), image()), 0);
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    unsetenv("DRIVE_ROOT");
  }

  std::string image() const { return dir_.File("disk.img"); }

  // Runs one line through the dispatcher with the console silenced; the new error level.
  int Execute(const std::string& line) {
    std::string text = line;
    // The line reaches ExecuteCommandLine only through session_.state, so it must be tokenized
    // first.
    TokenizeCommandLine(session_.state, &text, kMessageBufferSize);
    std::string message;
    // Text still buffered from before the command must go out now, or it would end up in
    // /dev/null.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    ExecuteCommandLine(session_.state, &message);
    // The command's own buffered output has to be flushed while descriptor 1 is still /dev/null.
    // After the next dup2 it would show up in the test's output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return session_.state.ErrorLevel;
  }

  // The empty path gives the root. Files have no kids, so a path that runs through a file gives
  // null like a missing one. The pointer holds until that node is erased.
  Node* Find(const Path& p) {
    Node* n = &root_;
    for (const std::string& c : p) {
      auto it = n->kids.find(c);
      if (it == n->kids.end()) return nullptr;
      n = &it->second;
    }
    return n;
  }
  Node* FindDir(const Path& p) {
    Node* n = Find(p);
    return n && n->dir ? n : nullptr;
  }

  // Lists parents before their children, starting with `here` itself. `here` is one shared path,
  // pushed and popped around each descent, so it comes back unchanged.
  void AllDirs(const Node& n, Path& here, std::vector<Path>* out) const {
    out->push_back(here);
    for (const auto& [name, kid] : n.kids) {
      if (!kid.dir) continue;
      here.push_back(name);
      AllDirs(kid, here, out);
      here.pop_back();
    }
  }

  // An existing directory, now and then one that is not there.
  Path SomeDir() {
    // The root is always in this list and its path has length 0, so the filter below keeps it and
    // the modulo never divides by zero.
    std::vector<Path> dirs;
    Path here;
    AllDirs(root_, here, &dirs);
    // Paths stay well inside the 255-character limit.
    std::erase_if(dirs, [](const Path& p) { return p.size() > 4; });
    if (rng_() % 10 == 0) {
      Path missing = dirs[rng_() % dirs.size()];
      // No MD uses this name, so it never names a directory. CopyIn can leave a file called NOPE,
      // and FindDir still gives null for it.
      missing.push_back("NOPE");
      return missing;
    }
    return dirs[rng_() % dirs.size()];
  }
  std::string SomeName() { return kNames[rng_() % std::size(kNames)]; }

  std::string RandomData() {
    // Sizes on both sides of a cluster's end. With 512-byte clusters 511 and 512 bytes take one
    // cluster, 513 takes two, 20000 takes 40, and an empty file takes none.
    static const size_t kSizes[] = {0, 1, 100, 511, 512, 513, 2047, 2048, 2049, 6000, 20000};
    size_t size = kSizes[rng_() % std::size(kSizes)];
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng_());
    return data;
  }
  // Up to four lines with LF or CR LF endings mixed, so that TextMode has both to convert. The
  // text may be empty, or end without a line break.
  std::string RandomText() {
    std::string text;
    for (unsigned i = rng_() % 5; i > 0; --i) {
      text += std::string(rng_() % 300, static_cast<char>('a' + rng_() % 26));
      text += rng_() % 2 ? "\n" : "\r\n";
    }
    if (rng_() % 2) text += "tail";
    return text;
  }
  void WriteSource(const std::string& name, const std::string& data) { WriteFile(dir_.File("C/SRC/" + name), data); }

  // Files a listing of `target` reaches: a directory named as a whole lists all its entries,
  // otherwise `name` is an exact name or a "*.*" / "*.TXT" pattern in `dir`. Null when the
  // directory is missing; the label counts in the root.
  struct Reach {
    // Points into the model itself, so Del and Attrib change the tree through it.
    Node* dir = nullptr;
    std::vector<std::string> files;
    bool label = false;
  };
  Reach Listing(Path dir, std::string name) {
    Reach r;
    // A path that names no directory is a name in its parent.
    if (name.empty() && !dir.empty() && !FindDir(dir)) {
      // For example, {"D1", "B.TXT"} with an empty name becomes the name "B.TXT" in {"D1"}.
      name = dir.back();
      dir.pop_back();
    }
    Path whole = dir;
    if (!name.empty()) whole.push_back(name);
    // An exact name that turns out to be a directory is listed whole, as if "*.*" had been asked
    // of it. Otherwise the name is matched in `dir`.
    Node* as_dir = FindDir(whole);
    std::string pattern = "*.*";
    if (!as_dir) {
      as_dir = FindDir(dir);
      pattern = name;
    }
    r.dir = as_dir;
    if (!as_dir) return r;
    for (const auto& [n, kid] : as_dir->kids) {
      // "*.*" also takes names without a dot, such as "A". Subdirectories are passed over whatever
      // the pattern, so DEL and ATTRIB leave them alone in the model.
      bool match = pattern == "*.*" || (pattern == "*.TXT" && Extension(n) == "TXT") || pattern == n;
      if (match && !kid.dir) r.files.push_back(n);
    }
    bool in_root = as_dir == &root_;
    r.label = in_root && (pattern == "*.*" || pattern == "FIXTURE");
    return r;
  }
  // The root's path already ends in a backslash, so it is not given a second one: "\A" but
  // "\D1\A".
  std::string Target(const Path& dir, const std::string& name) {
    std::string d = DosPath(dir);
    return name.empty() ? d : (d == "\\" ? "\\" + name : d + "\\" + name);
  }
  // Hands back the bare name along with the target, so that Listing resolves the same thing the
  // command line says.
  std::string SomePattern(const Path& dir, std::string* name) {
    switch (rng_() % 4) {
      case 0: *name = "*.*"; break;
      case 1: *name = "*.TXT"; break;
      case 2: *name = ""; break;  // the directory as a whole
      default: *name = SomeName(); break;
    }
    return Target(dir, *name);
  }

  // ---- one random command: its line, the level it must give, and the model changed ----

  std::string Md(int* expect) {
    Path dir = SomeDir();
    std::string name = SomeName();
    Node* parent = FindDir(dir);
    if (!parent) {
      *expect = 715;
    } else if (parent->kids.count(name)) {
      *expect = parent->kids[name].dir ? 716 : 717;
    } else {
      *expect = 0;
      parent->kids[name].dir = true;
      // Replaces the file default of 0x20. Expected reports attributes for files only, so this
      // value is not compared with the image.
      parent->kids[name].attr = 0x10;
    }
    return "MD " + Target(dir, name);
  }

  // RD is not recursive: a directory with anything in it stays and gives 737. A file of that name
  // gives the same 714 as no entry at all.
  std::string Rd(int* expect) {
    Path dir = SomeDir();
    std::string name = SomeName();
    Node* parent = FindDir(dir);
    if (!parent) {
      *expect = 715;
    } else if (!parent->kids.count(name) || !parent->kids[name].dir) {
      *expect = 714;
    } else if (!parent->kids[name].kids.empty()) {
      *expect = 737;
    } else {
      *expect = 0;
      parent->kids.erase(name);
    }
    return "RD " + Target(dir, name);
  }

  // Writes `data` as a new file `name` of `dir` the way CopyLocalFileToFAT16 does.
  int PutFile(Node* dir, const std::string& name, const std::string& data, const Path& path) {
    // Returns the error level. A missing directory or a directory of the same name refuses the
    // write and leaves the model unchanged.
    if (!dir) return 714;
    auto it = dir->kids.find(name);
    if (it != dir->kids.end() && it->second.dir) return 716;
    Node& file = dir->kids[name];
    // A replaced file loses its old attributes too: one that was read-only and hidden comes back
    // as 0x20.
    file = Node{};
    file.data = data;
    Path p = path;
    p.push_back(name);
    written_.insert(DosPath(p));
    return 0;
  }

  std::string CopyIn(int* expect) {
    std::string source = SomeName();
    std::string data = RandomData();
    WriteSource(source, data);
    Path dir = SomeDir();
    std::string line = "COPYHD2SYS C:\\SRC\\" + source + " ";
    if (rng_() % 3 == 0) {
      // A directory that is not there is no directory: the copy takes its name.
      if (FindDir(dir)) {
        *expect = PutFile(FindDir(dir), source, data, dir);
      } else {
        // `dir` cannot be empty here, since the empty path is the root and was found above.
        // "\D1\NOPE" makes a file NOPE in D1.
        Path parent(dir.begin(), dir.end() - 1);
        *expect = PutFile(FindDir(parent), dir.back(), data, parent);
      }
      return line + DosPath(dir);
    }
    std::string name = SomeName();
    Path whole = dir;
    whole.push_back(name);
    // A target that is a directory receives the file under its source name. Otherwise the last
    // part is the new file's name, and a missing `dir` gives 714.
    if (FindDir(whole)) {
      *expect = PutFile(FindDir(whole), source, data, whole);
    } else {
      *expect = PutFile(FindDir(dir), name, data, dir);
    }
    return line + Target(dir, name);
  }

  std::string Del(int* expect) {
    Path dir = SomeDir();
    std::string name;
    std::string target = SomePattern(dir, &name);
    Reach r = Listing(dir, name);
    *expect = r.files.empty() ? 726 : 0;
    // r.files holds copies of the names, so erasing entries does not disturb the loop. Attributes
    // are not looked at: read-only and hidden files go as well.
    for (const std::string& f : r.files) r.dir->kids.erase(f);
    return "DEL " + target + (name == "*.*" || name.empty() ? " -y" : "");
  }

  std::string Ren(int* expect) {
    Path dir = SomeDir();
    // Both names can be the same. The new name is checked first, so renaming an existing file A to
    // A expects 717, and a missing A gives 719.
    std::string old_name = SomeName(), new_name = SomeName();
    Node* d = FindDir(dir);
    if (!d) {
      *expect = 718;
    } else if (d->kids.count(new_name)) {
      *expect = d->kids[new_name].dir ? 716 : 717;
    } else if (!d->kids.count(old_name)) {
      *expect = 719;
    } else {
      *expect = 0;
      // The whole node moves, so a file keeps its data and attributes and a directory keeps its
      // subtree.
      Node moved = std::move(d->kids[old_name]);
      d->kids.erase(old_name);
      d->kids[new_name] = std::move(moved);
      Path p = dir;
      p.push_back(new_name);
      if (!d->kids[new_name].dir) written_.insert(DosPath(p));
    }
    return "REN " + Target(dir, old_name) + " " + new_name;
  }

  std::string Attrib(int* expect) {
    Path dir = SomeDir();
    std::string name;
    std::string target = SomePattern(dir, &name);
    std::string text = kStrings[rng_() % std::size(kStrings)];
    Reach r = Listing(dir, name);
    if (r.files.empty()) {
      *expect = 726;  // the label is never changed
    } else {
      // Whether a string is accepted depends on its text alone, so one trial on a dummy value
      // decides the level for all the files. With no files matched, even a bad string gives 726.
      uint8_t probe = 0;
      *expect = ApplyString(text, &probe) ? 0 : 727;
      for (const std::string& f : r.files) ApplyString(text, &r.dir->kids[f].attr);
    }
    return "ATTRIB " + target + " " + text;
  }

  std::string Touch(int* expect) {
    Path dir = SomeDir();
    if (rng_() % 3 == 0) {
      std::string name = SomeName();
      Node* d = FindDir(dir);
      // A directory of that name would refuse the new file, so a name that no directory can have
      // takes its place.
      if (d && d->kids.count(name) && d->kids[name].dir) name = "NEWFILE.TXT";
      *expect = PutFile(d, name, "", dir);
      // With -C an existing file is emptied, not just dated: PutFile has replaced it with no data.
      return "TOUCH " + Target(dir, name) + " -C";
    }
    std::string name;
    std::string target = SomePattern(dir, &name);
    // Without -C nothing in the model changes, as a Node holds no time. The label counts as a
    // match here, so "\*.*" on a root without files still expects 0.
    Reach r = Listing(dir, name);
    *expect = r.files.empty() && !r.label ? 726 : 0;
    return "TOUCH " + target;
  }

  std::string Append(int* expect) {
    std::string text = RandomText();
    WriteSource("TEXT.IN", text);
    Path dir = SomeDir();
    std::string name = SomeName();
    Node* d = FindDir(dir);
    if (!d) {
      *expect = 718;
    } else {
      auto it = d->kids.find(name);
      std::string data = TextMode(text);
      // The separator goes in even after an empty file: "x" and then "a\n" gives "x\r\na\r\n". The
      // old bytes are not converted again. They must be read here, before PutFile resets the node.
      if (it != d->kids.end() && !it->second.dir) data = it->second.data + "\r\n" + data;
      *expect = PutFile(d, name, data, dir);
    }
    return "APPENDFILE " + Target(dir, name) + " C:\\SRC\\TEXT.IN";
  }

  std::string NextCommand(int* expect) {
    switch (rng_() % 8) {
      case 0: return Md(expect);
      case 1: return Rd(expect);
      case 2: return CopyIn(expect);
      case 3: return Del(expect);
      case 4: return Ren(expect);
      case 5: return Attrib(expect);
      case 6: return Touch(expect);
      default: return Append(expect);
    }
  }

  // ---- checks against the real tools ---------------------------------------------------

  // "::/A/B" -> "NAME.EXT" -> "<DIR>" or the size, from mdir's recursive listing.
  std::map<std::string, std::map<std::string, std::string>> Listed() {
    ToolResult r = Mdir(image(), kFirstSector, "\\", {"-/", "-a"});
    std::map<std::string, std::map<std::string, std::string>> dirs;
    // The root has an entry even when nothing is listed, to match what Expected builds for an
    // empty tree.
    dirs["::/"];
    // An empty root is "not found" to mdir.
    if (r.output.find("File \"::/\" not found") != std::string::npos) return dirs;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::string current;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Total files listed:", 0) == 0) break;
      if (line.rfind("Directory for ", 0) == 0) {
        current = line.substr(14);
        // Makes the entry before any file is seen, so that an empty directory is compared too.
        dirs[current];
        continue;
      }
      // Entry lines start with a name in the first column. Blank lines and the indented totals are
      // skipped here.
      if (current.empty() || line.size() < 13 || line[0] == ' ') continue;
      auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      };
      // The name fills columns 0 to 7 and the extension 9 to 11, both padded with blanks. They are
      // joined with a dot only if there is an extension.
      std::string name = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
      if (name == "." || name == "..") continue;
      std::istringstream rest(line.substr(12));
      std::string size;
      rest >> size;
      dirs[current][ext.empty() ? name : name + "." + ext] = size;
    }
    return dirs;
  }

  // Writes the model in the forms Listed and Attributes return. The mask 0x27 keeps archive,
  // system, hidden and read-only, the four bits ATTRIB can change.
  void Expected(const Node& n, const std::string& here, std::map<std::string, std::map<std::string, std::string>>* out,
                std::map<std::string, uint8_t>* attrs) const {
    auto& listing = (*out)[here];
    for (const auto& [name, kid] : n.kids) {
      listing[name] = kid.dir ? "<DIR>" : std::to_string(kid.data.size());
      // The root's "::/" already ends in a slash, which gives "::/D1" and then "::/D1/A".
      std::string path = (here == "::/" ? "::/" : here + "/") + name;
      if (kid.dir) {
        Expected(kid, path, out, attrs);
      } else {
        (*attrs)[path] = kid.attr & 0x27;
      }
    }
  }

  std::map<std::string, uint8_t> Attributes() {
    ToolResult r = RunTool({"mattrib", "-/", "-i", MtoolsImage(image(), kFirstSector), "::/"});
    std::map<std::string, uint8_t> attrs;
    if (r.output.find("File \"::/\" not found") != std::string::npos) return attrs;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find("::/");
      // The letters stand in fixed columns up to 7, so a path that starts earlier means the line
      // is not an entry.
      if (at == std::string::npos || at < 8) continue;
      uint8_t a = (line[2] == 'A' ? 0x20 : 0) | (line[5] == 'S' ? 0x04 : 0) | (line[6] == 'H' ? 0x02 : 0) |
                  (line[7] == 'R' ? 0x01 : 0);
      attrs[line.substr(at)] = a;
    }
    return attrs;
  }

  void CheckAgainstTools(const std::string& context) {
    std::map<std::string, std::map<std::string, std::string>> want;
    std::map<std::string, uint8_t> want_attrs;
    Expected(root_, "::/", &want, &want_attrs);
    EXPECT_EQ(Listed(), want) << context;
    std::map<std::string, uint8_t> attrs = Attributes();
    // Only the model's files are looked up, so other lines from mattrib do no harm. Missing or
    // extra entries already show in the listing comparison.
    for (const auto& [path, a] : want_attrs) EXPECT_EQ(attrs[path], a) << context << " " << path;
    for (const std::string& path : written_) {
      Node* n = Find(Split(path));
      if (n && !n->dir) {
        // Compared as a bool, so that a failure prints the path and not thousands of binary bytes.
        EXPECT_TRUE(McopyOut(image(), kFirstSector, path) == n->data) << context << " " << path;
      }
    }
    // Each check copies out only what its own command wrote. RunSeed fills the set again for the
    // final pass over every file.
    written_.clear();
    ToolResult fsck = FsckPartition(image(), kFirstSector, sectors_);
    EXPECT_EQ(fsck.exitCode, 0) << context << "\n" << fsck.output;
  }

  // The leading backslash yields an empty first piece, which is dropped, so "\" gives the empty
  // path.
  static Path Split(const std::string& dos) {
    Path p;
    std::istringstream in(dos);
    for (std::string c; std::getline(in, c, '\\');) {
      if (!c.empty()) p.push_back(c);
    }
    return p;
  }

  void RunSeed(unsigned seed, int commands) {
    rng_.seed(seed);
    for (int i = 0; i < commands; ++i) {
      int expect = 0;
      // This has already changed the model when the shell runs the line. The two agree again only
      // once Execute has returned.
      std::string line = NextCommand(&expect);
      int level = Execute(line);
      std::string context = "seed " + std::to_string(seed) + ", command " + std::to_string(i) + ": " + line;
      EXPECT_EQ(level, expect) << context;
      CheckAgainstTools(context);
      // After a first mismatch the model and the image have parted, and later failures would only
      // repeat it.
      if (::testing::Test::HasFailure()) {
        std::printf("model test failed with seed %u (rerun: SYSVOLSH_MODEL_SEED=%u)\n", seed, seed);
        return;
      }
    }
    // Every file once more, whatever the last command touched.
    std::vector<Path> dirs;
    Path here;
    AllDirs(root_, here, &dirs);
    for (const Path& d : dirs) {
      for (const auto& [name, kid] : FindDir(d)->kids) {
        Path p = d;
        p.push_back(name);
        if (!kid.dir) written_.insert(DosPath(p));
      }
    }
    CheckAgainstTools("seed " + std::to_string(seed) + ", final contents");
  }

  // Declared before session_ and so destroyed after it: the session ends while the directory that
  // holds its image still exists.
  TempDir dir_;
  Session session_;
  std::string saved_cwd_;
  uint32_t sectors_ = 0;
  Node root_;
  std::set<std::string> written_;  // files whose contents the last command set
  // The one source of all random choices, file contents included, so a seed replays the whole run.
  // An extra draw anywhere changes every command after it.
  std::mt19937 rng_;
};

TEST_F(ModelTest, RandomCommandsKeepTheTreeTheToolsSee) {
  const char* chosen = std::getenv("SYSVOLSH_MODEL_SEED");
  // Text that is not a number reads as seed 0.
  unsigned seed = chosen ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : 20061004u;
  RunSeed(seed, 300);
}

}  // namespace
}  // namespace fixture
