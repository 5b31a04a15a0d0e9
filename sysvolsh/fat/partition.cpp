#include "fat/partition.h"

int WritePartitionSector(Partition& part, uint32_t sector, const uint8_t* bytes) {
  uint32_t done = 0;
  return WritePartitionSectors(part, sector, 1, bytes, &done);
}

int WritePartitionSectors(Partition& part, uint32_t first, uint32_t count, const uint8_t* bytes, uint32_t* done) {
  int code = count == 1 ? part.drive.WriteHardDriveSector(first, bytes)
                        : part.drive.WriteHardDriveSectors(first, count, bytes, done);
  if (count == 1) *done = code == 0 ? 1 : 0;
  part.indexes.SectorsWritten(first, *done, bytes);
  if (*done < count) part.indexes.SectorUnknown(first + *done);
  return code;
}
