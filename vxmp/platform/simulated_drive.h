// Simulated drives of a substitute system root ($VXMP_SYSROOT): a CD writer
// and a disk that answer SCSI commands inside this process, so that the built
// program burns and lists drives without a SCSI stack. Each drive keeps its
// state in a description file that a test writes beforehand and reads back
// afterwards; the simulation reads it before every command and writes it back
// after every command that changes it (comments are not kept).
//
// Files, beside each other in <root>/dev:
//   CD writer srN:  srN       the description
//                   srN.disc  the recorded data, 2048-byte blocks from LBA 0
//                             (created by the first write; BLANK empties it)
//   disk sdX:       sdX       the disk's image file (raw I/O goes here)
//                   sdX.desc  the description (without it the disk takes no
//                             SCSI commands, like a file)
//   both:           <name>.log  every CDB received, one line each (below)
// Every file must be a regular file (never a link) owned by the user the
// program runs as or by root (Windows: by the Administrators), and is opened
// as LocalFile::kOwnOnly opens it (local_fs.h). The simulation is the same on
// every system; its system errors are the system's own (system.h).
//
// Description: lines "key = value"; "#" at the start of a line or after a
// blank starts a comment; blank lines are ignored; an unknown key or a bad value makes the drive fail to open.
// Numbers are decimal unless written with 0x (fail lines: hex, see below).
//   vendor = VORNSIM          identity (INQUIRY-sized: 8, 16 and 4 characters)
//   product = CDRW 4000
//   revision = 1.0
//   serial = SIM0001
//   removable = yes|no        default: yes for a CD writer, no for a disk
//   becoming-ready = N        the next N TEST UNIT READY answer NOT READY
//                             04/01 (commands that need the medium too,
//                             without counting down); default 0
//   ready-change = yes|no     the next command (GET CONFIGURATION excepted)
//                             answers UNIT ATTENTION 28/00, once
//   fail = OP ST [KEY ASC ASCQ] [once|always]
//                             command OP answers status ST with that sense
//                             (all hex, e.g. "fail = 46 02 05 20 00 always");
//   fail = OP errno N [once|always]
//                             command OP is not carried out: system error N
//                             (decimal, the system's own number); a "once"
//                             line goes when it fires;
//                             several fail lines may stand, the first match wins
//   medium = ...              CD writer: none (empty tray), cd-rom, cd-r,
//                             cd-rw, dvd-rom, dvd-r; disk: present, none
// CD writer only:
//   writes = cd-r cd-rw       what page 2A says it writes (either, both, none)
//   disc = blank|appendable|complete   the disc status; cd-rw is erasable
//   locked = yes|no           PREVENT ALLOW MEDIUM REMOVAL's state
//   cache = clean|dirty       dirty after WRITE(10) until SYNCHRONIZE CACHE
//   page5 = 05 32 ...         the current write parameters page (52 bytes,
//                             hex); default the page's default values
//   bad-block = LBA           WRITE(10) stores this block with its bytes
//                             inverted (a disc that reads back wrong)
// Disk only:
//   block-size = 512          READ CAPACITY's block length; the image's size
//                             gives the block count
//
// What the CD writer does with each command, as MMC has it: TEST UNIT READY,
// READ CAPACITY, READ(10), WRITE(10) (at the next writable address only; the
// page 5 in force must say track-at-once and 2048-byte mode 1 blocks; a test
// write records nothing), SYNCHRONIZE CACHE, GET CONFIGURATION (profile list,
// current profile from the medium), READ DISC INFORMATION, SEND OPC, MODE
// SENSE(10) of pages 5 (current or default values) and 2A, MODE SELECT(10) of
// page 5, CLOSE TRACK/SESSION (closing the session finalises the disc unless
// page 5 allows a next session), BLANK (minimal or full, CD-RW only), PREVENT
// ALLOW MEDIUM REMOVAL and SET CD SPEED. The disk takes TEST UNIT READY and
// READ CAPACITY. Anything else answers ILLEGAL REQUEST 20/00.
//
// Log line: the CDB bytes in hex, the direction (in, out, none) and the
// transfer length, then "->" and the status in hex, with KEY/ASC/ASCQ after a
// CHECK CONDITION, or "errno N":
//   5A 08 AA 00 00 00 00 00 0C 00 in 12 -> 00
//   00 00 00 00 00 00 none 0 -> 02 02/3A/00
#pragma once

#include "platform/block_devices.h"
#include "platform/scsi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SimMedium { kNone, kPresent, kCdRom, kCdR, kCdRw, kDvdRom, kDvdR };
enum class SimDisc { kBlank, kAppendable, kComplete };

struct SimFault {
  uint8_t opcode = 0;
  unsigned systemError = 0;  // not 0: fail the request itself with this code
  uint8_t status = 0;
  uint8_t senseKey = 0, asc = 0, ascq = 0;  // sense key byte as sent, flags included
  bool always = false;
};

using SimPage5 = std::array<uint8_t, 52>;

// The state a description holds.
struct SimState {
  DeviceKind kind = DeviceKind::kCdDrive;
  std::string vendor, product, revision, serial;
  bool removable = true;
  unsigned becomingReady = 0;
  bool readyChange = false;
  std::vector<SimFault> faults;
  SimMedium medium = SimMedium::kNone;
  // CD writer
  bool writesCdR = false, writesCdRw = false;
  SimDisc disc = SimDisc::kBlank;
  bool locked = false;
  bool dirty = false;
  SimPage5 page5{};
  std::optional<uint32_t> badBlock;
  // disk
  uint32_t blockSize = 512;
};

// Page 5 as the simulated writer reports its default values.
SimPage5 DefaultPage5();

// Reads a description; nothing on an unknown key or a bad value.
std::optional<SimState> ParseDescription(std::string_view text, DeviceKind kind);
// The description text of state, keys in a fixed order.
std::string FormatDescription(const SimState& state);

// The description file's path of a simulated device file (srN itself, or
// sdX.desc beside a disk image).
std::string DescriptionPath(const std::string& devicePath, DeviceKind kind);
// Reads and parses the description at path (a regular file, owned by us or
// root). Nothing, with the last error set (kErrorInvalid for a bad text),
// when it cannot.
std::optional<SimState> LoadDescription(const std::string& path, DeviceKind kind);

// The simulated target of a device file; nothing, with the last error set,
// when its description does not load (a disk without one: kErrorNotFound).
std::unique_ptr<ScsiTarget> OpenSimulatedTarget(const std::string& devicePath, DeviceKind kind);

// A person at the simulated CD writer devicePath: a new disc goes in (medium
// and disc status as a description names them, nothing recorded on it yet)
// or, with medium "none", the tray is left empty; the drive then reports the
// change once (ready-change). Refused, false with the last error set:
// kErrorBusy while the tray is locked, kErrorInvalid for words a description
// does not take,
// and as LoadDescription refuses. Meant for moments when the program waits
// for the person (a message box), not in the middle of a command.
bool ChangeSimulatedMedium(const std::string& devicePath, std::string_view medium, std::string_view disc = "blank");

}  // namespace platform
