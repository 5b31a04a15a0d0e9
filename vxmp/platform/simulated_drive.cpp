#include "platform/simulated_drive.h"

#include "platform/big_endian.h"
#include "platform/local_fs.h"
#include "platform/system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// ---- the description text ----

struct MediumName {
  SimMedium medium;
  const char* name;
  uint16_t profile;  // GET CONFIGURATION's current profile
};
// Searched by name when a description is parsed, and by medium for the text written back and for
// the current profile. "present" is the disk's word for a medium and has no profile.
constexpr MediumName kMedia[] = {
    {SimMedium::kNone, "none", 0x0000},    {SimMedium::kPresent, "present", 0x0000},
    {SimMedium::kCdRom, "cd-rom", 0x0008}, {SimMedium::kCdR, "cd-r", 0x0009},
    {SimMedium::kCdRw, "cd-rw", 0x000A},   {SimMedium::kDvdRom, "dvd-rom", 0x0010},
    {SimMedium::kDvdR, "dvd-r", 0x0011},
};
// The profiles the writer lists, most capable first.
constexpr uint16_t kProfiles[] = {0x0011, 0x0010, 0x000A, 0x0009, 0x0008};

// The index is the numeric value of SimDisc: ParseKey casts it to the enum and FormatDescription
// casts back, so the order here must follow the enum.
constexpr const char* kDiscNames[] = {"blank", "appendable", "complete"};

// A carriage return is dropped at the end only, which lets descriptions with CRLF line ends parse.
// The result is a view into the caller's text, not a copy.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = s.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    size_t end = s.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = s.size();
    words.emplace_back(s.substr(start, end - start));
    pos = end;
  }
  return words;
}

// base 0: decimal, or hex after "0x".
std::optional<unsigned long> Number(const std::string& text, int base, unsigned long max) {
  if (text.empty()) return std::nullopt;
  const char* digits = text.c_str();
  if (base == 0) {
    // Base 0 is settled here and not by strtoul, which would read a leading zero as octal: "010"
    // is ten. A bare "0x" stays decimal and is refused below, since parsing stops at the x.
    base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
    if (base == 16) digits += 2;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(digits, &end, base);
  // strtoul would also take leading blanks and a sign, so "-1" would wrap to a huge value; asking
  // for a digit in first place refuses both. Trailing text and values above max are refused as
  // well.
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(*digits)) || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> YesNo(std::string_view value) {
  if (value == "yes") return true;
  if (value == "no") return false;
  return std::nullopt;
}

// Reads an opcode followed either by "errno" and a decimal code, or by a hex status with optional
// key, ASC and ASCQ, and then perhaps "once" or "always". For example, "2A 02 03 0C 00 once" makes
// one write end with CHECK CONDITION and sense 03/0C/00, while "2A errno 5" makes the request
// itself fail with error 5.
std::optional<SimFault> ParseFault(std::string_view value) {
  std::vector<std::string> w = Words(value);
  SimFault fault;
  if (!w.empty() && (w.back() == "once" || w.back() == "always")) {
    fault.always = w.back() == "always";
    w.pop_back();
  }
  if (w.size() < 2) return std::nullopt;
  auto op = Number(w[0], 16, 0xFF);
  if (!op) return std::nullopt;
  fault.opcode = static_cast<uint8_t>(*op);
  if (w[1] == "errno") {
    auto code = w.size() == 3 ? Number(w[2], 10, 0xFFFF) : std::nullopt;
    // Zero is refused because a systemError of 0 marks a fault that answers with a status; Send
    // and FormatDescription both tell the two forms apart by it.
    if (!code || *code == 0) return std::nullopt;
    fault.systemError = static_cast<unsigned>(*code);
    return fault;
  }
  // Two words are opcode and status, with the sense values left at zero; five words add key, ASC
  // and ASCQ. A partly given sense triple is an error.
  if (w.size() != 2 && w.size() != 5) return std::nullopt;
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 1; i < w.size(); ++i) {
    auto b = Number(w[i], 16, 0xFF);
    if (!b) return std::nullopt;
    bytes[i - 1] = static_cast<uint8_t>(*b);
  }
  fault.status = bytes[0];
  fault.senseKey = bytes[1];
  fault.asc = bytes[2];
  fault.ascq = bytes[3];
  return fault;
}

bool ParsePage5(std::string_view value, SimPage5& page) {
  std::vector<std::string> w = Words(value);
  if (w.size() != page.size()) return false;
  for (size_t i = 0; i < page.size(); ++i) {
    auto b = Number(w[i], 16, 0xFF);
    if (!b) return false;
    page[i] = static_cast<uint8_t>(*b);
  }
  return true;
}

