/*
 * Prints the MBR and boot sector reports from the shared pool buffers, so the output is whatever
 * the mount last left there. MountPartition has to read sector 0 into buffer 0 before ShowMbrTable
 * is useful, and the slot's first sector into buffer 1 before ShowBootSectorFields is. The MBR
 * report stops when the signature is absent, while the boot sector report prints the fields as
 * they stand.
 */
#include "disk/mbr_display.h"

#include <string>

#include "disk/le_bytes.h"
#include "disk/program_entry.h"
#include "disk/sector_io.h"
#include "shell/console.h"

namespace {

// Cylinder bits 8 and 9 share a byte with the six-bit sector number. The bytes 01 41 05 give head
// 1, sector 1 and cylinder 0x40 * 4 + 5 = 261.
std::string Chs(const uint8_t* p) {
  unsigned head = p[0];
  unsigned sector = p[1] & 0x3F;
  unsigned cylinder = ((p[1] & 0xC0u) * 4) + p[2];
  return StrFormat("%u/%u/%u", cylinder, head, sector);
}

// Bounded by n because the fields have no terminator of their own; a zero byte ends the text
// early.
std::string Text(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += static_cast<char>(p[i]);
  return s;
}

}  // namespace

void ShowMbrTable() {
  const uint8_t* mbr = GetSectorBuffer(0);
  if (Load16(mbr + 0x1FE) != 0xAA55) {
    PrintToConsole("Bad MBR Buffer, Missing AA55 ID Byte\n");
    return;
  }
  PrintToConsole("\n\nMBR\n\n");
  PrintToConsole("     Status     Start-C/H/S     End-C/H/S      Type    SecOffset      SecNums\n");
  PrintToConsole("%s\n", std::string(78, '-').c_str());
  for (unsigned k = 0; k < 5; ++k) {
    const uint8_t* slot = mbr + kSlotOffset + kSlotSize * k;
    const uint8_t zero[16] = {};
    // Type 0 marks an unused slot, so its row is printed from the zero block and leftover bytes do
    // not appear.
    const uint8_t* shown = slot[4] == 0 ? zero : slot;
    // The 32-bit sector numbers are widened to long long, so values from 0x80000000 up still print
    // as positive.
    PrintToConsole("%d        %02X    %12s  %12s      %02X   %10lld   %10lld\n", static_cast<int>(k), shown[0],
                   Chs(shown + 1).c_str(), Chs(shown + 5).c_str(), shown[4], static_cast<long long>(Load32(shown + 8)),
                   static_cast<long long>(Load32(shown + 12)));
  }
  PrintToConsole("\n");
}

void ShowBootSectorFields() {
  const uint8_t* b = GetSectorBuffer(1);
  std::string oem = Text(b + BS_OEM_NAME, 8);
  std::string label = Text(b + BS_VOLUME_LABEL, 11);
  std::string fs = Text(b + BS_FS_TYPE, 8);
  PrintToConsole("\n");
  PrintToConsole("         driveNum: %02X       oemNameAndVersion: %s\n", b[BS_DRIVE_NUMBER], oem.c_str());
  PrintToConsole("   bytesPerSector: %04X           volumeLabel: %s\n", Load16(b + BS_BYTES_PER_SECTOR), label.c_str());
  PrintToConsole("   sectPerCluster: %02X             fileSysType: %s\n", b[BS_SECTORS_PER_CLUSTER], fs.c_str());
  PrintToConsole("  reservedSectors: %04X                numFAT: %02X\n", Load16(b + BS_RESERVED_SECTORS), b[BS_NUM_FATS]);
  PrintToConsole("numRootDirEntries: %04X         numFATSectors: %04X\n", Load16(b + BS_ROOT_ENTRIES),
                 Load16(b + BS_SECTORS_PER_FAT));
  PrintToConsole("        mediaType: %02X              numSectors: %04X\n", b[BS_MEDIA], Load16(b + BS_TOTAL_SECTORS_16));
  PrintToConsole(" numHiddenSectors: %08X    numSectorsHuge: %08X\n", Load32(b + BS_HIDDEN_SECTORS),
                 Load32(b + BS_TOTAL_SECTORS_32));
  PrintToConsole("        signature: %08X   sectorsPerTrack: %04X\n", static_cast<unsigned>(b[BS_EXT_SIGNATURE]),
                 Load16(b + BS_SECTORS_PER_TRACK));
  PrintToConsole("         volumeID: %08X          numHeads: %04X\n", Load32(b + BS_VOLUME_ID), Load16(b + BS_NUM_HEADS));
}
