#include "fat/directory_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "fat_format/fat_format.h"

using namespace fatfmt;

// The file and subdirectory cases compare 11 bytes without checking the length of form, so form
// must hold that many; Look turns other lengths away before it calls this.
bool DirectoryQuery::Matches(const uint8_t* name, uint8_t attributes) const {
  switch (kind) {
    case kFreeSlot:
      return name[0] == kEndOfDirectory || name[0] == kDeletedEntry;
    case kNamed:
      return form.size() == 11 && std::memcmp(name, form.data(), 11) == 0;
    case kFile:
      return name[0] != kDeletedEntry && std::memcmp(name, form.data(), 11) == 0 &&
             (attributes & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) == 0;
    case kSubdirectory:
      return name[0] != kDeletedEntry && std::memcmp(name, form.data(), 11) == 0 && (attributes & ATTR_DIRECTORY) != 0;
  }
  return false;
}

namespace {

// 65,536 entries, the most a FAT directory holds (and the largest root area); beyond, lookups
// read on as scans do. Each index then takes a few MiB at most.
constexpr uint32_t kMostCoveredSectors = 4096;
// Lookups touch the root, the directories of a path and the one being worked in.
constexpr size_t kMostIndexes = 6;

constexpr uint32_t kNoPosition = DirectoryIndex::kNone;

bool IsLivePiece(const uint8_t* name, uint8_t attributes) {
  return name[0] != kEndOfDirectory && name[0] != kDeletedEntry && fatfmt::IsLongNamePiece(attributes);
}

// The first marked slot from sector ordinal `from` on.
uint32_t FirstMarked(const std::vector<uint16_t>& marks, uint32_t from) {
  for (uint32_t k = from; k < marks.size(); ++k) {
    // The lowest set bit is the earliest slot: marks[2] == 0x0028 gives 2 * 16 + 3 = 35.
    if (marks[k] != 0) return k * 16 + static_cast<uint32_t>(std::countr_zero(marks[k]));
  }
  return kNoPosition;
}

// The first marked position after the marks of sector ordinal k changed.
void Renew(uint32_t& first, const std::vector<uint16_t>& marks, uint32_t k) {
  if (first != kNoPosition && first / 16 < k) return;  // an earlier one still stands
  // Here first is unset or lies in sector k or later, so any mark in k takes its place. If k held
  // the first mark and lost it, the search can start at k + 1, because no earlier sector had one.
  if (marks[k] != 0) {
    first = k * 16 + static_cast<uint32_t>(std::countr_zero(marks[k]));
  } else if (first != kNoPosition && first / 16 == k) {
    first = FirstMarked(marks, k + 1);
  }
}

}  // namespace

DirectoryIndex& DirectoryIndexes::IndexOfDirectory(const FatTables& fat, uint16_t cluster) {
  auto at = std::find_if(indexes_.begin(), indexes_.end(), [cluster](const auto& i) { return i->cluster() == cluster; });
  if (at == indexes_.end()) {
    if (indexes_.size() == kMostIndexes) indexes_.pop_back();
    indexes_.insert(indexes_.begin(), std::make_unique<DirectoryIndex>(cluster, drive_.ForgottenCount()));
  } else {
    std::rotate(indexes_.begin(), at, at + 1);
  }
  DirectoryIndex& index = *indexes_.front();
  if (!index.Holds(fat, drive_.ForgottenCount())) index.Reset(drive_.ForgottenCount());
  return index;
}

bool DirectoryIndexes::HasIndex(uint16_t cluster) const {
  return std::any_of(indexes_.begin(), indexes_.end(), [cluster](const auto& i) { return i->cluster() == cluster; });
}

void DirectoryIndexes::SectorsWritten(uint32_t first, uint32_t count, const uint8_t* bytes) {
  if (count == 0) return;
  for (auto& index : indexes_) {
    if (!index->Covers(first, count)) continue;
    for (uint32_t i = 0; i < count; ++i) index->SectorChanged(first + i, bytes + static_cast<size_t>(i) * kSectorSize);
  }
}

void DirectoryIndexes::SectorUnknown(uint32_t sector) {
  for (auto& index : indexes_) {
    if (index->Covers(sector, 1)) index->SectorChanged(sector, nullptr);
  }
}

