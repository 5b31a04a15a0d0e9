#include "fat/listing_deletion.h"

#include <cassert>

#include "base/error_codes.h"
#include "base/text.h"
#include "fat/directory.h"
#include "fat/file_transfer.h"
#include "fat/names_paths.h"
#include "fat/partition.h"
#include "fat_format/fat_format.h"

namespace {

// Sectors a run holds at most: a cluster of 32 KiB.
constexpr unsigned kRunSectors = 64;

// The bytes a name keeps through its path and FindFile's form: upper-case letters, digits
// and the punctuation FAT allows, no blank, no dot.
bool IsPlainByte(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || fatfmt::IsShortNameSpecial(static_cast<char>(b));
}

// Plain bytes, then blanks only.
bool IsPlainField(const uint8_t* field, unsigned width, bool may_be_blank) {
  unsigned i = 0;
  while (i < width && IsPlainByte(field[i])) ++i;
  if (i == 0 && !may_be_blank) return false;
  for (; i < width; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

// A name whose path gives back its own 11 bytes as FindFile's form: the lookup by the path
// looks for exactly this entry's bytes.
bool IsPlainName(const DirEntry& entry) {
  return IsPlainField(entry.bytes.data(), 8, false) && IsPlainField(entry.bytes.data() + 8, 3, true);
}

bool IsLivePiece(const uint8_t* e, uint8_t checksum) {
  return e[0] != kEndOfDirectory && e[0] != kDeletedEntry && fatfmt::IsLongNamePiece(e[fatfmt::DIR_ATTRIBUTES]) &&
         e[fatfmt::LDIR_CHECKSUM] == checksum;
}

std::string FormOf(const DirEntry& entry) {
  return std::string(reinterpret_cast<const char*>(entry.bytes.data()), fatfmt::kNameBytes);
}

}  // namespace

ListingDeletion::ListingDeletion(DirSearch& search, std::function<void(const Failure&)> failed)
    : part_(search.part), search_(search), failed_(std::move(failed)), run_bytes_(run_area_.Reserve(kRunSectors)) {
  waiting_.reserve(kRunSectors * kEntriesPerSector);
}

bool ListingDeletion::MayWait(const DirEntry& entry) {
  Drive& drive = part_.drive;
  const uint32_t guard = drive.PartitionEndSector();
  if (!checked_) {
    // Each path resolves to the listed directory, reading only what the run already holds;
    // no write of the FAT meets the end of the partition; and no verbose line of the
    // listing comes between a file and its messages.
    checked_ = true;
    const MountedVolume& volume = part_.volume;
    uint16_t cluster = 0;
    const bool resolved = ResolveDirectoryPath(part_, JoinPath(search_.path, ""), &cluster) && cluster == search_.cluster;
    const uint32_t last_fat = volume.PartitionStartSector + volume.reserved_sectors + 2u * volume.sectors_per_fat - 1;
    may_wait_ = resolved && (guard == 0 || last_fat <= guard) && !part_.console().VerboseMode();
  }
  // Once a read has failed in the run, each lookup by a path may read that sector again and
  // log it: every file goes that way.
  if (!may_wait_ || drive.FailedReads() != 0 || !IsPlainName(entry)) return false;
  if (!staying_.empty() && staying_.count(FormOf(entry)) != 0) return false;
  return (guard == 0 || search_.sector <= guard) && ClaimChain(entry.first_cluster());
}

// A chain FreeClusterChain frees whole, sharing no cluster with a waiting file's: freeing the
// waiting files' chains one after the other then says nothing. Its clusters are claimed.
bool ListingDeletion::ClaimChain(uint16_t first) {
  if (part_.fat.CheckClusterChain(first)) return false;
  if (claimed_.empty()) claimed_.assign(part_.volume.ClusterLimit, false);
  last_claim_ = claimed_list_.size();
  for (uint32_t c = first; c != 0;) {
    if (claimed_[c]) {
      Unclaim();
      return false;
    }
    claimed_[c] = true;
    claimed_list_.push_back(static_cast<uint16_t>(c));
    const uint16_t value = part_.fat.FatLink(c);
    if (ClassifyFatEntry(value) == FAT_ENTRY_END) break;
    c = value;
  }
  return true;
}

// The run holds `sector` as its last sector, as the drive holds it. False when the sector
// could not be read.
bool ListingDeletion::TakeSector(uint32_t sector) {
  if (count_ > 0 && sector == first_ + count_ - 1) return true;
  const bool follows = count_ > 0 && count_ < kRunSectors && sector == first_ + count_ && search_.previous_sector == sector - 1;
  if (count_ > 0 && !follows) WriteRun();
  if (part_.drive.ReadHardDriveSector(sector, SectorAt(count_)) != 0) return false;
  if (count_ == 0) {
    first_ = sector;
    before_run_ = search_.previous_sector;
  }
  ++count_;
  return true;
}

// Marks the run of long-name pieces directly before the entry (its checksum) deleted, as
// DropLongName does. False, marking nothing, when the pieces may go on before the run.
bool ListingDeletion::MarkLongName(unsigned index, unsigned slot, const DirEntry& entry) {
  // Most entries have no long name: nothing to look for unless a piece may precede it.
  if (slot > 0 && !fatfmt::IsLongNamePiece(SectorAt(index)[(slot - 1) * kDirEntrySize + fatfmt::DIR_ATTRIBUTES]))
    return true;
  const uint8_t checksum = fatfmt::LongNameChecksum(entry.bytes.data());
  std::vector<uint8_t*> pieces;
  for (;;) {
    if (slot == 0 && index == 0) {
      if (before_run_ != 0) {
        SectorBuffer before;
        if (part_.drive.ReadHardDriveSector(before_run_, before.data()) != 0) return false;
        if (IsLivePiece(before.data() + (kEntriesPerSector - 1) * kDirEntrySize, checksum)) return false;
      }
      break;
    }
    if (slot == 0) {
      --index;
      slot = kEntriesPerSector;
    }
    --slot;
    uint8_t* e = SectorAt(index) + slot * kDirEntrySize;
    if (!IsLivePiece(e, checksum)) break;
    pieces.push_back(e);
  }
  for (uint8_t* e : pieces) e[0] = kDeletedEntry;
  return true;
}

void ListingDeletion::Delete(const DirEntry& entry) {
  if (MayWait(entry)) {
    const uint32_t sector = search_.sector;
    const unsigned slot = search_.position - 1;
    const bool in_run = count_ > 0 && sector == first_ + count_ - 1;
    if (TakeSector(sector)) {
      const unsigned index = sector - first_;
      if (MarkLongName(index, slot, entry)) {
        SectorAt(index)[slot * kDirEntrySize] = kDeletedEntry;
        waiting_.push_back({sector, static_cast<uint8_t>(slot), entry.first_byte()});
        return;
      }
      // A sector no waiting file is in is not written.
      if (!in_run) --count_;
    }
    Unclaim();
  }
  WriteRun();
  FreeWritten();
  DeleteByPath(entry);
}

// Gives up the claim of the last chain claimed.
void ListingDeletion::Unclaim() {
  for (size_t i = last_claim_; i < claimed_list_.size(); ++i) claimed_[claimed_list_[i]] = false;
  claimed_list_.resize(last_claim_);
}

void ListingDeletion::Finish() {
  WriteRun();
  FreeWritten();
}

void ListingDeletion::WriteRun() {
  if (count_ == 0) return;
  uint32_t done = 0;
  const int code = WritePartitionSectors(part_, first_, count_, run_bytes_, &done);
  std::vector<Waiting> waiting;
  waiting.swap(waiting_);
  count_ = 0;
  size_t written = 0;
  for (; written < waiting.size() && (code == 0 || waiting[written].sector < first_ + done); ++written)
    written_.push_back(EntryOf(waiting[written]).first_cluster());
  if (code == 0) return;
  FreeWritten();
  // The first file of the sector that could not be written made the write that failed; the
  // others go as DeleteFAT16File goes, each with its own lookup and write.
  assert(written < waiting.size() && waiting[written].sector == first_ + done);
  const DirEntry failed = EntryOf(waiting[written]);
  Report(Fail(UNABLE_TO_WRITE_DIRECTORY,
              StrFormat("Unable To Write Changed Sector Back To The Drive, Error: %ld", static_cast<long>(code))),
         &failed);
  for (size_t k = written + 1; k < waiting.size(); ++k) DeleteByPath(EntryOf(waiting[k]));
}

// The clusters of the files whose entries are written: each chain freed in turn (all whole,
// none shared), and one write-back for what today's order writes back after each file.
void ListingDeletion::FreeWritten() {
  for (uint16_t first : written_) {
    const size_t begin = touched_.size();
    [[maybe_unused]] Failure freed = part_.fat.FreeChain(first, &touched_);
    assert(!freed);
    freed_.push_back({begin, touched_.size()});
  }
  written_.clear();
  for (uint16_t c : claimed_list_) claimed_[c] = false;
  claimed_list_.clear();
  WriteBack();
}

// One write-back for the freed files. When it fails, the file whose own write-back would
// have met the failing sector first gets its message, and each file after it tries the
// sectors still pending again, as its own write-back would.
void ListingDeletion::WriteBack() {
  if (freed_.empty()) return;
  FatTables& fat = part_.fat;
  const bool pending = fat.AnySectorUnknown();
  Failure result = fat.WriteFatTables();
  if (result) {
    size_t first = 0;
    if (!pending && result.code != FAT_TABLE_COMPARE_FAILED) {
      auto met = [&](const Freed& f) {
        for (size_t i = f.begin; i < f.end; ++i) {
          if (fat.SectorUnknown(touched_[i])) return true;
        }
        return false;
      };
      while (first < freed_.size() && !met(freed_[first])) ++first;
      if (first == freed_.size()) first = 0;
    }
    Report(result, nullptr);
    for (size_t k = first + 1; k < freed_.size(); ++k) {
      if (Failure again = fat.WriteFatTables()) Report(again, nullptr);
    }
  }
  freed_.clear();
  touched_.clear();
}

void ListingDeletion::DeleteByPath(const DirEntry& entry) {
  // Whatever failed, a later entry of the name goes today's way.
  if (Failure failed = DeleteFAT16File(part_, JoinPath(search_.path, DirEntryFileName(entry)))) Report(failed, &entry);
}

DirEntry ListingDeletion::EntryOf(const Waiting& file) {
  DirEntry entry = DirEntry::FromBytes(SectorAt(file.sector - first_) + file.slot * kDirEntrySize);
  entry.bytes[0] = file.first_byte;
  return entry;
}

void ListingDeletion::Report(const Failure& failure, const DirEntry* staying) {
  // A later entry of its name would be found by a lookup instead of itself.
  if (staying) staying_.insert(FormOf(*staying));
  failed_(failure);
}
