/*
 * Builds FAT16 volumes and MBR disks as byte vectors in memory, so that tests can make and inspect
 * them without mounting anything. A Fat16Volume is either formatted from a geometry or parsed from
 * existing bytes. Adding a file or folder splits its path, walks the folders from the root, takes
 * clusters from the FAT and writes an entry in the parent. The offsets follow from the geometry,
 * which must be settled before the first of them is computed. A DiskImage puts such a volume
 * behind an MBR, and both are saved as sparse files. A failed check throws a runtime_error, and
 * the helpers at the end handle temporary folders and whole files.
 */
#include "support/disk_image.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/tools.h"

namespace fixture {
namespace {

// AllocateCluster writes this value, but Chain takes anything from 0xFFF8 up as the end, as FAT16
// defines it.
constexpr uint16_t kEndOfChain = 0xFFFF;
constexpr uint8_t kAttrLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint32_t kEntrySize = 32;

// [[noreturn]] lets AllocateCluster end in a call to this without a return value.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("fixture: " + what); }

void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// Hot paths test first and build their message only on failure.
void CheckRange(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
  // Written as a subtraction because offset + size could wrap round. The first test keeps the
  // subtraction from going below zero.
  if (offset > bytes.size() || size > bytes.size() - offset)
    Fail("offset " + std::to_string(offset) + " outside a buffer of " + std::to_string(bytes.size()));
}

// Blank-padded, cut to width: the form of every text field on the disk.
void PutText(std::vector<uint8_t>& bytes, size_t offset, const std::string& text, size_t width) {
  CheckRange(bytes, offset, width);
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = i < text.size() ? text[i] : ' ';
}

std::string GetText(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
  CheckRange(bytes, offset, width);
  std::string text(bytes.begin() + offset, bytes.begin() + offset + width);
  // For a field of blanks find_last_not_of gives npos, and npos + 1 is 0, so the result is an
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 0x7F may be, hence the cast
  // to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "\A\B.TXT" -> {"A", "B.TXT"}; "" and "\" are the root.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  // The whole path is upper-cased here, so path lookups ignore case. Dropping empty parts makes
  // leading, doubled and trailing backslashes harmless.
  std::stringstream stream(Upper(path));
  for (std::string part; std::getline(stream, part, '\\');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::array<uint8_t, 11> ShortName(const std::string& name) {
  // "CPU.TST" becomes "CPU", five blanks, "TST". Without a dot, substr takes the whole name as the
  // base. Case is left alone, so callers must pass upper-case text to match stored entries.
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  Check(!base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos,
        "not an 8.3 name: " + name);
  std::array<uint8_t, 11> out;
  out.fill(' ');
  std::copy(base.begin(), base.end(), out.begin());
  std::copy(ext.begin(), ext.end(), out.begin() + 8);
  return out;
}

// The 11 name bytes as they stand, blank-padded: ".", "..", volume labels.
std::array<uint8_t, 11> RawName(const std::string& text) {
  // "." and ".." have an empty base and would fail the check in ShortName, and a label may run
  // across the boundary between base and extension.
  std::array<uint8_t, 11> out;
  out.fill(' ');
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 11), out.begin());
  return out;
}

// The CHS triple fdisk writes for an LBA, saturating beyond cylinder 1023.
std::array<uint8_t, 3> LbaToChs(uint32_t lba) {
  // The limit is 16450560 sectors. The triple means head 254, sector 63, cylinder 1023, the
  // highest the fields can express here.
  if (lba >= 1024u * 255 * 63) return {254, 0xFF, 0xFF};
  const uint32_t cylinder = lba / (255 * 63);
  const uint32_t head = lba / 63 % 255;
  const uint32_t sector = lba % 63 + 1;
  // The sector needs only six bits, so bits 8 and 9 of the cylinder go into the top two bits of
  // its byte. Cylinder 300 gives 300 >> 2 = 75, masked to 0x40, and a low byte of 44.
  return {static_cast<uint8_t>(head), static_cast<uint8_t>(sector | (cylinder >> 2 & 0xC0)),
          static_cast<uint8_t>(cylinder & 0xFF)};
}

}  // namespace

uint16_t Load16(const std::vector<uint8_t>& bytes, size_t offset) {
  CheckRange(bytes, offset, 2);
  // On-disk numbers are little-endian. Putting them together byte by byte works at odd offsets,
  // such as the volume id at 0x27, and on any host.
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t Load32(const std::vector<uint8_t>& bytes, size_t offset) {
  // The upper half is widened before the shift, because a uint16_t would be promoted to int and
  // could be shifted into the sign bit.
  return Load16(bytes, offset) | static_cast<uint32_t>(Load16(bytes, offset + 2)) << 16;
}

void Store16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  CheckRange(bytes, offset, 2);
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Store32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  Store16(bytes, offset, static_cast<uint16_t>(value));
  Store16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// ---- Fat16Volume ----

Fat16Volume::Fat16Volume(const Fat16Geometry& geometry) : geometry_(geometry) {
  // g refers to the member, not to the argument, so the FAT size found below is what the offset
  // methods use afterwards.
  Fat16Geometry& g = geometry_;
  Check(g.sectorsPerCluster > 0 && g.numFats > 0 && g.reservedSectors > 0 && g.rootEntries > 0,
        "geometry needs clusters, FATs, reserved sectors and root entries");
  const uint32_t fixed = g.reservedSectors + RootDirSectors();
  // Runs only when the caller left the FAT size 0. A bigger FAT leaves fewer clusters to cover, so
  // the first size that fits is the smallest. With 8192 sectors of 512 bytes, one per cluster, 1
  // reserved, 2 FATs and 512 root entries, 33 sectors are fixed: 31 FAT sectors hold 15872 bytes
  // but 8097 clusters need 16198, while 32 hold 16384 and 8095 clusters need 16194.
  for (uint32_t fat = 1; g.sectorsPerFat == 0; ++fat) {
    Check(fat <= 0xFFFF && fixed + g.numFats * fat < g.totalSectors, "volume too small for its FATs");
    const uint32_t clusters = (g.totalSectors - fixed - g.numFats * fat) / g.sectorsPerCluster;
    if ((clusters + 2) * 2 <= fat * kSectorSize) g.sectorsPerFat = static_cast<uint16_t>(fat);
  }
  // Also covers a FAT size given by the caller, which skips the loop. ClusterLimit subtracts these
  // two numbers unsigned and would wrap if this did not hold.
  Check(FirstDataSector() < g.totalSectors, "volume too small for its FATs and root directory");
  // Zeros already mean an empty volume: a FAT entry of 0 is a free cluster, and a directory entry
  // starting with 0 ends the listing.
  bytes_.assign(static_cast<size_t>(g.totalSectors) * kSectorSize, 0);
  WriteBootSector();
  for (int copy = 0; copy < g.numFats; ++copy) {
    // Entries 0 and 1 belong to no cluster. Entry 0 repeats the media type in its low byte: 0xF8
    // gives 0xFFF8.
    SetFatEntry(0, 0xFF00 | g.mediaType, copy);
    SetFatEntry(1, 0xFFFF, copy);
  }
  if (!g.label.empty())
    WriteEntry(RootDirOffset(), RawName(Upper(g.label)), kAttrLabel, 0, 0, kDefaultDate, kDefaultTime);
}

Fat16Volume::Fat16Volume(std::vector<uint8_t> bytes, const Fat16Geometry& geometry)
    : bytes_(std::move(bytes)), geometry_(geometry) {}

Fat16Volume Fat16Volume::FromBytes(std::vector<uint8_t> bytes) {
  CheckRange(bytes, 0, kSectorSize);
  Fat16Geometry g;
  g.bytesPerSector = Load16(bytes, 0x0B);
  g.sectorsPerCluster = bytes[0x0D];
  g.reservedSectors = Load16(bytes, 0x0E);
  g.numFats = bytes[0x10];
  g.rootEntries = Load16(bytes, 0x11);
  // A 16-bit total of 0 means that the count is in the 32-bit field at 0x20.
  g.use32BitTotal = Load16(bytes, 0x13) == 0;
  g.totalSectors = g.use32BitTotal ? Load32(bytes, 0x20) : Load16(bytes, 0x13);
  g.mediaType = bytes[0x15];
  g.sectorsPerFat = Load16(bytes, 0x16);
  g.hiddenSectors = Load32(bytes, 0x1C);
  g.volumeId = Load32(bytes, 0x27);
  g.oemName = GetText(bytes, 0x03, 8);
  g.label = GetText(bytes, 0x2B, 11);
  // Kept with its padding, unlike the two GetText fields above.
  g.fsType = std::string(bytes.begin() + 0x36, bytes.begin() + 0x3E);
  // ClusterLimit divides by this value.
  Check(g.sectorsPerCluster > 0, "boot sector has 0 sectors per cluster");
  // A file that ends before the volume's last sector reads as zeros there.
  bytes.resize(std::max<size_t>(bytes.size(), static_cast<size_t>(g.totalSectors) * kSectorSize));
  return Fat16Volume(std::move(bytes), g);
}

Fat16Volume Fat16Volume::FromDisk(const std::vector<uint8_t>& disk, uint32_t firstSector) {
  const size_t start = static_cast<size_t>(firstSector) * kSectorSize;
  CheckRange(disk, start, kSectorSize);
  const uint16_t total16 = Load16(disk, start + 0x13);
  // The length comes from the volume's own boot sector, not from the partition table. If the disk
  // ends sooner, the copy is cut there and FromBytes fills up the rest with zeros.
  const size_t size = static_cast<size_t>(total16 ? total16 : Load32(disk, start + 0x20)) * kSectorSize;
  const auto first = disk.begin() + static_cast<std::ptrdiff_t>(start);
  return FromBytes(std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(
                                                           std::min(size, disk.size() - start))));
}

void Fat16Volume::WriteBootSector() {
  const Fat16Geometry& g = geometry_;
  std::vector<uint8_t>& b = bytes_;
  // A total above 65535 does not fit the 16-bit field. Exactly one of the two total fields is
  // filled and the other is 0, which is how FromBytes tells them apart.
  const bool total32 = g.use32BitTotal || g.totalSectors > 0xFFFF;
  // A short jump over the fields below: 2 bytes of instruction plus 0x3C lands on 0x3E, where the
  // boot code starts. The third byte is a no-op.
  b[0x00] = 0xEB;
  b[0x01] = 0x3C;
  b[0x02] = 0x90;
  PutText(b, 0x03, g.oemName, 8);
  Store16(b, 0x0B, g.bytesPerSector);
  b[0x0D] = g.sectorsPerCluster;
  Store16(b, 0x0E, g.reservedSectors);
  b[0x10] = g.numFats;
  Store16(b, 0x11, g.rootEntries);
  Store16(b, 0x13, total32 ? 0 : static_cast<uint16_t>(g.totalSectors));
  b[0x15] = g.mediaType;
  Store16(b, 0x16, g.sectorsPerFat);
  // The same track and head counts as in LbaToChs, so the volume and the partition table agree.
  Store16(b, 0x18, 63);   // sectors per track
  Store16(b, 0x1A, 255);  // heads
  Store32(b, 0x1C, g.hiddenSectors);
  Store32(b, 0x20, total32 ? g.totalSectors : 0);
  b[0x24] = 0x80;  // drive number
  // This value tells readers that the volume id, label and file system type follow.
  b[0x26] = 0x29;  // extended boot signature
  Store32(b, 0x27, g.volumeId);
  // "NO NAME" is the customary text for a volume without a label. The constructor then writes no
  // label entry in the root directory either.
  PutText(b, 0x2B, g.label.empty() ? "NO NAME" : Upper(g.label), 11);
  PutText(b, 0x36, g.fsType, 8);
  b[0x3E] = 0xEB;  // boot code: loop forever
  b[0x3F] = 0xFE;
  Store16(b, 0x1FE, 0xAA55);
}

uint32_t Fat16Volume::RootDirSectors() const {
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes, and one
  // entry more would take a 33rd.
  return (geometry_.rootEntries * kEntrySize + kSectorSize - 1) / kSectorSize;
}

uint32_t Fat16Volume::FirstDataSector() const {
  // The order on disk is reserved sectors, FATs, root directory, data. In the constructor's
  // example that is 1 + 2 * 32 + 32 = 97.
  return geometry_.reservedSectors + geometry_.numFats * geometry_.sectorsPerFat + RootDirSectors();
}

uint32_t Fat16Volume::ClusterLimit() const {
  // One past the highest cluster number, as numbering starts at 2. In the same example (8192 - 97)
  // / 1 + 2 = 8097, so 8096 is the last. Sectors left over at the end that don't fill a cluster
  // are not counted.
  return (geometry_.totalSectors - FirstDataSector()) / geometry_.sectorsPerCluster + 2;
}

uint32_t Fat16Volume::BytesPerCluster() const { return geometry_.sectorsPerCluster * kSectorSize; }

size_t Fat16Volume::FatOffset(int copy) const {
  if (copy < 0 || copy >= geometry_.numFats) Fail("no FAT copy " + std::to_string(copy));
  return static_cast<size_t>(geometry_.reservedSectors + copy * geometry_.sectorsPerFat) * kSectorSize;
}

size_t Fat16Volume::RootDirOffset() const {
  return static_cast<size_t>(geometry_.reservedSectors + geometry_.numFats * geometry_.sectorsPerFat) *
         kSectorSize;
}

size_t Fat16Volume::ClusterOffset(uint32_t cluster) const {
  if (cluster < 2 || cluster >= ClusterLimit()) Fail("no data cluster " + std::to_string(cluster));
  // Cluster 2 is the first in the data area. With data from sector 97 and one sector per cluster,
  // cluster 5 starts at sector 100.
  return (FirstDataSector() + static_cast<size_t>(cluster - 2) * geometry_.sectorsPerCluster) * kSectorSize;
}

uint16_t Fat16Volume::FatEntry(uint32_t cluster, int copy) const {
  // The bound is the room in the FAT, not ClusterLimit, so entries past the last cluster can still
  // be reached.
  if (cluster >= geometry_.sectorsPerFat * kSectorSize / 2) Fail("cluster beyond the FAT");
  return Load16(bytes_, FatOffset(copy) + 2 * cluster);
}

void Fat16Volume::SetFatEntry(uint32_t cluster, uint16_t value, int copy) {
  if (cluster >= geometry_.sectorsPerFat * kSectorSize / 2) Fail("cluster beyond the FAT");
  // A negative copy writes to all FATs, any other value to that one alone, which lets the copies
  // be made to differ.
  for (int c = 0; c < geometry_.numFats; ++c)
    if (copy < 0 || copy == c) Store16(bytes_, FatOffset(c) + 2 * cluster, value);
  // AllocateCluster searches upwards from lowestFree_, so a freed cluster below it would not be
  // found again without this.
  if (value == 0) lowestFree_ = std::min(lowestFree_, std::max<uint32_t>(cluster, 2));
}

std::vector<uint16_t> Fat16Volume::Chain(uint16_t first) const {
  std::vector<uint16_t> chain;
  for (uint32_t c = first; c < 0xFFF8; c = FatEntry(c)) {
    // Catches a link to a free or reserved entry (0 or 1) and one past the volume. The length
    // limit ends a chain that runs in a circle. A first of 0 fails too, so the root directory and
    // empty files must not be passed in.
    if (c < 2 || c >= ClusterLimit() || chain.size() >= ClusterLimit())
      Fail("broken cluster chain from " + std::to_string(first));
    chain.push_back(static_cast<uint16_t>(c));
  }
  return chain;
}

// Cluster 0 names the root directory, as ".." entries do.
std::vector<size_t> Fat16Volume::SlotOffsets(uint16_t dirCluster) const {
  std::vector<size_t> offsets;
  // The root lies in a fixed area outside the clusters and has no chain to follow.
  if (dirCluster == 0) {
    for (size_t i = 0; i < geometry_.rootEntries; ++i) offsets.push_back(RootDirOffset() + i * kEntrySize);
    return offsets;
  }
  for (uint16_t c : Chain(dirCluster))
    for (size_t i = 0; i < BytesPerCluster() / kEntrySize; ++i)
      offsets.push_back(ClusterOffset(c) + i * kEntrySize);
  return offsets;
}

std::optional<size_t> Fat16Volume::FindIn(uint16_t dirCluster, const std::array<uint8_t, 11>& name) const {
  const std::vector<size_t> offsets = SlotOffsets(dirCluster);
  // A first byte of 0x00 ends the directory and 0xE5 marks a deleted entry. The result is a slot
  // index, not a byte offset; callers look it up in SlotOffsets.
  for (size_t i = 0; i < offsets.size() && bytes_[offsets[i]] != 0x00; ++i)
    if (bytes_[offsets[i]] != 0xE5 && std::equal(name.begin(), name.end(), bytes_.begin() + offsets[i]))
      return i;
  return std::nullopt;
}

uint16_t Fat16Volume::ResolveDir(const std::vector<std::string>& parts, size_t count) const {
  // Starts at the root and goes down one folder per part. count lets ParentFor leave out the last
  // part, which does not exist yet; with a count of 0 the result is the root.
  uint16_t cluster = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<size_t> index = FindIn(cluster, ShortName(parts[i]));
    Check(index.has_value(), "no directory " + parts[i]);
    const size_t offset = SlotOffsets(cluster)[*index];
    Check(bytes_[offset + 11] & kAttrDirectory, parts[i] + " is not a directory");
    cluster = Load16(bytes_, offset + 26);
  }
  return cluster;
}

