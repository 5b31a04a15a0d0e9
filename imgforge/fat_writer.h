// Writes a whole FAT volume in one pass: the boot sector with its BPB, the
// second stage in the reserved sectors, both FAT copies, the root directory,
// then the data area in cluster order, each folder and file in one run of
// consecutive clusters. Everything is placed before the first byte is
// written, so each FAT and each directory is written once.
#pragma once

#include "boot_program.h"
#include "exit_codes.h"
#include "fat_geometry.h"
#include "platform/image_io.h"
#include "short_names.h"
#include "source_tree.h"

#include <cstdint>
#include <span>
#include <vector>

namespace imgforge {

// Where a volume goes: an image file at an offset, or memory.
class VolumeOutput {
 public:
  virtual ~VolumeOutput() = default;
  // Both return an errno value, 0 when all went well; offsets are the volume's.
  virtual int Write(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  virtual platform::ImageFile::CopyResult Copy(platform::SourceFile& file, uint64_t offset, uint64_t length,
                                               int* error) = 0;
};

class FileOutput : public VolumeOutput {
 public:
  FileOutput(platform::ImageFile& image, uint64_t volumeOffset) : image_(image), base_(volumeOffset) {}
  int Write(uint64_t offset, std::span<const uint8_t> bytes) override;
  platform::ImageFile::CopyResult Copy(platform::SourceFile& file, uint64_t offset, uint64_t length,
                                       int* error) override;

 private:
  platform::ImageFile& image_;
  uint64_t base_;
};

// The volume in memory (bytes must be as large as the volume).
class MemoryOutput : public VolumeOutput {
 public:
  explicit MemoryOutput(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int Write(uint64_t offset, std::span<const uint8_t> bytes) override;
  platform::ImageFile::CopyResult Copy(platform::SourceFile& file, uint64_t offset, uint64_t length,
                                       int* error) override;

 private:
  std::vector<uint8_t>& bytes_;
};

struct VolumeSpec {
  FatGeometry geometry;
  ShortName label{};  // all blanks: the volume has no label
  uint32_t serial = 0;
  int64_t now = 0;  // the label entry's time
  const BootProgram* boot = nullptr;  // its reserved sectors must be geometry's
};

// Fills the boot sector: the program's jump and code with the BPB of spec.
Sector MakeBootSector(const VolumeSpec& spec);

// Writes the volume. The tree must fit (CheckTreeFits). Failures:
// ERROR_WRITING_BOOT_SECTOR, ERROR_WRITING_FAT, ERROR_WRITING_FAT_MIRROR,
// ERROR_WRITING_DIRECTORY_ENTRY (the root or a folder), ERROR_WRITING_FILE,
// and those of OpenSourceFile and ERROR_READING_INSERTED_FILE for a file.
Failure WriteFatVolume(const VolumeSpec& spec, const SourceTree& tree, VolumeOutput& out);

}  // namespace imgforge
