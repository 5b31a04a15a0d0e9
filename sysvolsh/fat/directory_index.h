// What the directory scans have already read of a directory, kept so that the next lookup in
// it answers from memory what a scan from the directory's first sector would find: the first
// entry of a name, the end marker before it, the first free slot. Without it every lookup
// reads the directory from its start, and a command that handles each file of a large
// directory costs the square of its size.
//
// An index covers the part of the directory's walk read so far without a failure, from its
// first sector on. It follows every write the engine makes (a sector written anew is parsed
// again, one whose write failed ends the index), ends at its next use once the drive has let
// go of any sector it knew (a scan would read a covered one from the drive again) and checks
// the directory's chain in FAT1 before each use, so it answers only where the scan would have
// read nothing but sectors the run already knows, and would have met no failure, loop or bad
// link on the way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fat/fat_table.h"
#include "fat_format/fat_format.h"

// What a directory scan looks for: the first slot that matches, or for the named kinds the
// end marker (first byte 0x00) before it, whichever comes first.
struct DirectoryQuery {
  enum Kind {
    kFile,          // a live entry of the name, neither directory nor volume label
    kSubdirectory,  // a live directory entry of the name
    kNamed,         // any entry of the name, deleted ones too
    kFreeSlot,      // first byte 0x00 or 0xE5; the end marker does not stop this scan
  };
  Kind kind;
  std::string form;  // the 11 name bytes, for the named kinds

  bool StopsAtEnd() const { return kind != kFreeSlot; }
  // The entry's 11 name bytes and attribute byte.
  bool Matches(const uint8_t* name, uint8_t attributes) const;
};

// One slot of a directory.
struct DirectorySlot {
  uint32_t sector;
  unsigned slot;
};

class DirectoryIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;  // no position
  enum class Outcome {
    kFound,   // at `at`, inside what the index covers
    kEnd,     // the scan would end without a match
    kReadOn,  // not decided by what the index covers: the scan goes on after it (NextUncovered)
    kScan,    // the index cannot tell: scan the directory from its start
  };
  struct Answer {
    Outcome outcome;
    DirectorySlot at;
  };
  Answer Look(const DirectoryQuery& query) const;

  // The next sector of the directory after what the index covers (the walk is opened for an
  // empty index), stepping the walk as a scan does; 0 when the walk ends. Each sector it
  // returns is to be read and passed to Add, or to Stall when it cannot be read; after a
  // stall the index covers no more, and the walk only serves the scan that stalled it.
  uint32_t NextUncovered(FatTables& fat);
  const SectorWalk& walk() const { return *walk_; }
  void Add(uint32_t sector, const uint8_t* bytes);
  void Stall() { stalled_ = true; }
  // After NextUncovered returned 0: the index covers the whole directory (unless it stalled).
  // False when the walk was cut at a loop, which leaves the index empty again.
  bool Finish();

  // The slots of the unbroken run of long-name pieces with this checksum directly before the
  // slot, in directory order; false when the index does not cover the slot.
  bool PiecesBefore(uint32_t sector, unsigned slot, uint8_t checksum, std::vector<DirectorySlot>* run) const;

  DirectoryIndex(uint16_t cluster, uint64_t forgotten) : cluster_(cluster), forgotten_(forgotten) {}
  uint16_t cluster() const { return cluster_; }
  // Still true of the directory as it stands in FAT1, while the drive has let go of none of
  // the sectors it knew (`forgotten` is the drive's count of them).
  bool Holds(const FatTables& fat, uint64_t forgotten) const;
  // Covers nothing again, from the drive's count of let-go sectors `forgotten` on.
  void Reset(uint64_t forgotten);
  // The covered sector's bytes as the run wrote them, or null when they are unknown now.
  void SectorChanged(uint32_t sector, const uint8_t* bytes);
  bool Covers(uint32_t first, uint32_t count) const {
    return !sectors_.empty() && first <= highest_ && uint64_t{first} + count - 1 >= lowest_;
  }

 private:
  struct Record {
    uint8_t name[fatfmt::kNameBytes];
    uint8_t attributes;
    uint8_t checksum;  // byte 13: a long-name piece's checksum of its short name
  };
  struct Key {
    uint64_t head;  // name bytes 0..7
    uint32_t tail;  // bytes 8..10
    bool operator==(const Key& other) const { return head == other.head && tail == other.tail; }
  };
  static Key KeyOf(const uint8_t* name);
  // Live entries by name: the first position of each name, kNone once it has none left.
  // Open addressing, and a name is never removed, so that neither building the index of a
  // directory of thousands of entries nor deleting them allocates per entry.
  class Heads {
   public:
    // The name's head, or null when the name never had a live entry.
    const uint32_t* Find(const Key& key) const;
    uint32_t& At(const Key& key);  // kNone for a name new to it
    void Clear();

   private:
    struct Slot {
      Key key;
      uint32_t head;
      bool used;
    };
    size_t Probe(const Key& key) const;
    std::vector<Slot> slots_;
    size_t used_ = 0;
  };

  void Parse(uint32_t ordinal, const uint8_t* bytes);
  void Link(uint32_t position);
  void Unlink(uint32_t position);
  DirectorySlot SlotAt(uint32_t position) const { return {sectors_[position / 16], position % 16}; }

  uint16_t cluster_;
  uint64_t forgotten_;  // the drive's count of let-go sectors when the index started
  std::vector<uint32_t> sectors_;  // the covered sectors in walk order
  std::unordered_map<uint32_t, uint32_t> ordinal_of_;
  std::vector<Record> records_;  // 16 per covered sector; position = ordinal x 16 + slot
  // Live entries by name: the first position, and from each position the next of that name.
  Heads first_of_;
  std::vector<uint32_t> next_of_;
  std::vector<uint16_t> end_marks_, free_marks_;  // per covered sector, a bit per slot
  uint32_t first_end_ = kNone, first_free_ = kNone;
  std::unique_ptr<SectorWalk> walk_;  // the walk after the last covered sector
  std::vector<uint16_t> clusters_;    // the clusters the walk entered, in order
  bool complete_ = false;
  bool stalled_ = false;  // a sector after the covered ones could not be read, or too many
  uint32_t lowest_ = UINT32_MAX, highest_ = 0;  // covered sectors lie within
};

// The indexes of the directories the run works in: the root, those of a path and the one
// being worked in, the one used last first.
class DirectoryIndexes {
 public:
  explicit DirectoryIndexes(Drive& drive) : drive_(drive) {}
  // The index of a directory (its first cluster, or ROOT_DIR_CLUSTER), checked against the
  // drive and the chain now; a new, empty one when there was none or it no longer held.
  DirectoryIndex& IndexOfDirectory(const FatTables& fat, uint16_t cluster);
  // Whether the run keeps an index of the directory, without making one.
  bool HasIndex(uint16_t cluster) const;
  // `count` sectors from `first` were written with `bytes`.
  void SectorsWritten(uint32_t first, uint32_t count, const uint8_t* bytes);
  // The write of `sector` failed: what it holds is unknown.
  void SectorUnknown(uint32_t sector);

 private:
  Drive& drive_;
  std::vector<std::unique_ptr<DirectoryIndex>> indexes_;
};
