// Builders for disk images: an MBR with the five slots as sysvolsh numbers them and
// FAT16 volumes of chosen geometry, plus temporary folders and small file helpers.
// Misuse (a missing parent folder, a full volume, a bad 8.3 name) throws
// std::runtime_error, which GoogleTest reports as a failure of the test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

inline constexpr uint32_t kSectorSize = 512;
inline constexpr uint16_t kDefaultDate = 0x3544;  // 2006-10-04
inline constexpr uint16_t kDefaultTime = 0x73D7;  // 14:30:46

// Little-endian fields of a byte buffer; offsets are checked.
uint16_t Load16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t Load32(const std::vector<uint8_t>& bytes, size_t offset);
void Store16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void Store32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// Boot-sector fields of a volume. Every field is written as given, so a test can break
// one of them; the layout itself always uses 512-byte sectors. Standard tools take a
// volume with fewer than 4,085 clusters for FAT12, whatever its type text says.
struct Fat16Geometry {
  uint16_t bytesPerSector = 512;
  uint16_t reservedSectors = 1;
  uint8_t numFats = 2;
  uint16_t rootEntries = 512;
  uint8_t sectorsPerCluster = 4;
  uint16_t sectorsPerFat = 0;  // 0 = smallest that covers all clusters
  uint32_t totalSectors = 20480;  // 5,101 clusters of 4 sectors: FAT16 to every tool
  bool use32BitTotal = false;  // 16-bit field 0, total in the 32-bit field at 0x20 (forced above 0xFFFF)
  std::string label = "FIXTURE";  // "" = no label entry, "NO NAME" in the boot sector
  uint32_t volumeId = 0x12345678;
  uint8_t mediaType = 0xF8;
  uint32_t hiddenSectors = 0;
  std::string oemName = "MSDOS5.0";
  std::string fsType = "FAT16   ";
};

// An in-memory FAT16 volume in the standard layout: boot sector, reserved sectors, the FAT
// copies, the root directory, the data area. Paths are DOS paths ("\DIAGS\A.TXT", "" or
// "\" for the root), upper-cased into 8.3 form; parents must exist.
class Fat16Volume {
 public:
  explicit Fat16Volume(const Fat16Geometry& geometry = {});
  // A volume made by another tool; geometry() is read from its boot sector.
  static Fat16Volume FromBytes(std::vector<uint8_t> bytes);
  // The volume whose boot sector is at firstSector of a whole-disk image.
  static Fat16Volume FromDisk(const std::vector<uint8_t>& disk, uint32_t firstSector);

  // Returns the new directory's first cluster; it holds "." and ".." (".." is 0 in the root).
  uint16_t AddDirectory(const std::string& path, uint16_t date = kDefaultDate,
                        uint16_t time = kDefaultTime);
  // Returns the file's first cluster, 0 for an empty file. Clusters are taken lowest free
  // first; a full subdirectory grows by one cluster.
  uint16_t AddFile(const std::string& path, const std::string& data, uint8_t attr = 0x20,
                   uint16_t date = kDefaultDate, uint16_t time = kDefaultTime);

  // Raw access for corruption tests. Byte offsets are relative to the volume's start.
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint16_t FatEntry(uint32_t cluster, int copy = 0) const;
  void SetFatEntry(uint32_t cluster, uint16_t value, int copy = -1);  // -1 every copy
  size_t FatOffset(int copy) const;
  size_t RootDirOffset() const;
  size_t ClusterOffset(uint32_t cluster) const;  // cluster 2 .. ClusterLimit() - 1
  // Offset of slot `index` of a directory (subdirectories: following its chain).
  size_t DirEntryOffset(const std::string& dirPath, size_t index) const;
  void SetRawEntry(const std::string& dirPath, size_t index, const std::array<uint8_t, 32>& entry);
  // Slot index of the live entry with that 8.3 name (files, directories, labels alike).
  std::optional<size_t> FindEntry(const std::string& dirPath, const std::string& name) const;

  // Geometry as built (sectorsPerFat resolved) or as read by FromBytes.
  const Fat16Geometry& geometry() const { return geometry_; }
  uint32_t ClusterLimit() const;  // data clusters + 2
  uint32_t BytesPerCluster() const;
  uint32_t RootDirSectors() const;
  uint32_t FirstDataSector() const;  // relative to the volume's start
  uint32_t TotalSectors() const { return geometry_.totalSectors; }

  void Save(const std::string& path) const;

 private:
  Fat16Volume(std::vector<uint8_t> bytes, const Fat16Geometry& geometry);
  void WriteBootSector();
  std::vector<uint16_t> Chain(uint16_t first) const;
  std::vector<size_t> SlotOffsets(uint16_t dirCluster) const;
  std::optional<size_t> FindIn(uint16_t dirCluster, const std::array<uint8_t, 11>& name) const;
  uint16_t ResolveDir(const std::vector<std::string>& parts, size_t count) const;
  uint16_t AllocateCluster();
  size_t FreeSlot(uint16_t dirCluster);
  uint16_t ParentFor(const std::vector<std::string>& parts) const;
  void WriteEntry(size_t offset, const std::array<uint8_t, 11>& name, uint8_t attr,
                  uint16_t cluster, uint32_t size, uint16_t date, uint16_t time);

  std::vector<uint8_t> bytes_;
  Fat16Geometry geometry_;
  uint32_t lowestFree_ = 2;  // no free cluster below it (FAT edits through bytes() aside)
};

// A whole disk: the MBR in sector 0 (signature 0xAA55) and the volumes placed on it.
class DiskImage {
 public:
  static constexpr size_t kMarkerOffset = 0x1A3;  // "VornVirtual", 11 bytes
  static constexpr size_t kSlotOffset = 0x1AE;    // slot k at kSlotOffset + 16 * k

  explicit DiskImage(uint32_t totalSectors);
  // The common case: a disk just large enough, slot `slot` sized to the volume. Slot 0
  // also gets the virtual-slot marker, without which it cannot be mounted.
  static DiskImage WithVolume(const Fat16Volume& volume, int slot = 2, uint8_t type = 0xDE,
                              uint32_t firstSector = 63);

  void SetVirtualMarker(bool present);
  // Slot k = 0..4: status, start CHS, type, end CHS, first sector, count. Without `chs`
  // (start then end) the CHS bytes are computed for 255 heads and 63 sectors per track.
  void SetSlot(int k, uint8_t type, uint32_t firstSector, uint32_t sectorCount,
               uint8_t status = 0, std::optional<std::array<uint8_t, 6>> chs = std::nullopt);
  void PlaceVolume(uint32_t firstSector, const Fat16Volume& volume);

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t TotalSectors() const { return static_cast<uint32_t>(bytes_.size() / kSectorSize); }
  void Save(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
};

// Formats a volume of `sectors` sectors with `mkfs.fat -F 16 <extraArgs>` and reads it back.
Fat16Volume MakeWithMkfs(uint32_t sectors, const std::vector<std::string>& extraArgs = {});

// A fresh folder under $TMPDIR (else /tmp), removed with its contents by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view data);
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
// Writes `bytes`, leaving runs of zeros as holes so that large images stay cheap.
void WriteSparse(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace fixture
