/*
 * Injects I/O faults into a disk image from the rules in a text file beside it. Load parses the
 * rules, and the query methods look for one that applies to the current request. A rule with a
 * count is charged through Spend, which also rewrites the file, so the remaining count survives a
 * later Load.
 */
#include "platform/substitute_faults.h"

#include "platform/local_fs.h"
#include "platform/system.h"

#include <sstream>

namespace platform {

void SubstituteFaults::Load(const std::string& imagePath) {
  Clear();
  path_ = imagePath + ".faults";
  unsigned error = GetLastSystemError();
  LocalFile file;
  bool found = file.Open(path_, LocalFile::kRead | LocalFile::kOwnOnly);
  SetLastSystemError(error);  // most drives have no hooks: not a failure
  if (!found) return;
  std::istringstream in(file.ReadAll().value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    // Kept even when blank, a comment or unparsable, so that Spend can write the whole file back.
    lines_.push_back(line);
    std::istringstream words(line.substr(0, line.find('#')));
    Fault fault;
    fault.error = kErrorIo;
    if (!(words >> fault.kind)) continue;
    fault.line = lines_.size() - 1;
    bool hasOffset = fault.kind != "no-medium" && fault.kind != "fail-flush";
    bool hasError = fault.kind != "no-medium" && fault.kind != "corrupt-read";
    if (hasOffset && !(words >> fault.offset)) continue;
    // The error comes before the count, so a count needs an error in front of it: "fail-read 4096
    // 5 2" gives error 5 twice.
    if (unsigned code = 0; hasError && words >> code) fault.error = code;
    if (unsigned count = 0; words >> count) fault.count = count;
    faults_.push_back(fault);
  }
}

void SubstituteFaults::Clear() {
  path_.clear();
  lines_.clear();
  faults_.clear();
}

// The range is half-open, and the first live match in file order wins.
SubstituteFaults::Fault* SubstituteFaults::Due(const std::string& kind, uint64_t from, uint64_t to) {
  for (Fault& fault : faults_) {
    if (fault.kind == kind && fault.offset >= from && fault.offset < to && fault.Live()) return &fault;
  }
  return nullptr;
}

void SubstituteFaults::Spend(Fault& fault) {
  // Without a count the rule is never used up.
  if (!fault.count) return;
  --*fault.count;
  std::string line = fault.kind;
  if (fault.kind != "no-medium" && fault.kind != "fail-flush") line += " " + std::to_string(fault.offset);
  if (fault.kind != "no-medium" && fault.kind != "corrupt-read") line += " " + std::to_string(fault.error);
  // Rebuilt from the parsed values, so a trailing comment on this line is lost.
  lines_[fault.line] = line + " " + std::to_string(*fault.count);
  std::string text;
  for (const std::string& l : lines_) text += l + "\n";
  unsigned error = GetLastSystemError();
  LocalFile file;
  if (file.Open(path_, LocalFile::kWrite | LocalFile::kTruncate | LocalFile::kOwnOnly)) file.Write(text);
  SetLastSystemError(error);
}

bool SubstituteFaults::NoMedium() {
  Fault* fault = Due("no-medium", 0, 1);
  if (fault == nullptr) return false;
  Spend(*fault);
  return true;
}

SubstituteFaults::Taken SubstituteFaults::Write(uint64_t position, size_t length, uint64_t size) {
  Taken taken{length, 0};
  // With size 1000, 200 bytes at 900 are cut to 100.
  if (position + length > size) taken = {position >= size ? 0 : static_cast<size_t>(size - position), kErrorNoSpace};
  // Searches only the part that fits; a fault at 950 then leaves 50 bytes and replaces the
  // no-space error.
  if (Fault* fault = Due("fail-write", position, position + taken.length)) {
    taken = {static_cast<size_t>(fault->offset - position), fault->error};
    Spend(*fault);
  }
  return taken;
}

std::optional<unsigned> SubstituteFaults::ReadFails(uint64_t from, uint64_t to) {
  Fault* fault = Due("fail-read", from, to);
  if (fault == nullptr) return std::nullopt;
  Spend(*fault);
  return fault->error;
}

std::optional<unsigned> SubstituteFaults::FlushFails() {
  Fault* fault = Due("fail-flush", 0, 1);
  if (fault == nullptr) return std::nullopt;
  Spend(*fault);
  return fault->error;
}

void SubstituteFaults::CorruptRead(uint64_t at, std::span<char> data) {
  for (Fault& fault : faults_) {
    if (fault.kind != "corrupt-read" || !fault.Live()) continue;
    if (fault.offset < at || fault.offset >= at + data.size()) continue;
    // Inverts the byte, so two live rules for one offset cancel out.
    data[static_cast<size_t>(fault.offset - at)] ^= static_cast<char>(0xFF);
    Spend(fault);
  }
}

}  // namespace platform
