// The update's partition emulation (the uptest run mode) for the programs
// with windows (wx smoke test, screenshots): a package folder with the new
// version A05 and C:\UP, the emulated partition, holding the old version OLD1.
// On Linux C: is the folder's drive/ (drive.root); on Windows it is the
// system's own C:, so C:\UP is made there, and only where there is none.
#pragma once

#include <filesystem>
#include <fstream>

namespace vxmp_test {

// C:\UP, to be removed when done; empty when it cannot be made.
inline std::filesystem::path MakeEmulatedPartition(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "DIAGS");
  fs::create_directories(folder / "UP");
#ifdef _WIN32
  fs::path up = "C:/UP";
  if (fs::exists(up)) return {};
#else
  fs::path up = folder / "drive/UP";
  std::ofstream(folder / "drive.root") << (folder / "drive").string() << "\n";
#endif
  fs::create_directories(up / "DIAGS");
  std::ofstream(folder / "DIAGS/VornDiag.ini") << "[DiagVersion]\nA05\n";
  std::ofstream(up / "DIAGS/VornDiag.ini") << "[DiagVersion]\nOLD1\n";
  return up;
}

}  // namespace vxmp_test