// Applies one setting and returns false for an unknown key, a key of the other device kind or a
// bad value. A failed call may leave the state half changed, so callers must drop the state then,
// as both do. A repeated key replaces the earlier value, except "fail", which adds another fault.
bool ParseKey(std::string_view key, std::string_view value, SimState& state) {
  bool cd = state.kind == DeviceKind::kCdDrive;
  std::string v(value);
  if (key == "vendor") return state.vendor = v, true;
  if (key == "product") return state.product = v, true;
  if (key == "revision") return state.revision = v, true;
  if (key == "serial") return state.serial = v, true;
  if (key == "removable" || key == "ready-change" || (cd && (key == "locked"))) {
    auto flag = YesNo(value);
    if (!flag) return false;
    (key == "removable" ? state.removable : key == "locked" ? state.locked : state.readyChange) = *flag;
    return true;
  }
  if (key == "becoming-ready") {
    auto n = Number(v, 0, 1000000);
    return n && (state.becomingReady = static_cast<unsigned>(*n), true);
  }
  if (key == "fail") {
    auto fault = ParseFault(value);
    return fault && (state.faults.push_back(*fault), true);
  }
  if (key == "medium") {
    for (const MediumName& m : kMedia) {
      // A CD drive takes any medium name except "present"; a disk takes only "none" and "present".
      bool fits =
          cd ? m.medium != SimMedium::kPresent : (m.medium == SimMedium::kNone || m.medium == SimMedium::kPresent);
      if (value == m.name && fits) return state.medium = m.medium, true;
    }
    return false;
  }
  if (cd && key == "writes") {
    // Both flags start cleared so that the line replaces the earlier setting instead of adding to
    // it. "none" sets nothing, and an empty value has the same effect.
    state.writesCdR = state.writesCdRw = false;
    for (const std::string& w : Words(value)) {
      if (w == "cd-r") {
        state.writesCdR = true;
      } else if (w == "cd-rw") {
        state.writesCdRw = true;
      } else if (w != "none") {
        return false;
      }
    }
    return true;
  }
  if (cd && key == "disc") {
    for (size_t i = 0; i < std::size(kDiscNames); ++i) {
      if (value == kDiscNames[i]) return state.disc = static_cast<SimDisc>(i), true;
    }
    return false;
  }
  if (cd && key == "cache") {
    if (value != "clean" && value != "dirty") return false;
    return state.dirty = value == "dirty", true;
  }
  if (cd && key == "page5") return ParsePage5(value, state.page5);
  if (cd && key == "bad-block") {
    auto n = Number(v, 0, 0xFFFFFFFF);
    return n && (state.badBlock = static_cast<uint32_t>(*n), true);
  }
  if (!cd && key == "block-size") {
    auto n = Number(v, 0, 0x10000);
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, whereas 1000 & 999 is
    // 992 and is refused. The lower bound also rules out zero, by which ExecuteDisk would divide.
    return n && *n >= 512 && (*n & (*n - 1)) == 0 && (state.blockSize = static_cast<uint32_t>(*n), true);
  }
  return false;
}

const char* MediumText(SimMedium medium) {
  for (const MediumName& m : kMedia) {
    if (m.medium == medium) return m.name;
  }
  return "none";
}

uint16_t ProfileOf(SimMedium medium) {
  for (const MediumName& m : kMedia) {
    if (m.medium == medium) return m.profile;
  }
  return 0;
}

// Gives two-digit bytes with single spaces between them, the form that ParsePage5 splits again.
// Four characters hold the space, two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += b;
  }
  return text;
}

// ---- files ----

constexpr unsigned kOwnFile = LocalFile::kOwnOnly;

// Writes state over the description at path.
bool WriteDescription(const std::string& path, const SimState& state) {
  LocalFile file;
  if (!file.Open(path, LocalFile::kRead | LocalFile::kWrite | kOwnFile)) return false;
  std::string text = FormatDescription(state);
  return file.WriteAt(0, text) && file.Truncate(text.size());
}

// ---- the target ----

// How one command ended.
struct Outcome {
  // A nonzero value means that the request itself failed: Send returns it and passes none of the
  // other fields on. With 0, the status, the sense triple and the byte count describe the drive's
  // answer.
  unsigned systemError = 0;
  uint8_t status = SCSI_STATUS_GOOD;
  uint8_t key = 0, asc = 0, ascq = 0;
  uint32_t moved = 0;
};