DirectoryIndex::Key DirectoryIndex::KeyOf(const uint8_t* name) {
  // The key starts zeroed because only three bytes are copied into tail; leftover bytes would make
  // equal names differ.
  Key key{0, 0};
  std::memcpy(&key.head, name, 8);
  std::memcpy(&key.tail, name + 8, 3);
  return key;
}

bool DirectoryIndex::Holds(const FatTables& fat, uint64_t forgotten) const {
  if (forgotten != forgotten_) return false;
  for (size_t i = 0; i + 1 < clusters_.size(); ++i) {
    if (fat.FatLink(clusters_[i]) != clusters_[i + 1]) return false;
  }
  // A directory that grew goes on past what was its end.
  if (complete_ && !clusters_.empty()) return ClassifyFatEntry(fat.FatLink(clusters_.back())) == FAT_ENTRY_END;
  return true;
}

void DirectoryIndex::Reset(uint64_t forgotten) {
  forgotten_ = forgotten;
  sectors_.clear();
  ordinal_of_.clear();
  records_.clear();
  first_of_.Clear();
  next_of_.clear();
  end_marks_.clear();
  free_marks_.clear();
  first_end_ = first_free_ = kNone;
  walk_.reset();
  clusters_.clear();
  complete_ = stalled_ = false;
  lowest_ = UINT32_MAX;
  highest_ = 0;
}

DirectoryIndex::Answer DirectoryIndex::Look(const DirectoryQuery& query) const {
  // Beyond what is covered only a scan from the start meets the sector that failed again.
  const Outcome undecided = complete_ ? Outcome::kEnd : stalled_ ? Outcome::kScan : Outcome::kReadOn;
  if (query.kind == DirectoryQuery::kFreeSlot) {
    if (first_free_ != kNone) return {Outcome::kFound, SlotAt(first_free_)};
    return {undecided, {}};
  }
  // Deleted entries and end markers are not kept by name.
  if (query.form.size() != 11 || query.form[0] == static_cast<char>(kDeletedEntry) || query.form[0] == 0)
    return {Outcome::kScan, {}};
  const uint32_t* head = first_of_.Find(KeyOf(reinterpret_cast<const uint8_t*>(query.form.data())));
  for (uint32_t p = head ? *head : kNone; p != kNone && p < first_end_; p = next_of_[p]) {
    if (query.Matches(records_[p].name, records_[p].attributes)) return {Outcome::kFound, SlotAt(p)};
  }
  if (first_end_ != kNone) return {Outcome::kEnd, {}};
  return {undecided, {}};
}

uint32_t DirectoryIndex::NextUncovered(FatTables& fat) {
  uint32_t sector = 0;
  if (!walk_) {
    walk_ = OpenSectorWalk(fat, cluster_, &sector);
    if (cluster_ != ROOT_DIR_CLUSTER) clusters_.push_back(cluster_);
    return sector;
  }
  sector = NextSector(fat, *walk_);
  if (sector != 0 && cluster_ != ROOT_DIR_CLUSTER && walk_->current_cluster != clusters_.back())
    clusters_.push_back(walk_->current_cluster);
  return sector;
}

void DirectoryIndex::Add(uint32_t sector, const uint8_t* bytes) {
  // Once a sector has been left out, later ones must be too: ordinals follow directory order, and
  // a gap would shift every later position.
  if (stalled_) return;
  if (sectors_.size() >= kMostCoveredSectors) {
    stalled_ = true;
    return;
  }
  const uint32_t ordinal = static_cast<uint32_t>(sectors_.size());
  sectors_.push_back(sector);
  ordinal_of_[sector] = ordinal;
  // Parse looks at the old record before it stores the new one, so the slots must exist first. A
  // zero first name byte counts as not live, so nothing is unlinked for it.
  records_.resize(records_.size() + 16);
  next_of_.resize(next_of_.size() + 16, kNone);
  end_marks_.push_back(0);
  free_marks_.push_back(0);
  lowest_ = std::min(lowest_, sector);
  highest_ = std::max(highest_, sector);
  Parse(ordinal, bytes);
}

bool DirectoryIndex::Finish() {
  if (walk_->cut) {
    Reset(forgotten_);
    return false;
  }
  if (!stalled_) complete_ = true;
  return true;
}

