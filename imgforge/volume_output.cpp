/*
 * Puts a volume's bytes into an image file through a buffer, or straight into memory. For the
 * file, Write and Copy both ask MakeRoom for space, which either extends the held piece or sends
 * it out through Finish and begins another. The caller must end with Finish, or the last piece
 * never reaches the image, and its error would go unnoticed.
 */
#include "volume_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace imgforge {

int FileOutput::MakeRoom(uint64_t offset) {
  if (piece_.empty()) piece_.resize(kPieceBytes);
  uint64_t end = pieceStart_ + used_;
  // With pieceStart_ 0 and used_ 1000, a write at 1536 joins after 536 zeros. The last test leaves
  // at least one byte free, so the loops of the callers advance.
  if (used_ > 0 && offset >= end && offset - end <= kMaxJoinedGap && offset - pieceStart_ < kPieceBytes) {
    size_t joined = static_cast<size_t>(offset - pieceStart_);
    // The buffer is reused, so the gap may still hold bytes of an earlier piece.
    std::fill(piece_.begin() + static_cast<ptrdiff_t>(used_), piece_.begin() + static_cast<ptrdiff_t>(joined), 0);
    used_ = joined;
    return 0;
  }
  if (int error = Finish()) return error;
  pieceStart_ = offset;
  return 0;
}

int FileOutput::Finish() {
  if (used_ == 0) return 0;
  uint64_t written = 0;
  int error = image_.Write(base_ + pieceStart_, std::span(piece_.data(), used_), &written);
  failedAt_ = pieceStart_ + written;
  // The piece is given up even after an error, so a later Finish does not send it again.
  pieceStart_ += used_;
  used_ = 0;
  return error;
}

int FileOutput::Write(uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (int error = MakeRoom(offset)) return error;
    size_t n = std::min(bytes.size(), kPieceBytes - used_);
    std::memcpy(piece_.data() + used_, bytes.data(), n);
    used_ += n;
    offset += n;
    bytes = bytes.subspan(n);
  }
  return 0;
}

VolumeOutput::CopyResult FileOutput::Copy(platform::SourceFile& file, uint64_t offset, uint64_t length, int* error) {
  while (length > 0) {
    if ((*error = MakeRoom(offset)) != 0) return CopyResult::WriteFailed;
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, kPieceBytes - used_));
    // Reads straight into the piece. A read may return less than want; the loop then asks for the
    // rest.
    int64_t n = file.Read(std::span(piece_.data() + used_, want), error);
    if (n < 0) return CopyResult::ReadFailed;
    if (n == 0) return CopyResult::SourceShort;
    used_ += static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return CopyResult::Copied;
}

int MemoryOutput::Write(uint64_t offset, std::span<const uint8_t> bytes) {
  if (offset + bytes.size() > bytes_.size()) {
    failedAt_ = std::max<uint64_t>(offset, bytes_.size());
    return ENOSPC;
  }
  std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
  return 0;
}

VolumeOutput::CopyResult MemoryOutput::Copy(platform::SourceFile& file, uint64_t offset, uint64_t length,
                                            int* error) {
  // Tested before the first read, so a copy that does not fit takes nothing from file.
  if (offset + length > bytes_.size()) {
    failedAt_ = std::max<uint64_t>(offset, bytes_.size());
    *error = ENOSPC;
    return CopyResult::WriteFailed;
  }
  uint8_t* at = bytes_.data() + offset;
  while (length > 0) {
    int64_t n = file.Read(std::span(at, static_cast<size_t>(length)), error);
    if (n < 0) return CopyResult::ReadFailed;
    if (n == 0) return CopyResult::SourceShort;
    at += n;
    length -= static_cast<uint64_t>(n);
  }
  return CopyResult::Copied;
}

}  // namespace imgforge