Outcome Check(uint8_t key, uint8_t asc, uint8_t ascq) {
  return Outcome{0, SCSI_STATUS_CHECK_CONDITION, key, asc, ascq, 0};
}
Outcome IllegalRequest(uint8_t asc, uint8_t ascq = 0) { return Check(0x05, asc, ascq); }
Outcome Good(uint32_t moved = 0) { return Outcome{0, SCSI_STATUS_GOOD, 0, 0, 0, moved}; }

// The CDB length of an opcode's group.
uint8_t CdbLengthOf(uint8_t opcode) {
  // The top three bits are the group: 0x28 >> 5 is 1 and gives 10 bytes, 0xA1 >> 5 is 5 and gives
  // 12. Groups 3, 6 and 7 give 0.
  switch (opcode >> 5) {
    case 0: return 6;
    case 1:
    case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 0;
  }
}

const char* DirectionText(uint8_t dataIn) {
  return dataIn == SCSI_IOCTL_DATA_IN ? "in" : dataIn == SCSI_IOCTL_DATA_OUT ? "out" : "none";
}

// Commands work on a state that Send has loaded. A method that alters it sets changed and leaves
// the saving to Send, so a method that forgets the flag loses its change when the command ends.
class SimulatedTarget : public ScsiTarget {
 public:
  SimulatedTarget(std::string devicePath, DeviceKind kind)
      : kind_(kind), devicePath_(std::move(devicePath)), descriptionPath_(DescriptionPath(devicePath_, kind)) {}

  unsigned Send(ScsiRequest& request) override;

 private:
  Outcome Execute(ScsiRequest& request, SimState& state, bool& changed);
  Outcome ExecuteCd(ScsiRequest& request, SimState& state, bool& changed);
  Outcome ExecuteDisk(ScsiRequest& request, SimState& state);
  Outcome TestUnitReady(SimState& state, bool& changed);
  std::optional<Outcome> NotReady(const SimState& state) const;
  Outcome DataIn(ScsiRequest& request, const std::vector<uint8_t>& response, uint32_t allocation) const;
  Outcome ReadCapacity(ScsiRequest& request, uint32_t lastLba, uint32_t blockLength) const;
  Outcome ModeSense(ScsiRequest& request, const SimState& state) const;
  Outcome ModeSelect(ScsiRequest& request, SimState& state, bool& changed) const;
  Outcome GetConfiguration(ScsiRequest& request, const SimState& state) const;
  Outcome ReadDiscInformation(ScsiRequest& request, const SimState& state) const;
  Outcome Write(ScsiRequest& request, SimState& state, bool& changed) const;
  Outcome Read(ScsiRequest& request, const SimState& state) const;
  Outcome CloseTrackSession(ScsiRequest& request, SimState& state, bool& changed) const;
  Outcome Blank(ScsiRequest& request, SimState& state, bool& changed) const;
  // Blocks recorded on the disc, or nothing when the backing file is unusable.
  std::optional<uint32_t> RecordedBlocks(const SimState& state) const;
  bool SaveDescription(const SimState& state) const;
  void Log(const ScsiRequest& request, const Outcome& outcome) const;

  std::string DiscPath() const { return devicePath_ + ".disc"; }
  std::string LogPath() const { return devicePath_ + ".log"; }

  DeviceKind kind_;
  std::string devicePath_;
  // Must stay declared after devicePath_: members are initialized in declaration order, and this
  // one is computed from devicePath_ after the constructor argument has been moved from.
  std::string descriptionPath_;
};

unsigned SimulatedTarget::Send(ScsiRequest& request) {
  std::optional<SimState> state = LoadDescription(descriptionPath_, kind_);
  if (!state) return kErrorIo;
  bool changed = false;
  Outcome outcome;
  uint8_t opcode = request.cdb[0];
  auto fault = std::find_if(state->faults.begin(), state->faults.end(),
                            [opcode](const SimFault& f) { return f.opcode == opcode; });
  if (fault != state->faults.end()) {
    outcome = Outcome{fault->systemError, fault->status, fault->senseKey, fault->asc, fault->ascq, 0};
    if (!fault->always) {
      state->faults.erase(fault);
      changed = true;
    }
  } else if (state->readyChange && opcode != 0x46) {
    outcome = Check(0x06, 0x28, 0x00);
    state->readyChange = false;
    changed = true;
  } else {
    outcome = Execute(request, *state, changed);
  }
  if (changed && !SaveDescription(*state)) return kErrorIo;
  Log(request, outcome);
  if (outcome.systemError != 0) return outcome.systemError;
  request.scsiStatus = outcome.status;
  request.dataTransferLength = outcome.moved;
  if (outcome.status == SCSI_STATUS_CHECK_CONDITION) {
    request.sense[0] = 0x70;
    request.sense[2] = outcome.key;
    request.sense[7] = 10;  // additional sense length
    request.sense[12] = outcome.asc;
    request.sense[13] = outcome.ascq;
  }
  return 0;
}

