/*
 * Looks up slots in an MBR already held in memory and prints that sector, or a boot sector, as
 * fixed-layout text. The functions work on the bytes the caller passes in and read no drive
 * themselves. MbrSlot turns a slot number into a pointer inside the caller's buffer, and both
 * ChooseSlot and ShowMbrTable go through it, so the buffer must hold a full sector and outlive the
 * pointer.
 */
#include "disk/mbr.h"

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/text.h"
#include "fat_format/fat_format.h"

using fatfmt::Load16;
using fatfmt::Load32;

namespace {

// Unpacks a three-byte CHS address. The top two bits of the second byte are cylinder bits 8 and 9,
// and multiplying them by 4 moves them there. The bytes FE FF FF give 768 + 255 = 1023, shown as
// "1023/254/63".
std::string Chs(const uint8_t* p) {
  unsigned head = p[0];
  unsigned sector = p[1] & 0x3F;
  unsigned cylinder = ((p[1] & 0xC0u) * 4) + p[2];
  return StrFormat("%u/%u/%u", cylinder, head, sector);
}

// On-disk text fields carry no terminator, so the copy stops at n bytes or at the first zero,
// whichever comes first. Padding blanks are kept.
std::string Text(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += static_cast<char>(p[i]);
  return s;
}

}  // namespace

// No range check: k must be 0 to 4. Slot 0 lies at 0x1AE and slot 1 at 0x1BE.
const uint8_t* MbrSlot(const uint8_t* mbr, int k) { return mbr + kSlotOffset + kSlotSize * static_cast<unsigned>(k); }

bool VirtualMarkerPresent(const uint8_t* mbr) {
  return std::memcmp(mbr + kVirtualMarkerOffset, kVirtualMarker, 11) == 0;
}

int ChooseSlot(const uint8_t* mbr, const MountRequest& request) {
  bool marker = VirtualMarkerPresent(mbr);
  int slot = -1;
  if (request.slot < 0) {
    // Without the marker the bytes of slot 0 are not an entry, so the search starts at 1.
    for (int k = marker ? 0 : 1; k <= 4; ++k) {
      if (MbrSlot(mbr, k)[kSlotType] == request.type) {
        slot = k;
        break;
      }
    }
  } else if (request.slot >= 1 || marker) {
    slot = request.slot;
  }
  if (slot < 0) return -1;
  const uint8_t* p = MbrSlot(mbr, slot);
  // The first match by type is final: if it turns out to be empty, the result is -1 and later
  // slots of the same type are not tried.
  if (Load32(p + kSlotFirstSector) == 0 || Load32(p + kSlotSectorCount) == 0 || p[kSlotType] == 0) return -1;
  return slot;
}

void ShowMbrTable(Console& console, const uint8_t* mbr) {
  if (Load16(mbr + fatfmt::BS_SIGNATURE) != fatfmt::kBootSignature) {
    console.PrintToConsole("Bad MBR Buffer, Missing AA55 ID Byte\n");
    return;
  }
  console.PrintToConsole("\n\nMBR\n\n");
  console.PrintToConsole("     Status     Start-C/H/S     End-C/H/S      Type    SecOffset      SecNums\n");
  console.PrintToConsole("%s\n", std::string(78, '-').c_str());
  for (unsigned k = 0; k < 5; ++k) {
    const uint8_t* slot = MbrSlot(mbr, static_cast<int>(k));
    const uint8_t zero[16] = {};
    // A slot of type 0 is shown as all zeros, whatever its other bytes hold.
    const uint8_t* shown = slot[4] == 0 ? zero : slot;
    console.PrintToConsole("%d        %02X    %12s  %12s      %02X   %10lld   %10lld\n", static_cast<int>(k), shown[0],
                   Chs(shown + fatfmt::PE_FIRST_CHS).c_str(), Chs(shown + fatfmt::PE_LAST_CHS).c_str(), shown[kSlotType],
                   static_cast<long long>(Load32(shown + kSlotFirstSector)),
                   static_cast<long long>(Load32(shown + kSlotSectorCount)));
  }
  console.PrintToConsole("\n");
}

void ShowBootSectorFields(Console& console, const uint8_t* b) {
  using namespace fatfmt;
  std::string oem = Text(b + BS_OEM_NAME, 8);
  std::string label = Text(b + BS_VOLUME_LABEL, 11);
  std::string fs = Text(b + BS_FS_TYPE, 8);
  console.PrintToConsole("\n");
  console.PrintToConsole("         driveNum: %02X       oemNameAndVersion: %s\n", b[BS_DRIVE_NUMBER], oem.c_str());
  console.PrintToConsole("   bytesPerSector: %04X           volumeLabel: %s\n", Load16(b + BPB_BYTES_PER_SECTOR), label.c_str());
  console.PrintToConsole("   sectPerCluster: %02X             fileSysType: %s\n", b[BPB_SECTORS_PER_CLUSTER], fs.c_str());
  console.PrintToConsole("  reservedSectors: %04X                numFAT: %02X\n", Load16(b + BPB_RESERVED_SECTORS), b[BPB_NUM_FATS]);
  console.PrintToConsole("numRootDirEntries: %04X         numFATSectors: %04X\n", Load16(b + BPB_ROOT_ENTRIES),
                 Load16(b + BPB_SECTORS_PER_FAT));
  console.PrintToConsole("        mediaType: %02X              numSectors: %04X\n", b[BPB_MEDIA], Load16(b + BPB_TOTAL_SECTORS_16));
  console.PrintToConsole(" numHiddenSectors: %08X    numSectorsHuge: %08X\n", Load32(b + BPB_HIDDEN_SECTORS),
                 Load32(b + BPB_TOTAL_SECTORS_32));
  console.PrintToConsole("        signature: %08X   sectorsPerTrack: %04X\n", static_cast<unsigned>(b[BS_BOOT_SIGNATURE]),
                 Load16(b + BPB_SECTORS_PER_TRACK));
  console.PrintToConsole("         volumeID: %08X          numHeads: %04X\n", Load32(b + BS_VOLUME_ID), Load16(b + BPB_NUM_HEADS));
}