uint16_t Fat16Volume::ParentFor(const std::vector<std::string>& parts) const {
  // These checks run before a cluster is taken, so a bad path or a duplicate name throws with the
  // volume unchanged.
  Check(!parts.empty(), "the root cannot be added");
  const uint16_t parent = ResolveDir(parts, parts.size() - 1);
  Check(!FindIn(parent, ShortName(parts.back())), parts.back() + " exists already");
  return parent;
}

uint16_t Fat16Volume::AllocateCluster() {
  // A FAT size chosen by the caller may cover fewer clusters than the volume has, so the lower of
  // the two limits applies.
  const uint32_t end = std::min<uint32_t>(ClusterLimit(), geometry_.sectorsPerFat * kSectorSize / 2);
  for (uint32_t c = lowestFree_; c < end; ++c) {
    if (FatEntry(c) == 0) {
      // Marked as used at once, or the next call would hand out the same cluster. The mark also
      // makes it a complete chain of one. Its old contents are not cleared here.
      SetFatEntry(c, kEndOfChain);
      lowestFree_ = c + 1;
      return static_cast<uint16_t>(c);
    }
  }
  Fail("volume full");
}

size_t Fat16Volume::FreeSlot(uint16_t dirCluster) {
  for (size_t offset : SlotOffsets(dirCluster))
    if (bytes_[offset] == 0x00 || bytes_[offset] == 0xE5) return offset;
  // Only a folder with a cluster chain can grow; the root has a fixed number of slots.
  Check(dirCluster != 0, "root directory full");
  const uint16_t last = Chain(dirCluster).back();
  const uint16_t grown = AllocateCluster();
  SetFatEntry(last, grown);
  const size_t offset = ClusterOffset(grown);
  // Cleared so that the slots after the first read as the end of the directory and not as entries
  // made of old data.
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), BytesPerCluster(), 0);
  return offset;
}