Outcome SimulatedTarget::Execute(ScsiRequest& request, SimState& state, bool& changed) {
  uint8_t opcode = request.cdb[0];
  if (request.cdbLength != CdbLengthOf(opcode)) return IllegalRequest(0x24);
  if (request.dataTransferLength > 0 && request.dataBuffer == nullptr) return Outcome{kErrorInvalid};
  if (opcode == 0x00) return TestUnitReady(state, changed);
  if (kind_ == DeviceKind::kDisk) return ExecuteDisk(request, state);
  return ExecuteCd(request, state, changed);
}

// Counts the spin-up down by one per call. With becomingReady at 2, two calls answer 02/04/01
// (becoming ready) and the third succeeds. Other commands go through NotReady, which gives the
// same answers without counting, so a host gets ahead only by polling with this command.
Outcome SimulatedTarget::TestUnitReady(SimState& state, bool& changed) {
  if (state.medium == SimMedium::kNone) return Check(0x02, 0x3A, 0x00);
  if (state.becomingReady > 0) {
    --state.becomingReady;
    changed = true;
    return Check(0x02, 0x04, 0x01);
  }
  return Good();
}

std::optional<Outcome> SimulatedTarget::NotReady(const SimState& state) const {
  if (state.medium == SimMedium::kNone) return Check(0x02, 0x3A, 0x00);
  if (state.becomingReady > 0) return Check(0x02, 0x04, 0x01);
  return std::nullopt;
}

Outcome SimulatedTarget::DataIn(ScsiRequest& request, const std::vector<uint8_t>& response, uint32_t allocation) const {
  if (request.dataIn != SCSI_IOCTL_DATA_IN) return Outcome{kErrorInvalid};
  uint32_t n = std::min<uint32_t>({allocation, request.dataTransferLength, static_cast<uint32_t>(response.size())});
  std::copy_n(response.begin(), n, static_cast<uint8_t*>(request.dataBuffer));
  return Good(n);
}

Outcome SimulatedTarget::ReadCapacity(ScsiRequest& request, uint32_t lastLba, uint32_t blockLength) const {
  std::vector<uint8_t> response(8);
  StoreBe32(&response[0], lastLba);
  StoreBe32(&response[4], blockLength);
  return DataIn(request, response, 8);
}

Outcome SimulatedTarget::ExecuteDisk(ScsiRequest& request, SimState& state) {
  if (request.cdb[0] != 0x25) return IllegalRequest(0x20);
  if (auto notReady = NotReady(state)) return *notReady;
  Entry image = EntryOf(devicePath_);
  if (image.kind != EntryKind::kFile) return Outcome{kErrorIo};
  uint64_t blocks = image.size / state.blockSize;
  uint64_t last = blocks == 0 ? 0 : std::min<uint64_t>(blocks - 1, 0xFFFFFFFF);
  return ReadCapacity(request, static_cast<uint32_t>(last), state.blockSize);
}

Outcome SimulatedTarget::ExecuteCd(ScsiRequest& request, SimState& state, bool& changed) {
  const uint8_t* cdb = request.cdb.data();
  auto noData = [&request] { return request.dataIn == SCSI_IOCTL_DATA_UNSPECIFIED && request.dataTransferLength == 0; };
  switch (cdb[0]) {
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
      if (!noData()) return Outcome{kErrorInvalid};
      state.locked = (cdb[4] & 0x01) != 0;
      changed = true;
      return Good();
    case 0xBB:  // SET CD SPEED
      return noData() ? Good() : Outcome{kErrorInvalid};
    case 0x5A: return ModeSense(request, state);
    case 0x55: return ModeSelect(request, state, changed);
    case 0x46: return GetConfiguration(request, state);
    default: break;
  }
  // The rest needs the medium.
  switch (cdb[0]) {
    case 0x25:
    case 0x28:
    case 0x2A:
    case 0x35:
    case 0x51:
    case 0x54:
    case 0x5B:
    case 0xA1: break;
    default: return IllegalRequest(0x20);
  }
  if (auto notReady = NotReady(state)) return *notReady;
  switch (cdb[0]) {
    case 0x25: {
      std::optional<uint32_t> blocks = RecordedBlocks(state);
      if (!blocks) return Outcome{kErrorIo};
      return ReadCapacity(request, *blocks == 0 ? 0 : *blocks - 1, 2048);
    }
    case 0x28: return Read(request, state);
    case 0x2A: return Write(request, state, changed);
    case 0x35:  // SYNCHRONIZE CACHE
      if (!noData()) return Outcome{kErrorInvalid};
      changed = changed || state.dirty;
      state.dirty = false;
      return Good();
    case 0x51: return ReadDiscInformation(request, state);
    case 0x54:  // SEND OPC INFORMATION
      return noData() ? Good() : Outcome{kErrorInvalid};
    case 0x5B: return CloseTrackSession(request, state, changed);
    default: return Blank(request, state, changed);
  }
}

