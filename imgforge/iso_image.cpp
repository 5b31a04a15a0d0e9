#include "iso_image.h"

#include "hybrid_mbr.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

// The image is read through libisofs's own copy of struct burn_source; no
// libburn here.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

namespace imgforge {

namespace {

// The hidden files' names in libisofs's tree: with blanks and longer than 8.3,
// no name of the source can be one of them.
constexpr const char* kBootImageName = "bios boot image";
constexpr const char* kEfiImageName = "efi boot image";
constexpr uint8_t kEfiPlatform = 0xEF;
constexpr const char* kBootCatalogName = "boot catalog";
// The image is taken from libisofs in pieces of this size, and a source file
// is read in pieces of up to this size (libisofs asks for 2 KiB at a time).
constexpr size_t kPieceBytes = 1 << 20;
// libisofs's queue between its writer thread and this one, in 2 KiB blocks.
constexpr size_t kQueueBlocks = 8 * kPieceBytes / 2048;
// Files and folders as a CD shows them to everyone; the owner is root.
constexpr mode_t kFileMode = 0444;
constexpr mode_t kFolderMode = 0555;
// el_torito_set_isolinux_options: the boot image as a Basic Data partition of
// the GPT (and a slot of the MBR), as xorriso's -isohybrid-gpt-basdat.
constexpr int kGptBasicData = 1 << 2;
// iso_write_opts_set_system_area: the partitions of an isohybrid MBR (bit 1)
// in front of the given code, the image padded to whole cylinders (bit 8).
constexpr int kIsohybridMbr = (1 << 1) | (1 << 8);
// Tells our streams apart from those of libisofs's own file systems (1 to 5).
constexpr unsigned kStreamFsId = 0x494D47;

// The first failure a file stream met; streams run on libisofs's writer
// thread, the result is read after it has ended.
class StreamFailure {
 public:
  void Record(Failure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Later failures are dropped, as they may merely follow from the first.
    if (!failure_) failure_ = std::move(failure);
  }
  Failure Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  Failure failure_;
};

// The opener of all file streams, which libisofs opens on its writer thread.
struct SharedOpener {
  std::mutex mutex;
  SourceOpener opener;
};

// A source file as libisofs reads it: opened without following links when
// libisofs starts on it, checked against the file the tree was read with.
struct FileStream {
  StreamFailure* failure;
  SharedOpener* opener;
  const SourceItem* item;
  std::vector<const SourceNode*> chain;
  const SourceNode* node;
  ino_t id;
  platform::SourceFile file;
  uint64_t done = 0;  // the bytes handed to libisofs
  std::vector<uint8_t> ahead;  // read from the file, not handed out yet from aheadAt on
  size_t aheadAt = 0;
};

// The memory layout of struct iso_stream, whose member "class" C++ cannot
// name.
struct StreamLayout {
  IsoStreamIface* iface;
  int refcount;
  void* data;
};

// Valid only while StreamLayout matches the library's struct member for member.
FileStream* DataOf(IsoStream* stream) {
  return static_cast<FileStream*>(reinterpret_cast<StreamLayout*>(stream)->data);
}

int StreamOpen(IsoStream* stream) {
  FileStream* s = DataOf(stream);
  s->done = 0;
  s->ahead.clear();
  s->aheadAt = 0;
  std::lock_guard<std::mutex> lock(s->opener->mutex);
  if (Failure f = s->opener->opener.Open(*s->item, s->chain, &s->file)) {
    s->failure->Record(std::move(f));
    return static_cast<int>(ISO_FILE_ERROR);
  }
  return 1;
}

int StreamClose(IsoStream* stream) {
  FileStream* s = DataOf(stream);
  s->file = platform::SourceFile();
  s->ahead = std::vector<uint8_t>();
  return 1;
}

// Gives the size recorded with the tree, not the one on disk now. libisofs lays out the image from
// it, so StreamRead must deliver exactly this many bytes.
off_t StreamSize(IsoStream* stream) { return static_cast<off_t>(DataOf(stream)->node->size); }

// The next piece of the file (up to kPieceBytes) into s->ahead; false when it
// cannot be read whole (recorded).
bool ReadAhead(FileStream* s) {
  uint64_t left = s->node->size - s->done;
  s->ahead.resize(static_cast<size_t>(std::min<uint64_t>(left, kPieceBytes)));
  s->aheadAt = 0;
  size_t got = 0;
  while (got < s->ahead.size()) {
    int error = 0;
    int64_t n = s->file.Read(std::span(s->ahead.data() + got, s->ahead.size() - got), &error);
    if (n <= 0) {
      std::string shown = ShownPath(s->chain);
      s->failure->Record(n < 0 ? Fail(ERROR_READING_INSERTED_FILE, "cannot read " + shown + ": " + platform::ErrorText(error))
                               : Fail(INSERTED_FILE_SIZE_CHANGED, shown + " became shorter while the image was made"));
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

int StreamRead(IsoStream* stream, void* buffer, size_t count) {
  FileStream* s = DataOf(stream);
  if (s->done == s->node->size) return 0;
  if (s->aheadAt == s->ahead.size() && !ReadAhead(s)) return static_cast<int>(ISO_FILE_READ_ERROR);
  size_t n = std::min(count, s->ahead.size() - s->aheadAt);
  std::memcpy(buffer, s->ahead.data() + s->aheadAt, n);
  s->aheadAt += n;
  s->done += n;
  return static_cast<int>(n);
}

int StreamRepeatable(IsoStream*) { return 1; }

// libisofs tells files apart by these three numbers together and may store equal ones once, so
// each stream needs its own id.
void StreamId(IsoStream* stream, unsigned int* fsId, dev_t* devId, ino_t* inoId) {
  *fsId = kStreamFsId;
  *devId = 0;
  *inoId = DataOf(stream)->id;
}

// Deletes our data only; the surrounding StreamLayout block is freed by libisofs after this call.
void StreamFree(IsoStream* stream) { delete DataOf(stream); }

// Reports success without looking at the disk, so the recorded size stands.
int StreamUpdateSize(IsoStream*) { return 1; }

// Version 1 of the interface ends with the size update, so the three members of later versions
// stay null.
IsoStreamIface kFileStreamClass = {1,          {'u', 's', 'e', 'r'}, StreamOpen, StreamClose,  StreamSize,
                                   StreamRead, StreamRepeatable,     StreamId,   StreamFree,   StreamUpdateSize,
                                   nullptr,    nullptr,              nullptr};

// Returns a stream with one reference, owned by the caller. If the allocation fails, data is still
// in the unique_ptr and is freed on return.
IsoStream* NewFileStream(std::unique_ptr<FileStream> data) {
  auto* layout = static_cast<StreamLayout*>(std::malloc(sizeof(StreamLayout)));  // libisofs frees it
  if (layout == nullptr) return nullptr;
  layout->iface = &kFileStreamClass;
  layout->refcount = 1;
  layout->data = data.release();
  return reinterpret_cast<IsoStream*>(layout);
}

// Owns what the libisofs calls hand out.
struct IsoSession {
  IsoImage* image = nullptr;
  IsoWriteOpts* opts = nullptr;
  burn_source* output = nullptr;
  ~IsoSession() {
    if (output != nullptr) {
      output->free_data(output);
      std::free(output);
    }
    if (opts != nullptr) iso_write_opts_free(opts);
    if (image != nullptr) iso_image_unref(image);
    iso_finish();
  }
};

// The most severe message libisofs queued, for the one line of a failure.
std::string LibraryMessage(int code) {
  std::string text = code < 0 ? iso_error_to_msg(code) : "unknown failure";
  int error = 0, imageId = 0;
  char message[4096], severity[80];
  while (iso_obtain_msgs(const_cast<char*>("FAILURE"), &error, &imageId, message, severity) > 0) text = message;
  return "libisofs: " + text;
}

Failure LibraryFailure(int code, int failCode) {
  // Running out of memory keeps its own exit code, whichever step the caller was in.
  if (code == static_cast<int>(ISO_OUT_OF_MEM)) return Fail(ERROR_ALLOCATING_MEMORY, LibraryMessage(code));
  return Fail(failCode, LibraryMessage(code));
}

// All three times come from the source, so none shows when the image was made.
void SetTimes(IsoNode* node, int64_t mtime) {
  iso_node_set_mtime(node, static_cast<time_t>(mtime));
  iso_node_set_atime(node, static_cast<time_t>(mtime));
  iso_node_set_ctime(node, static_cast<time_t>(mtime));
}

// A stream of a copy of bytes, which libisofs frees with the stream.
Failure MemoryStream(const std::vector<uint8_t>& bytes, int failCode, IsoStream** stream) {
  auto* copy = static_cast<unsigned char*>(std::malloc(std::max<size_t>(bytes.size(), 1)));
  if (copy == nullptr) return Fail(ERROR_ALLOCATING_MEMORY, "out of memory");
  std::memcpy(copy, bytes.data(), bytes.size());
  int rc = iso_memory_stream_new(copy, bytes.size(), stream);
  if (rc < 0) {
    std::free(copy);
    return LibraryFailure(rc, failCode);
  }
  return {};
}

class TreeBuilder {
 public:
  TreeBuilder(IsoImage* image, StreamFailure* failure, SharedOpener* opener)
      : image_(image), failure_(failure), opener_(opener) {}

  Failure Add(IsoDir* parent, const SourceItem& item, const SourceNode& node, std::vector<const SourceNode*>& chain) {
    if (node.isDirectory) {
      IsoDir* dir = nullptr;
      int rc = iso_image_add_new_dir(image_, parent, node.hostName.c_str(), &dir);
      if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_ISO_DIRECTORY);
      SetTimes(reinterpret_cast<IsoNode*>(dir), node.mtime);
      for (const SourceNode& child : node.children) {
        chain.push_back(&child);
        Failure f = Add(dir, item, child, chain);
        chain.pop_back();
        if (f) return f;
      }
      return {};
    }
    IsoStream* stream = nullptr;
    if (node.contents) {
      if (Failure f = MemoryStream(*node.contents, ERROR_WRITING_ISO_DIRECTORY, &stream)) return f;
    } else {
      auto data = std::make_unique<FileStream>();
      data->failure = failure_;
      data->opener = opener_;
      data->item = &item;
      data->chain = chain;
      data->node = &node;
      data->id = ++nextId_;
      stream = NewFileStream(std::move(data));
      if (stream == nullptr) return Fail(ERROR_ALLOCATING_MEMORY, "out of memory");
    }
    IsoFile* file = nullptr;
    int rc = iso_image_add_new_file(image_, parent, node.hostName.c_str(), stream, &file);
    if (rc < 0) {
      iso_stream_unref(stream);
      return LibraryFailure(rc, ERROR_WRITING_ISO_DIRECTORY);
    }
    SetTimes(reinterpret_cast<IsoNode*>(file), node.mtime);
    iso_node_set_sort_weight(reinterpret_cast<IsoNode*>(file), --weight_);
    return {};
  }

 private:
  IsoImage* image_;
  StreamFailure* failure_;
  SharedOpener* opener_;
  ino_t nextId_ = 0;
  // libisofs lays the files' data out by sort weight, through the C library's qsort,
  // which keeps files of equal weight in their order on Linux but not on Windows: each
  // file gets a weight of its own, falling in the tree's order, so that every system
  // lays the image out alike.
  int weight_ = 0;
};

// Adds contents as a hidden file of the root and an entry of the boot catalogue
// for it; the first entry also makes the catalogue. weight places its data (above
// the tree's files, TreeBuilder), each boot image with a weight of its own.
Failure AddBootEntry(IsoImage* image, const char* name, const std::vector<uint8_t>& contents,
                     eltorito_boot_media_type type, int weight, bool* catalogue, ElToritoBootImage** entry) {
  IsoStream* stream = nullptr;
  if (Failure f = MemoryStream(contents, ERROR_WRITING_BOOT_CATALOG, &stream)) return f;
  IsoFile* file = nullptr;
  int rc = iso_image_add_new_file(image, iso_image_get_root(image), name, stream, &file);
  if (rc < 0) {
    iso_stream_unref(stream);
    return LibraryFailure(rc, ERROR_WRITING_BOOT_CATALOG);
  }
  iso_node_set_hidden(reinterpret_cast<IsoNode*>(file),
                      LIBISO_HIDE_ON_RR | LIBISO_HIDE_ON_JOLIET | LIBISO_HIDE_ON_1999 | LIBISO_HIDE_BUT_WRITE);
  std::string imagePath = std::string("/") + name, catalogPath = std::string("/") + kBootCatalogName;
  if (*catalogue) {
    rc = iso_image_add_boot_image(image, imagePath.c_str(), type, 0, entry);
    if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_BOOT_CATALOG);
  } else {
    rc = iso_image_set_boot_image(image, imagePath.c_str(), type, catalogPath.c_str(), entry);
    if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_BOOT_CATALOG);
    iso_image_set_boot_catalog_hidden(image, LIBISO_HIDE_ON_RR | LIBISO_HIDE_ON_JOLIET | LIBISO_HIDE_ON_1999);
    *catalogue = true;
  }
  iso_node_set_sort_weight(reinterpret_cast<IsoNode*>(file), weight);  // after libisofs's own for boot images
  return {};
}

// "YYYYMMDDhhmmss00" of a time, UTC: the volume's times as libisofs writes
// them exactly.
std::string VolumeTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text.data();
}

Failure Options(const IsoSpec& spec, const std::vector<char>* systemArea, IsoWriteOpts** opts) {
  int rc = iso_write_opts_new(opts, 0);
  if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_ISO_DIRECTORY);
  iso_write_opts_set_iso_level(*opts, 1);
  iso_write_opts_set_rockridge(*opts, 1);
  iso_write_opts_set_joliet(*opts, 1);
  // Folders stay where they are in every tree, however deep (DOS's 64
  // characters of a path bound them): never relocated.
  iso_write_opts_set_allow_deep_paths(*opts, 1);
  iso_write_opts_set_dir_rec_mtime(*opts, 1 | 2);  // the files' own dates in the plain tree and Joliet's
  iso_write_opts_set_replace_mode(*opts, 2, 2, 2, 2);
  iso_write_opts_set_default_dir_mode(*opts, kFolderMode);
  iso_write_opts_set_default_file_mode(*opts, kFileMode);
  iso_write_opts_set_default_uid(*opts, 0);
  iso_write_opts_set_default_gid(*opts, 0);
  std::string volumeTime = VolumeTime(spec.identity.now);
  time_t now = static_cast<time_t>(spec.identity.now);
  iso_write_opts_set_pvd_times(*opts, now, now, 0, now, volumeTime.data());
  std::array<uint8_t, 16> guid = spec.identity.diskGuid;
  iso_write_opts_set_gpt_guid(*opts, guid.data(), 1);
  iso_write_opts_set_fifo_size(*opts, kQueueBlocks);
  if (systemArea != nullptr) {
    rc = iso_write_opts_set_system_area(*opts, const_cast<char*>(systemArea->data()), kIsohybridMbr, 0);
    if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_BOOT_CATALOG);
    iso_write_opts_set_part_like_isohybrid(*opts, 1);
  }
  return {};
}

