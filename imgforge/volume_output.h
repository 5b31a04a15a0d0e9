// Where a FAT volume is written: into the image file at the volume's offset,
// or into memory (the CD's boot images). The image file takes the volume as
// one stream: each write that begins where the one before it ended, or a
// little after it (the bytes between are zeros, as the image is), joins a
// piece of up to kPieceBytes that goes out in one call, so the volume is
// written in large pieces without holes, the way the kernel writes fastest.
#pragma once

#include "platform/image_io.h"

#include <cstdint>
#include <span>
#include <vector>

namespace imgforge {

class VolumeOutput {
 public:
  enum class CopyResult { Copied, SourceShort, ReadFailed, WriteFailed };

  virtual ~VolumeOutput() = default;
  // Offsets are the volume's. A write error (an errno value) may come from
  // bytes given earlier; FailedAt then tells the volume offset of the first
  // byte that did not reach the image.
  virtual int Write(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  // Copies the first length bytes of file to offset. SourceShort: the file
  // ended before length bytes (it shrank since it was measured); ReadFailed
  // and WriteFailed set error.
  virtual CopyResult Copy(platform::SourceFile& file, uint64_t offset, uint64_t length, int* error) = 0;
  // Writes what is still held back.
  virtual int Finish() = 0;
  uint64_t FailedAt() const { return failedAt_; }

 protected:
  uint64_t failedAt_ = 0;
};

class FileOutput : public VolumeOutput {
 public:
  static constexpr size_t kPieceBytes = 8 << 20;
  // Zeros that may join two writes: at most a cluster's unused end.
  static constexpr uint64_t kMaxJoinedGap = 64 * 1024;

  FileOutput(platform::ImageFile& image, uint64_t volumeOffset) : image_(image), base_(volumeOffset) {}
  int Write(uint64_t offset, std::span<const uint8_t> bytes) override;
  CopyResult Copy(platform::SourceFile& file, uint64_t offset, uint64_t length, int* error) override;
  int Finish() override;

 private:
  // Room in the piece for bytes from offset on, at least one byte: the piece
  // is written out first when offset cannot join it or it is full.
  int MakeRoom(uint64_t offset);

  platform::ImageFile& image_;
  uint64_t base_;
  std::vector<uint8_t> piece_;
  uint64_t pieceStart_ = 0;  // the volume offset of piece_[0]
  size_t used_ = 0;
};

// The volume in memory (bytes must be as large as the volume).
class MemoryOutput : public VolumeOutput {
 public:
  explicit MemoryOutput(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int Write(uint64_t offset, std::span<const uint8_t> bytes) override;
  CopyResult Copy(platform::SourceFile& file, uint64_t offset, uint64_t length, int* error) override;
  int Finish() override { return 0; }

 private:
  std::vector<uint8_t>& bytes_;
};

}  // namespace imgforge
