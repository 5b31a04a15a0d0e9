// Running the program as root from the desktop: polkit's pkexec, with the
// action the package installs for it (its exec.path names the program, and
// allow_gui lets pkexec keep DISPLAY and XAUTHORITY, the display's address and
// key; it clears everything else).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where pkexec and the program's action are, below the system's root.
constexpr const char* kPkexecPath = "usr/bin/pkexec";
constexpr const char* kVxmpPolicyPath = "usr/share/polkit-1/actions/org.diagmedia.vxmp.policy";

// path (relative) below root.
std::string UnderRoot(const std::string& root, const std::string& path);

// True when path is a regular file that we may execute.
bool IsExecutableFile(const std::string& path);

// True when the polkit action file at policyPath lets pkexec run program with
// the display: its exec.path annotation is exactly program and its allow_gui
// annotation is true. A missing file, one that is no regular file or one of
// more than 64 KiB lets nothing.
bool PolicyRunsProgram(const std::string& policyPath, const std::string& program);

// The environment for pkexec: ours, plus XAUTHORITY when it is unset and the
// display's key is at its default place ($HOME/.Xauthority), where root,
// whose home differs, would not look.
std::vector<std::string> EnvironmentForPkexec();

}  // namespace platform