Outcome SimulatedTarget::ModeSense(ScsiRequest& request, const SimState& state) const {
  const uint8_t* cdb = request.cdb.data();
  // The top two bits choose which values are wanted: 0 the current ones, 2 the defaults.
  // Changeable (1) and saved (3) values are refused with 05/24/00.
  uint8_t control = cdb[2] >> 6, page = cdb[2] & 0x3F;
  if (control == 1 || control == 3) return IllegalRequest(0x24);
  std::vector<uint8_t> response(8, 0);
  if (page == 0x05) {
    SimPage5 body = control == 2 ? DefaultPage5() : state.page5;
    response.insert(response.end(), body.begin(), body.end());
  } else if (page == 0x2A) {
    std::array<uint8_t, 22> caps{};
    caps[0] = 0x2A;
    caps[1] = 20;
    caps[2] = 0x03;  // reads CD-R and CD-RW
    caps[3] = static_cast<uint8_t>((state.writesCdR ? 0x01 : 0) | (state.writesCdRw ? 0x02 : 0));
    caps[6] = static_cast<uint8_t>(0x21 | (state.locked ? 0x02 : 0));  // tray, can lock, lock state
    response.insert(response.end(), caps.begin(), caps.end());
  } else {
    return IllegalRequest(0x24);
  }
  // The length field does not count its own two bytes: page 0x2A makes a response of 8 + 22 = 30
  // bytes and the field says 28. The rest of the header stays zero, which also says that no block
  // descriptors follow.
  StoreBe16(&response[0], static_cast<uint32_t>(response.size() - 2));
  return DataIn(request, response, LoadBe(&cdb[7], 2));
}

Outcome SimulatedTarget::ModeSelect(ScsiRequest& request, SimState& state, bool& changed) const {
  const uint8_t* cdb = request.cdb.data();
  uint32_t length = LoadBe(&cdb[7], 2);
  if (request.dataIn != SCSI_IOCTL_DATA_OUT || request.dataTransferLength != length) return Outcome{kErrorInvalid};
  if ((cdb[1] & 0x10) == 0) return IllegalRequest(0x24);  // only page format
  if (length < 8 + 52) return IllegalRequest(0x1A);       // parameter list length error
  const uint8_t* list = static_cast<const uint8_t*>(request.dataBuffer);
  const uint8_t* page = list + 8;
  // Mode data length is reserved here; no block descriptors; page 5 only, PS clear.
  if (LoadBe(list, 2) != 0 || LoadBe(list + 6, 2) != 0 || page[0] != 0x05 || page[1] != 0x32)
    return IllegalRequest(0x26);
  uint8_t writeType = page[2] & 0x0F, blockType = page[4] & 0x0F;
  bool blockTypeKnown = blockType <= 3 || (blockType >= 8 && blockType <= 13);
  if (writeType > 4 || !blockTypeKnown) return IllegalRequest(0x26);
  std::copy_n(page, state.page5.size(), state.page5.begin());
  changed = true;
  return Good(length);
}

Outcome SimulatedTarget::GetConfiguration(ScsiRequest& request, const SimState& state) const {
  const uint8_t* cdb = request.cdb.data();
  uint8_t rt = cdb[1] & 0x03;
  if (rt == 3) return IllegalRequest(0x24);
  std::vector<uint8_t> response(8, 0);
  uint16_t current = ProfileOf(state.medium);
  StoreBe16(&response[6], current);
  // The list is added only when the starting feature number is 0; otherwise the host gets the
  // 8-byte header alone. Request types 0, 1 and 2 are answered alike.
  if (LoadBe(&cdb[2], 2) == 0) {  // the profile list feature
    response.insert(response.end(), {0x00, 0x00, 0x03, static_cast<uint8_t>(4 * std::size(kProfiles))});
    for (uint16_t profile : kProfiles) {
      response.insert(response.end(), {static_cast<uint8_t>(profile >> 8), static_cast<uint8_t>(profile),
                                       static_cast<uint8_t>(profile == current ? 1 : 0), 0});
    }
  }
  // The field leaves out its own four bytes. With five profiles the response is 8 + 4 + 20 = 32
  // bytes and the field says 28; without the list it says 4.
  StoreBe32(&response[0], static_cast<uint32_t>(response.size() - 4));
  return DataIn(request, response, LoadBe(&cdb[7], 2));
}