void Fat16Volume::WriteEntry(size_t offset, const std::array<uint8_t, 11>& name, uint8_t attr,
                             uint16_t cluster, uint32_t size, uint16_t date, uint16_t time) {
  CheckRange(bytes_, offset, kEntrySize);
  // Clears the whole slot first, so nothing of a deleted entry remains in the fields not set
  // below.
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), kEntrySize, 0);
  std::copy(name.begin(), name.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  bytes_[offset + 11] = attr;
  Store16(bytes_, offset + 22, time);
  Store16(bytes_, offset + 24, date);
  Store16(bytes_, offset + 26, cluster);
  Store32(bytes_, offset + 28, size);
}

uint16_t Fat16Volume::AddDirectory(const std::string& path, uint16_t date, uint16_t time) {
  const std::vector<std::string> parts = SplitPath(path);
  const uint16_t parent = ParentFor(parts);
  const uint16_t cluster = AllocateCluster();
  const size_t offset = ClusterOffset(cluster);
  // The slots after "." and ".." must read as the end of the directory.
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), BytesPerCluster(), 0);
  WriteEntry(offset, RawName("."), kAttrDirectory, cluster, 0, date, time);
  // For a folder in the root, parent is 0, which is the value FAT expects in ".." there.
  WriteEntry(offset + kEntrySize, RawName(".."), kAttrDirectory, parent, 0, date, time);
  // The parent may need another cluster for this entry. The new folder's own cluster is already
  // marked as used, so the two can't collide.
  WriteEntry(FreeSlot(parent), ShortName(parts.back()), kAttrDirectory, cluster, 0, date, time);
  return cluster;
}

