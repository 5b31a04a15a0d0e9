// The mount of one partition slot: the drive checked for other users, the MBR read and a
// slot chosen, its boot sector validated as FAT16, the geometry derived, both FAT copies
// loaded and compared, and the mount's variables published.
#pragma once

#include "disk/mbr.h"

class LocalEnvironment;
class Partition;

// The exit code of a run that another one keeps out: a second instance, or a drive that
// another process is using (or whose locks cannot be taken safely).
constexpr int kAnotherInstance = 101;
constexpr int kDriveInUse = kAnotherInstance;

// Mounts the slot the request names on the partition's drive. 0, or the failure's exit code
// with its text printed (kDriveInUse when another process is using the drive; nothing else
// has been read then). With mbr_only it shows the MBR table and mounts nothing.
int MountPartition(Partition& part, const MountRequest& request, bool quiet, LocalEnvironment& environment);