Outcome SimulatedTarget::ReadDiscInformation(ScsiRequest& request, const SimState& state) const {
  const uint8_t* cdb = request.cdb.data();
  if ((cdb[1] & 0x07) != 0) return IllegalRequest(0x24);
  std::vector<uint8_t> response(34, 0);
  StoreBe16(&response[0], 32);
  static constexpr uint8_t kLastSession[] = {0, 1, 3};  // empty, incomplete, complete
  size_t disc = static_cast<size_t>(state.disc);
  // Bits 0 and 1 hold the disc status, bits 2 and 3 the state of the last session, and bit 4 marks
  // an erasable disc. An appendable CD-RW gives 0x10 | 1 << 2 | 1 = 0x15, a complete CD-R gives 3
  // << 2 | 2 = 0x0E.
  response[2] = static_cast<uint8_t>((state.medium == SimMedium::kCdRw ? 0x10 : 0) | kLastSession[disc] << 2 | disc);
  response[3] = 1;  // first track
  response[4] = 1;  // sessions
  return DataIn(request, response, LoadBe(&cdb[7], 2));
}

std::optional<uint32_t> SimulatedTarget::RecordedBlocks(const SimState& state) const {
  if (state.disc == SimDisc::kBlank) return 0;
  Entry disc = EntryOf(DiscPath());
  if (disc.kind == EntryKind::kMissing) {
    return GetLastSystemError() == kErrorNotFound ? std::optional<uint32_t>(0) : std::nullopt;
  }
  if (disc.kind != EntryKind::kFile || disc.size % 2048 != 0) return std::nullopt;
  return static_cast<uint32_t>(disc.size / 2048);
}

Outcome SimulatedTarget::Write(ScsiRequest& request, SimState& state, bool& changed) const {
  const uint8_t* cdb = request.cdb.data();
  uint32_t lba = LoadBe(&cdb[2], 4), count = LoadBe(&cdb[7], 2);
  if (request.dataIn != SCSI_IOCTL_DATA_OUT || request.dataTransferLength != count * 2048) return Outcome{kErrorInvalid};
  if (state.medium != SimMedium::kCdR && state.medium != SimMedium::kCdRw) return Check(0x05, 0x30, 0x05);
  const SimPage5& page = state.page5;
  if ((page[2] & 0x0F) != 1 || (page[4] & 0x0F) != 8) return IllegalRequest(0x64);  // illegal mode for this track
  std::optional<uint32_t> next = RecordedBlocks(state);
  if (!next) return Outcome{kErrorIo};
  if (state.disc == SimDisc::kComplete || lba != *next) return IllegalRequest(0x21, 0x02);  // invalid address for write
  if ((page[2] & 0x10) != 0 || count == 0) return Good(request.dataTransferLength);  // a test write records nothing
  unsigned flags = LocalFile::kRead | LocalFile::kWrite | LocalFile::kCreate | kOwnFile |
                   (state.disc == SimDisc::kBlank ? unsigned{LocalFile::kTruncate} : 0u);
  LocalFile disc;
  if (!disc.Open(DiscPath(), flags)) return Outcome{GetLastSystemError()};
  std::vector<char> data(static_cast<const char*>(request.dataBuffer),
                         static_cast<const char*>(request.dataBuffer) + request.dataTransferLength);
  if (state.badBlock && *state.badBlock >= lba && *state.badBlock - lba < count) {
    auto block = data.begin() + static_cast<ptrdiff_t>(*state.badBlock - lba) * 2048;
    std::transform(block, block + 2048, block, [](char c) { return static_cast<char>(~c); });
  }
  if (!disc.WriteAt(uint64_t(lba) * 2048, data)) return Outcome{GetLastSystemError()};
  state.disc = SimDisc::kAppendable;
  state.dirty = true;
  changed = true;
  return Good(request.dataTransferLength);
}