uint16_t Fat16Volume::AddFile(const std::string& path, const std::string& data, uint8_t attr,
                              uint16_t date, uint16_t time) {
  const std::vector<std::string> parts = SplitPath(path);
  const uint16_t parent = ParentFor(parts);
  // An empty file never enters the loop: it gets no cluster, and its entry stores 0 as the first
  // one.
  uint16_t first = 0;
  uint16_t previous = 0;
  for (size_t done = 0; done < data.size(); done += BytesPerCluster()) {
    const uint16_t cluster = AllocateCluster();
    // No data cluster has number 0, so 0 stands for "none yet". Each new cluster ends the chain
    // until the next is linked to it. With 512-byte clusters, 1200 bytes take three, filled with
    // 512, 512 and 176 bytes.
    if (previous)
      SetFatEntry(previous, cluster);
    else
      first = cluster;
    previous = cluster;
    const size_t count = std::min<size_t>(BytesPerCluster(), data.size() - done);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), count,
                bytes_.begin() + static_cast<std::ptrdiff_t>(ClusterOffset(cluster)));
  }
  WriteEntry(FreeSlot(parent), ShortName(parts.back()), attr, first,
             static_cast<uint32_t>(data.size()), date, time);
  return first;
}

size_t Fat16Volume::DirEntryOffset(const std::string& dirPath, size_t index) const {
  const std::vector<std::string> parts = SplitPath(dirPath);
  // Here every part of the path is a folder, so all are resolved. The index counts free and
  // deleted slots too, just as FindEntry's result does.
  const std::vector<size_t> offsets = SlotOffsets(ResolveDir(parts, parts.size()));
  Check(index < offsets.size(), "no slot " + std::to_string(index) + " in " + dirPath);
  return offsets[index];
}

