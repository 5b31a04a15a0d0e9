// The update's partition emulation (the uptest run mode) for the wx programs
// (smoke test, screenshots): a package folder with the new version A05 and
// C:\UP, the emulated partition, holding the old version OLD1.
#pragma once

#include <filesystem>
#include <fstream>

namespace vxmp_test {

inline void MakeEmulatedPartition(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "DIAGS");
  fs::create_directories(folder / "UP");
  fs::create_directories(folder / "drive/UP/DIAGS");
  std::ofstream(folder / "DIAGS/VornDiag.ini") << "[DiagVersion]\nA05\n";
  std::ofstream(folder / "drive/UP/DIAGS/VornDiag.ini") << "[DiagVersion]\nOLD1\n";
  std::ofstream(folder / "drive.root") << (folder / "drive").string() << "\n";
}

}  // namespace vxmp_test