Outcome SimulatedTarget::Read(ScsiRequest& request, const SimState& state) const {
  const uint8_t* cdb = request.cdb.data();
  uint32_t lba = LoadBe(&cdb[2], 4), count = LoadBe(&cdb[7], 2);
  if (request.dataIn != SCSI_IOCTL_DATA_IN || request.dataTransferLength != count * 2048) return Outcome{kErrorInvalid};
  std::optional<uint32_t> blocks = RecordedBlocks(state);
  if (!blocks) return Outcome{kErrorIo};
  if (lba > *blocks || count > *blocks - lba) return IllegalRequest(0x21);  // beyond the recorded blocks
  if (count == 0) return Good();
  LocalFile disc;
  if (!disc.Open(DiscPath(), LocalFile::kRead | kOwnFile)) return Outcome{GetLastSystemError()};
  std::span<char> out(static_cast<char*>(request.dataBuffer), request.dataTransferLength);
  std::optional<size_t> n = disc.ReadAt(uint64_t(lba) * 2048, out);
  if (!n) return Outcome{GetLastSystemError()};
  if (*n != out.size()) return Outcome{kErrorIo};
  return Good(request.dataTransferLength);
}

Outcome SimulatedTarget::CloseTrackSession(ScsiRequest& request, SimState& state, bool& changed) const {
  if (request.dataIn != SCSI_IOCTL_DATA_UNSPECIFIED || request.dataTransferLength != 0) return Outcome{kErrorInvalid};
  uint8_t function = request.cdb[2] & 0x07;
  if (function != 1 && function != 2) return IllegalRequest(0x24);
  if (state.disc != SimDisc::kAppendable) return IllegalRequest(0x2C);  // command sequence error
  state.dirty = false;
  if (function == 2) state.disc = (state.page5[3] >> 6) == 0 ? SimDisc::kComplete : SimDisc::kAppendable;
  changed = true;
  return Good();
}

Outcome SimulatedTarget::Blank(ScsiRequest& request, SimState& state, bool& changed) const {
  if (request.dataIn != SCSI_IOCTL_DATA_UNSPECIFIED || request.dataTransferLength != 0) return Outcome{kErrorInvalid};
  uint8_t type = request.cdb[1] & 0x07;
  if (type > 1) return IllegalRequest(0x24);
  if (state.medium != SimMedium::kCdRw) return Check(0x05, 0x30, 0x05);  // not erasable
  LocalFile disc;
  if (!disc.Open(DiscPath(), LocalFile::kWrite | LocalFile::kCreate | LocalFile::kTruncate | kOwnFile)) {
    return Outcome{GetLastSystemError()};
  }
  state.disc = SimDisc::kBlank;
  state.dirty = false;
  changed = true;
  return Good();
}

bool SimulatedTarget::SaveDescription(const SimState& state) const { return WriteDescription(descriptionPath_, state); }

void SimulatedTarget::Log(const ScsiRequest& request, const Outcome& outcome) const {
  std::string line = Hex(request.cdb.data(), std::min<size_t>(request.cdbLength, request.cdb.size()));
  char tail[64];
  std::snprintf(tail, sizeof tail, " %s %u -> ", DirectionText(request.dataIn), request.dataTransferLength);
  line += tail;
  if (outcome.systemError != 0) {
    std::snprintf(tail, sizeof tail, "errno %u", outcome.systemError);
  } else if (outcome.status == SCSI_STATUS_CHECK_CONDITION) {
    std::snprintf(tail, sizeof tail, "%02X %02X/%02X/%02X", outcome.status, outcome.key, outcome.asc, outcome.ascq);
  } else {
    std::snprintf(tail, sizeof tail, "%02X", outcome.status);
  }
  line += tail;
  line += '\n';
  LocalFile log;
  if (log.Open(LogPath(), LocalFile::kWrite | LocalFile::kCreate | LocalFile::kAppend | kOwnFile)) log.Write(line);
}

}  // namespace

SimPage5 DefaultPage5() {
  // Saveable; packet writing with BUFE, next session allowed, data
  // incremental, mode 2 form 1 blocks, CD-ROM XA, 16-block packets: a burn
  // has to set every field it relies on.
  SimPage5 page{};
  const uint8_t head[] = {0x85, 0x32, 0x40, 0xC5, 0x0A, 0x07, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x10};
  std::copy(std::begin(head), std::end(head), page.begin());
  return page;
}

std::optional<SimState> ParseDescription(std::string_view text, DeviceKind kind) {
  SimState state;
  // Must be set before the first line is parsed, because ParseKey uses it to decide which keys and
  // media are allowed. An empty text yields the defaults for the kind.
  state.kind = kind;
  state.removable = kind == DeviceKind::kCdDrive;
  state.medium = kind == DeviceKind::kCdDrive ? SimMedium::kNone : SimMedium::kPresent;
  state.page5 = DefaultPage5();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // A # opens a comment at the start of a line or after a blank or tab, so "serial = A#1 #
    // spare" keeps A#1 as its value. When there is none, the position is npos and substr takes the
    // whole line.
    size_t comment = !line.empty() && line.front() == '#' ? 0 : std::min(line.find(" #"), line.find("\t#"));
    line = Trim(line.substr(0, comment));
    if (line.empty()) continue;
    // The first equals sign splits the line, so a value may contain more of them. One line without
    // the sign, or one that ParseKey refuses, rejects the whole description.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (!ParseKey(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), state)) return std::nullopt;
  }
  return state;
}