// Copies what libisofs produces into the file, in pieces of kPieceBytes
// (libisofs hands out whole reads only: the last one asks for what is left).
Failure Stream(IsoSession& session, platform::ImageFile& image, StreamFailure& failure, HybridMbr* hybrid) {
  std::vector<uint8_t> buffer(kPieceBytes);
  uint64_t total = static_cast<uint64_t>(session.output->get_size(session.output));
  while (image.Appended() < total) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), total - image.Appended()));
    size_t filled = 0;
    while (filled < want) {
      int n = session.output->read_xt(session.output, buffer.data() + filled, static_cast<int>(want - filled));
      if (n <= 0) {
        if (Failure f = failure.Get()) return f;
        return LibraryFailure(n < 0 ? n : static_cast<int>(ISO_ASSERT_FAILURE), ERROR_WRITING_ISO_DIRECTORY);
      }
      filled += static_cast<size_t>(n);
    }
    std::span<const uint8_t> piece(buffer.data(), filled);
    if (hybrid != nullptr) hybrid->See(image.Appended(), piece);
    if (int error = image.Append(piece)) {
      // The layout is known once libisofs has handed out the first blocks.
      uint32_t dataStart = 0;
      bool metadata = iso_write_opts_get_data_start(session.opts, &dataStart, 0) < 0 ||
                      image.Appended() < uint64_t{dataStart} * 2048;
      session.output->cancel(session.output);
      return Fail(metadata ? ERROR_WRITING_ISO_DIRECTORY : ERROR_WRITING_FILE,
                  "cannot write the ISO image: " + platform::ErrorText(error));
    }
  }
  if (Failure f = failure.Get()) return f;  // a stream that failed but let libisofs go on
  if (hybrid == nullptr) return {};
  std::optional<Sector> mbr = hybrid->Patched();
  if (!mbr) return Fail(ERROR_WRITING_BOOT_CATALOG, "libisofs gave the boot diskette no slot of the hybrid MBR");
  if (int error = image.Write(0, *mbr)) {
    return Fail(ERROR_WRITING_BOOT_CATALOG, "cannot write the hybrid MBR: " + platform::ErrorText(error));
  }
  return {};
}

}  // namespace