void Fat16Volume::SetRawEntry(const std::string& dirPath, size_t index, const std::array<uint8_t, 32>& entry) {
  // Copies the 32 bytes unchecked and leaves the FAT alone, so a test can place entries that
  // AddFile would not write.
  std::copy(entry.begin(), entry.end(),
            bytes_.begin() + static_cast<std::ptrdiff_t>(DirEntryOffset(dirPath, index)));
}

std::optional<size_t> Fat16Volume::FindEntry(const std::string& dirPath, const std::string& name) const {
  const std::vector<std::string> parts = SplitPath(dirPath);
  // SplitPath upper-cases only the folder path, so the name needs its own call.
  return FindIn(ResolveDir(parts, parts.size()), ShortName(Upper(name)));
}

void Fat16Volume::Save(const std::string& path) const { WriteSparse(path, bytes_); }

// ---- DiskImage ----

DiskImage::DiskImage(uint32_t totalSectors) : bytes_(static_cast<size_t>(totalSectors) * kSectorSize) {
  Check(totalSectors > 0, "a disk needs its MBR sector");
  // The signature at the end of the first sector that marks it as an MBR.
  Store16(bytes_, 0x1FE, 0xAA55);
}

DiskImage DiskImage::WithVolume(const Fat16Volume& volume, int slot, uint8_t type, uint32_t firstSector) {
  // Rounded up, so a volume that ends in a partial sector still fits. The disk ends where the
  // volume does.
  const auto sectors = static_cast<uint32_t>((volume.bytes().size() + kSectorSize - 1) / kSectorSize);
  DiskImage disk(firstSector + sectors);
  disk.SetSlot(slot, type, firstSector, sectors);
  // The marker is set only for a volume in slot 0; for the other slots its bytes are zeros.
  disk.SetVirtualMarker(slot == 0);
  disk.PlaceVolume(firstSector, volume);
  return disk;
}

