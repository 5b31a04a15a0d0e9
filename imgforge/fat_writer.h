// Writes a whole FAT volume in one pass: the boot sector with its BPB, the
// second stage in the reserved sectors, both FAT copies, the root directory,
// then the data area in cluster order, each folder and file in one run of
// consecutive clusters. Everything is placed before the first byte is
// written, so each FAT and each directory is written once.
#pragma once

#include "boot_program.h"
#include "exit_codes.h"
#include "fat_geometry.h"
#include "short_names.h"
#include "source_tree.h"
#include "volume_output.h"

#include <cstdint>

namespace imgforge {

struct VolumeSpec {
  FatGeometry geometry;
  ShortName label{};  // all blanks: the volume has no label
  uint32_t serial = 0;
  int64_t now = 0;  // the label entry's time
  const BootProgram* boot = nullptr;  // its reserved sectors must be geometry's
};

// Fills the boot sector: the program's jump and code with the BPB of spec.
Sector MakeBootSector(const VolumeSpec& spec);

// Writes the volume, in the order of its sectors. The tree must fit
// (CheckTreeFits). A failed write is named by the area it failed in:
// ERROR_WRITING_BOOT_SECTOR, ERROR_WRITING_FAT, ERROR_WRITING_FAT_MIRROR,
// ERROR_WRITING_DIRECTORY_ENTRY (the root or a folder), ERROR_WRITING_FILE;
// a file can also fail with those of SourceOpener::Open and
// ERROR_READING_INSERTED_FILE.
Failure WriteFatVolume(const VolumeSpec& spec, const SourceTree& tree, VolumeOutput& out);

}  // namespace imgforge
