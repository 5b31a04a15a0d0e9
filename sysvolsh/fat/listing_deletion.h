// Deleting the files a listing returns (DEL of a pattern): what DeleteFAT16File does for each
// file by its path, in the same order and with the same messages, codes and bytes, but with
// the entries of each run of consecutive directory sectors written together and the clusters
// of them all freed by one FAT write-back.
//
// The entries are written before any of their clusters is freed, so a run cut off at any
// write leaves lost clusters at most, never a live entry on a freed cluster. A file goes the
// way DeleteFAT16File goes (each lookup, each write of its own) wherever the run could differ
// from it: a name whose lookup could find another entry, a long name reaching back before
// the run, a chain that cannot be freed whole, a sector that could not be read, a sector
// beyond the partition's end; and every file after a write of the run that failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "disk/sector_io.h"
#include "fat/directory.h"
#include "fat/failure.h"

class Partition;

class ListingDeletion {
 public:
  // `failed` is told each file whose deletion failed, in the order of the files.
  ListingDeletion(DirSearch& search, std::function<void(const Failure&)> failed);
  ListingDeletion(const ListingDeletion&) = delete;
  ListingDeletion& operator=(const ListingDeletion&) = delete;

  // The file the listing returned last (neither directory nor volume label).
  void Delete(const DirEntry& entry);
  // Writes what is still waiting; once the listing is done.
  void Finish();

 private:
  // A file whose entry is marked deleted in the run; the run holds the rest of the entry.
  struct Waiting {
    uint32_t sector;
    uint8_t slot;
    uint8_t first_byte;
  };
  // Freed in memory, waiting for the write-back that today follows its entry's write; the
  // FAT sectors that write-back would write first are touched_[begin, end).
  struct Freed {
    size_t begin, end;
  };

  bool MayWait(const DirEntry& entry);
  bool ClaimChain(uint16_t first);
  void Unclaim();
  bool TakeSector(uint32_t sector);
  bool MarkLongName(unsigned index, unsigned slot, const DirEntry& entry);
  void WriteRun();
  void FreeWritten();
  void WriteBack();
  DirEntry EntryOf(const Waiting& file);
  void DeleteByPath(const DirEntry& entry);
  // `staying`: the file whose entry the failure leaves live.
  void Report(const Failure& failure, const DirEntry* staying);
  uint8_t* SectorAt(unsigned index) { return run_bytes_ + static_cast<size_t>(index) * kSectorSize; }

  Partition& part_;
  DirSearch& search_;
  std::function<void(const Failure&)> failed_;
  bool checked_ = false;  // the listed directory resolved as each path will
  bool may_wait_ = false;
  // Name forms of files that stay (their deletion failed): a lookup by the name of a later
  // entry of that form would find them.
  std::unordered_set<std::string> staying_;
  // The run: consecutive sectors from first_, as the drive holds them with the entries of
  // the waiting files marked deleted.
  SectorArea run_area_;
  uint8_t* run_bytes_ = nullptr;
  uint32_t first_ = 0;
  unsigned count_ = 0;
  uint32_t before_run_ = 0;  // the walk's sector before the run; 0 for none
  std::vector<Waiting> waiting_;
  // Files whose entries are written and whose chains wait to be freed: they are freed, and
  // written back once, before anything of today's order that could say something else.
  std::vector<uint16_t> written_;  // their first clusters
  // Clusters of the chains of the waiting and the written files.
  std::vector<bool> claimed_;
  std::vector<uint16_t> claimed_list_;
  size_t last_claim_ = 0;  // where the last chain's claims begin in claimed_list_
  std::vector<Freed> freed_;
  std::vector<uint32_t> touched_;  // FAT sectors changed since the last write-back
};
