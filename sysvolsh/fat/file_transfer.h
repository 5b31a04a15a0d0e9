// Whole-file operations between local files and the partition: copy out, copy in (replacing
// a file of that name), the cluster writer, deletion and the in-place rename of an entry.
// Local paths are DOS-form names (HostPath maps them); bytes move without translation.
// Partition paths: the name is the text after the last "\" or ":" (12 characters at most),
// the directory part everything up to that separator ("" = the current directory).
#pragma once

#include <cstdint>
#include <string>

#include "fat/failure.h"

class Partition;

// Copies a partition file to a local file (created or truncated). DISK_ERROR_LOCATING_DIR,
// DISK_ERROR_LOCATING_FILE, DISK_ERROR_CREATING_FILE, DISK_ERROR_WRITING_FILE,
// DISK_ERROR_READING_SECTOR (the copy stops there; nothing unread reaches the local file) or
// FAT_LINKAGE_ERROR (the chain loops; the local file is incomplete). *size (optional)
// receives the entry's size, 0 for an empty or missing file.
Failure CopyFileFromFAT16ToLocalHD(Partition& part, const std::string& partition_path, const std::string& local_path,
                                   uint32_t* size = nullptr);

// Copies a local file into the partition, replacing a file of that name.
// DISK_ERROR_LOCATING_FILE, DISK_ERROR_OPENING_FILE, DISK_ERROR_DISK_FULL,
// DISK_ERROR_LOCATING_DIR, INVALID_FILENAME_PARAMETER (a name IsStorableShortName refuses),
// DIR_ALREADY_EXISTS (a directory has that name), a failure of DeleteFAT16File, of
// CopyLocalFileStartingAtCluster or of AddDirEntry (whose failure gives the new chain back).
// *size (optional) receives the local file's size.
Failure CopyLocalFileToFAT16(Partition& part, const std::string& local_path, const std::string& partition_path,
                             uint32_t* size = nullptr);

// Writes the local file into the chain that starts at first_cluster (a free cluster; each
// further one is the next free cluster above the previous) and writes the FAT copies once.
// NULL_POINTER_PARAMETER, DISK_ERROR_OPENING_FILE, DISK_ERROR_READING_FILE,
// DISK_ERROR_WRITING_FILE, DISK_ERROR_DISK_FULL (the volume ran out of clusters) or a failure
// of WriteFatTables. Any failure reloads the FAT copies, so the partition's tables stay as
// they were. *written (optional) receives the bytes the chain holds (0: no chain was made).
Failure CopyLocalFileStartingAtCluster(Partition& part, const std::string& local_path, uint16_t first_cluster,
                                       uint32_t* written = nullptr);

// Marks the file's entry deleted and frees its chain. DIR_PATH_NOT_FOUND, FILE_NOT_FOUND,
// UNABLE_TO_WRITE_DIRECTORY or a failure of FreeClusterChain.
Failure DeleteFAT16File(Partition& part, const std::string& partition_path);

// Rewrites the 8.3 name of the first entry (file or directory) of the directory whose short
// form is that of old_name; only the last components of both names count. On failure
// UNABLE_TO_RENAME_FILE with the reason (or none).
Failure RenameDirEntry(Partition& part, uint16_t directory_cluster, const std::string& old_name,
                       const std::string& new_name);