Failure WriteIsoImage(const IsoSpec& spec, const SourceTree& tree, platform::ImageFile& image) {
  int rc = iso_init();
  if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_ISO_DIRECTORY);
  // Before the session: its end waits for the writer thread, which uses them.
  StreamFailure failure;
  SharedOpener opener;
  IsoSession session;
  // imgforge prints its own line; a file that cannot be read ends the image
  // instead of leaving zeros in its place.
  iso_set_msgs_severities(const_cast<char*>("FAILURE"), const_cast<char*>("NEVER"), const_cast<char*>("imgforge"));
  iso_set_abort_severity(const_cast<char*>("SORRY"));
  time_t now = static_cast<time_t>(spec.identity.now);
  iso_nowtime(&now, 1);  // the times of what libisofs makes itself: the root, the catalogue
  rc = iso_image_new(spec.volumeId.c_str(), &session.image);
  if (rc < 0) return LibraryFailure(rc, ERROR_WRITING_ISO_DIRECTORY);
  iso_image_set_volume_id(session.image, spec.volumeId.c_str());
  TreeBuilder builder(session.image, &failure, &opener);
  for (const SourceItem& item : tree.items) {
    std::vector<const SourceNode*> chain = {&item.node};
    if (Failure f = builder.Add(iso_image_get_root(session.image), item, item.node, chain)) return f;
  }
  bool catalogue = false;
  ElToritoBootImage* entry = nullptr;
  bool hybrid = !spec.bootFloppy.empty() && spec.mbrCode;
  if (!spec.bootFloppy.empty()) {
    if (Failure f = AddBootEntry(session.image, kBootImageName, spec.bootFloppy, ELTORITO_FLOPPY_EMUL, 2, &catalogue,
                                 &entry)) {
      return f;
    }
    if (hybrid) el_torito_set_isolinux_options(entry, kGptBasicData, 0);
  }
  if (!spec.efiImage.empty()) {
    if (Failure f = AddBootEntry(session.image, kEfiImageName, spec.efiImage, ELTORITO_NO_EMUL, 1, &catalogue, &entry)) {
      return f;
    }
    el_torito_set_boot_platform_id(entry, kEfiPlatform);
    el_torito_set_full_load(entry, 1);  // firmware takes the entry's sector count as the partition's size
    if (hybrid) el_torito_set_isolinux_options(entry, kGptBasicData, 0);
  }
  std::vector<char> systemArea;
  if (hybrid) systemArea = HybridSystemArea(*spec.mbrCode, spec.identity.diskSignature);
  if (Failure f = Options(spec, hybrid ? &systemArea : nullptr, &session.opts)) return f;
  rc = iso_image_create_burn_source(session.image, session.opts, &session.output);
  if (rc < 0) {
    session.output = nullptr;
    return LibraryFailure(rc, ERROR_WRITING_ISO_DIRECTORY);
  }
  std::optional<HybridMbr> mbr;
  if (hybrid) mbr.emplace(systemArea, spec.bootFloppy);
  return Stream(session, image, failure, mbr ? &*mbr : nullptr);
}

}  // namespace imgforge