void DiskImage::SetVirtualMarker(bool present) {
  static constexpr char kMarker[] = "VornVirtual";
  // Copies the 11 letters without the closing null of the array.
  for (size_t i = 0; i < 11; ++i) bytes_[kMarkerOffset + i] = present ? kMarker[i] : 0;
}

void DiskImage::SetSlot(int k, uint8_t type, uint32_t firstSector, uint32_t sectorCount, uint8_t status,
                        std::optional<std::array<uint8_t, 6>> chs) {
  Check(k >= 0 && k <= 4, "no MBR slot " + std::to_string(k));
  // Callers may pass their own six bytes to get CHS values that disagree with the sector numbers.
  if (!chs) {
    const auto start = LbaToChs(firstSector);
    // The end is the last sector inside the partition, hence the - 1. A count of 0 uses the first
    // sector, since 0 + 0 - 1 would wrap round.
    const auto end = LbaToChs(sectorCount ? firstSector + sectorCount - 1 : firstSector);
    chs = std::array<uint8_t, 6>{start[0], start[1], start[2], end[0], end[1], end[2]};
  }
  const size_t offset = kSlotOffset + 16 * static_cast<size_t>(k);
  bytes_[offset] = status;
  std::copy_n(chs->begin(), 3, bytes_.begin() + static_cast<std::ptrdiff_t>(offset + 1));
  bytes_[offset + 4] = type;
  std::copy_n(chs->begin() + 3, 3, bytes_.begin() + static_cast<std::ptrdiff_t>(offset + 5));
  Store32(bytes_, offset + 8, firstSector);
  Store32(bytes_, offset + 12, sectorCount);
}