// Writes the state out in full, defaults included. Comments and layout that a user put into the
// file are not part of the state and vanish the first time a command changes it.
std::string FormatDescription(const SimState& state) {
  bool cd = state.kind == DeviceKind::kCdDrive;
  std::string text = cd ? "# simulated CD writer\n" : "# simulated disk\n";
  auto put = [&text](const char* key, const std::string& value) { text += std::string(key) + " = " + value + "\n"; };
  auto yesNo = [](bool flag) { return std::string(flag ? "yes" : "no"); };
  put("vendor", state.vendor);
  put("product", state.product);
  put("revision", state.revision);
  put("serial", state.serial);
  put("removable", yesNo(state.removable));
  put("medium", MediumText(state.medium));
  put("becoming-ready", std::to_string(state.becomingReady));
  put("ready-change", yesNo(state.readyChange));
  if (cd) {
    std::string writes = state.writesCdR && state.writesCdRw ? "cd-r cd-rw"
                         : state.writesCdR                   ? "cd-r"
                         : state.writesCdRw                  ? "cd-rw"
                                                             : "none";
    put("writes", writes);
    put("disc", kDiscNames[static_cast<size_t>(state.disc)]);
    put("locked", yesNo(state.locked));
    put("cache", state.dirty ? "dirty" : "clean");
    put("page5", Hex(state.page5.data(), state.page5.size()));
    // Left out when unset, since the key has no value that stands for "no bad block".
    if (state.badBlock) put("bad-block", std::to_string(*state.badBlock));
  } else {
    put("block-size", std::to_string(state.blockSize));
  }
  // The order is kept because Send takes the first fault that matches an opcode.
  for (const SimFault& f : state.faults) {
    char line[64];
    if (f.systemError != 0) {
      std::snprintf(line, sizeof line, "%02X errno %u", f.opcode, f.systemError);
    } else {
      std::snprintf(line, sizeof line, "%02X %02X %02X %02X %02X", f.opcode, f.status, f.senseKey, f.asc, f.ascq);
    }
    put("fail", std::string(line) + (f.always ? " always" : " once"));
  }
  return text;
}

// A CD drive's device path is the description itself, with the recorded blocks beside it. A disk's
// device path is its contents, whose size gives the capacity, so the description needs a name of
// its own.
std::string DescriptionPath(const std::string& devicePath, DeviceKind kind) {
  return kind == DeviceKind::kCdDrive ? devicePath : devicePath + ".desc";
}

std::optional<SimState> LoadDescription(const std::string& path, DeviceKind kind) {
  LocalFile file;
  if (!file.Open(path, LocalFile::kRead | kOwnFile)) return std::nullopt;
  std::optional<std::string> text = file.ReadAll();
  if (!text) return std::nullopt;
  std::optional<SimState> state = ParseDescription(*text, kind);
  if (!state) SetLastSystemError(kErrorInvalid);
  return state;
}

std::unique_ptr<ScsiTarget> OpenSimulatedTarget(const std::string& devicePath, DeviceKind kind) {
  // The loaded state is only a test that the drive is usable and is thrown away; Send loads it
  // again for each command.
  if (!LoadDescription(DescriptionPath(devicePath, kind), kind)) return nullptr;
  return std::make_unique<SimulatedTarget>(devicePath, kind);
}

bool ChangeSimulatedMedium(const std::string& devicePath, std::string_view medium, std::string_view disc) {
  std::optional<SimState> state = LoadDescription(devicePath, DeviceKind::kCdDrive);
  if (!state) return false;
  if (state->locked) return SetLastSystemError(kErrorBusy), false;
  if (!ParseKey("medium", medium, *state) || !ParseKey("disc", medium == "none" ? "blank" : disc, *state)) {
    return SetLastSystemError(kErrorInvalid), false;
  }
  LocalFile recorded;
  if (!recorded.Open(devicePath + ".disc", LocalFile::kWrite | LocalFile::kCreate | LocalFile::kTruncate | kOwnFile)) {
    return false;
  }
  state->dirty = false;
  state->readyChange = true;
  return WriteDescription(devicePath, *state);
}

}  // namespace platform
