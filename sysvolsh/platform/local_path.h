// Local (host) file names given in DOS form: "C:\UP\x.txt", "..\x", "a/b". Before a local file
// is opened its name goes through HostPath. Windows takes them as they are (slashes made
// backslashes); Linux has no drive letters and its names keep their case, so there the name
// is mapped (see HostPath).
#pragma once

#include <string>

// Linux: the folder that stands in for a drive letter: $DRIVE_ROOT, else the first line of
// ./drive.root, else "/".
std::string DriveRoot();

// The host's name for a DOS-form name. Windows: slashes become backslashes. Linux:
// backslashes become "/", a leading "X:" becomes the drive root, and each component that
// does not exist with its exact case is resolved to the single entry of its folder that
// matches it without regard to case. Components that match nothing stay as given (names
// being created keep their case).
std::string HostPath(const std::string& dos_path);
// The name HostPath gives when every component exists with its exact case, found without
// looking: a caller may open it first and take HostPath only when that fails.
std::string HostPathAsGiven(const std::string& dos_path);