void DiskImage::PlaceVolume(uint32_t firstSector, const Fat16Volume& volume) {
  const size_t start = static_cast<size_t>(firstSector) * kSectorSize;
  // The volume must fit as a whole: it is never cut, and the disk does not grow.
  CheckRange(bytes_, start, volume.bytes().size());
  std::copy(volume.bytes().begin(), volume.bytes().end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
}

void DiskImage::Save(const std::string& path) const { WriteSparse(path, bytes_); }

// ---- Tools, folders and files ----

Fat16Volume MakeWithMkfs(uint32_t sectors, const std::vector<std::string>& extraArgs) {
  TempDir dir;
  const std::string path = dir.File("volume.img");
  WriteFile(path, "");
  // mkfs.fat takes the volume size from the file's length, so the empty file is stretched first.
  std::filesystem::resize_file(path, static_cast<uintmax_t>(sectors) * kSectorSize);
  std::vector<std::string> argv = {"mkfs.fat", "-F", "16"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back(path);
  const ToolResult result = RunTool(argv);
  Check(result.exitCode == 0, "mkfs.fat failed: " + result.output);
  // The bytes are read before dir goes out of scope and deletes the file.
  return Fat16Volume::FromBytes(ReadBytes(path));
}

TempDir::TempDir() {
  // An empty TMPDIR counts as unset; otherwise the folder would land in the root of the file
  // system.
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/fixture-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ is set only
  // afterwards.
  Check(mkdtemp(name.data()) != nullptr, "mkdtemp failed for " + name);
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // A failed open shows up here as well, since the stream stays bad through the write.
  Check(out.good(), "cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Check(in.good(), "cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void WriteSparse(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Holes are found in steps of this size: a chunk with a single non-zero byte is written in full.
  constexpr size_t kChunk = 64 * 1024;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "cannot create " + path);
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kChunk) {
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    const size_t size = std::min(kChunk, bytes.size() - at);
    if (std::all_of(first, first + static_cast<std::ptrdiff_t>(size), [](uint8_t b) { return b == 0; }))
      continue;  // left as a hole; the final ftruncate sets the size
    // pwrite may write less than asked, so the loop goes on from where it stopped; 0 or an error
    // ends it. Explicit offsets mean that skipped chunks need no seek.
    for (size_t done = 0; ok && done < size;) {
      const ssize_t n = pwrite(fd, bytes.data() + at + done, size - done, static_cast<off_t>(at + done));
      ok = n > 0;
      done += ok ? static_cast<size_t>(n) : 0;
    }
  }
  // Without this a file whose last chunks are all zeros would come out too short.
  ok = ok && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  // close comes first in the condition so that it runs even after a failed write. The check waits
  // until after it, or the exception would leak the descriptor.
  ok = close(fd) == 0 && ok;
  Check(ok, "cannot write " + path);
}

}  // namespace fixture