void DirectoryIndex::SectorChanged(uint32_t sector, const uint8_t* bytes) {
  auto at = ordinal_of_.find(sector);
  if (at == ordinal_of_.end()) return;
  if (!bytes) {
    Reset(forgotten_);
    return;
  }
  Parse(at->second, bytes);
}

void DirectoryIndex::Parse(uint32_t ordinal, const uint8_t* bytes) {
  uint16_t ends = 0, frees = 0;
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const uint32_t position = ordinal * 16 + slot;
    const uint8_t* e = bytes + slot * kEntryBytes;
    Record& r = records_[position];
    const bool was_live = r.name[0] != kEndOfDirectory && r.name[0] != kDeletedEntry;
    const bool live = e[0] != kEndOfDirectory && e[0] != kDeletedEntry;
    // A sector written again mostly keeps its names: only changed ones move in the lists.
    const bool renamed = was_live != live || std::memcmp(r.name, e, 11) != 0;
    if (was_live && renamed) Unlink(position);
    std::memcpy(r.name, e, 11);
    r.attributes = e[fatfmt::DIR_ATTRIBUTES];
    r.checksum = e[fatfmt::LDIR_CHECKSUM];
    if (e[0] == kEndOfDirectory) ends |= static_cast<uint16_t>(1u << slot);
    if (!live) frees |= static_cast<uint16_t>(1u << slot);
    if (live && renamed) Link(position);
  }
  end_marks_[ordinal] = ends;
  free_marks_[ordinal] = frees;
  Renew(first_end_, end_marks_, ordinal);
  Renew(first_free_, free_marks_, ordinal);
}

void DirectoryIndex::Link(uint32_t position) {
  uint32_t& head = first_of_.At(KeyOf(records_[position].name));
  if (head == kNone || position < head) {
    next_of_[position] = head;
    head = position;
    return;
  }
  uint32_t p = head;
  while (next_of_[p] != kNone && next_of_[p] < position) p = next_of_[p];
  next_of_[position] = next_of_[p];
  next_of_[p] = position;
}

void DirectoryIndex::Unlink(uint32_t position) {
  uint32_t& head = first_of_.At(KeyOf(records_[position].name));
  if (head == position) {
    head = next_of_[position];
    return;
  }
  for (uint32_t p = head; p != kNone; p = next_of_[p]) {
    if (next_of_[p] == position) {
      next_of_[p] = next_of_[position];
      return;
    }
  }
}

size_t DirectoryIndex::Heads::Probe(const Key& key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>((key.head * 0x9E3779B97F4A7C15ull ^ key.tail) * 0xBF58476D1CE4E5B9ull >> 32) & mask;
  while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & mask;
  return i;
}

const uint32_t* DirectoryIndex::Heads::Find(const Key& key) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[Probe(key)];
  return slot.used ? &slot.head : nullptr;
}

uint32_t& DirectoryIndex::Heads::At(const Key& key) {
  // At most half full, so that every probe ends soon at a free slot.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    for (const Slot& s : old) {
      if (s.used) slots_[Probe(s.key)] = s;
    }
  }
  Slot& slot = slots_[Probe(key)];
  if (!slot.used) {
    slot = Slot{key, kNone, true};
    ++used_;
  }
  return slot.head;
}

void DirectoryIndex::Heads::Clear() {
  slots_.clear();
  used_ = 0;
}

// Steps back by position, which crosses into the directory's previous sector wherever that lies on
// the drive: ordinal 3, slot 0 is position 48, and 47 is checked first. Returns false, with run
// untouched, if the sector is not covered; true with an empty run means that no matching piece
// stands directly before the slot.
bool DirectoryIndex::PiecesBefore(uint32_t sector, unsigned slot, uint8_t checksum, std::vector<DirectorySlot>* run) const {
  auto at = ordinal_of_.find(sector);
  if (at == ordinal_of_.end()) return false;
  run->clear();
  for (uint32_t p = at->second * 16 + slot; p > 0; --p) {
    const Record& r = records_[p - 1];
    if (!IsLivePiece(r.name, r.attributes) || r.checksum != checksum) break;
    run->push_back(SlotAt(p - 1));
  }
  // The pieces were gathered nearest first; this puts them in directory order.
  std::reverse(run->begin(), run->end());
  return true;
}
