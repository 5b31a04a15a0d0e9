// The master boot record as the program numbers its slots (slot 0 is the virtual slot at
// offset 0x1AE, counted only with its marker), the choice of a slot, and the fixed-layout
// reports of the MBR slots and of a boot sector's fields.
#pragma once

#include <cstdint>

#include "fat_format/fat_format.h"

class Console;

// MBR offsets of the five slots as the program numbers them (slots 1 to 4 are the partition
// table's entries) and of the marker that makes slot 0 count.
constexpr unsigned kSlotSize = fatfmt::kPartitionEntryBytes;
constexpr unsigned kSlotOffset = fatfmt::MBR_PARTITION_TABLE - kSlotSize;
constexpr unsigned kVirtualMarkerOffset = 0x1A3;
constexpr char kVirtualMarker[] = "VornVirtual";  // 11 bytes, no terminator on disk

// Offsets inside a slot.
constexpr unsigned kSlotStatus = fatfmt::PE_STATUS;
constexpr unsigned kSlotType = fatfmt::PE_TYPE;
constexpr unsigned kSlotFirstSector = fatfmt::PE_FIRST_SECTOR;
constexpr unsigned kSlotSectorCount = fatfmt::PE_SECTOR_COUNT;

// Which slot to mount: a slot (-1 = search by type) and a type.
struct MountRequest {
  int slot = 0;
  uint8_t type = 0;
  bool mbr_only = false;
};

// The 16 bytes of slot k (0..4).
const uint8_t* MbrSlot(const uint8_t* mbr, int k);
bool VirtualMarkerPresent(const uint8_t* mbr);
// The chosen slot, or -1: by type the first of 0 (with the marker) to 4; by number that
// slot (slot 0 only with the marker); a slot without first sector, count or type is none.
int ChooseSlot(const uint8_t* mbr, const MountRequest& request);

// The MBR table (of sector 0) and the field list of a partition's boot sector.
void ShowMbrTable(Console& console, const uint8_t* mbr);
void ShowBootSectorFields(Console& console, const uint8_t* boot);
