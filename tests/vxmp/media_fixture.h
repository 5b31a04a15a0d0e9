// Fixtures of the image and CD flow tests: a package folder with a copy of the
// built program and the real imgforge (which keeps a copy of each image it
// makes), the package's boot program and DIAGS tree; the real tools reading
// back what the flows made; qemu booting it; and the CDB log of a simulated
// writer in short.
#pragma once

#include "support/seabios.h"
#include "support/tools.h"
#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vxmp_test {

// The package folder, the working directory while it lives. Its imgforge is a
// wrapper around the real one that copies the file at the -i path, as the
// tool finds it when it starts, to before.img, and every image the tool made
// to kept.img (a burn's temporary ISO is gone by the time a test looks): a
// shell script, or for a Windows program the stand-in (standin.wrap). The
// programs are copies, not links: another user may run them, and the build
// folder may lie where only root can go.
class MediaPackage : public TempFolder {
 public:
  MediaPackage() {
    fs::path built = BuiltPackage();
    fs::copy(built / "BOOT", Path() / "BOOT", fs::copy_options::recursive);
    fs::copy(built / "DIAGS", Path() / "DIAGS", fs::copy_options::recursive);
    fs::copy_file(built / "Version.txt", Path() / "Version.txt");
    fs::copy_file(built / "media.cfg", Path() / "media.cfg");
    fs::copy_file(VxmpUnderTest().Path(), Path() / ProgramName("vxmp"));
    if (VxmpUnderTest().Emulated()) {
      fs::copy_file(StandinUnderTest().Path(), Path() / ProgramName("imgforge"));
      Write("standin.exec", fixture::Imgforge().Path() + "\n");
      Write("standin.wrap", "");
      return;
    }
    fs::copy_file(fixture::Imgforge().Path(), Path() / "imgforge.real");
    Write("imgforge",
          "#!/bin/sh\n"
          "for a; do case \"$a\" in -i*) image=$(printf '%s' \"${a#-i}\" | /usr/bin/tr '\\\\' /);; esac; done\n"
          "[ ! -e \"$image\" ] || /bin/cp \"$image\" before.img\n"
          "./imgforge.real \"$@\"\n"
          "code=$?\n"
          "[ $code -ne 0 ] || /bin/cp \"$image\" kept.img\n"
          "exit $code\n");
    fs::permissions(Path() / "imgforge", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  }
  // An imgforge that writes half an image to the -i path and fails with code.
  void UseHalfMakingTool(int code) {
    if (VxmpUnderTest().Emulated()) {
      std::filesystem::remove(Path() / "standin.exec");
      Write("half", "half");
      Write("standin.images", "half\n");
      Write("standin.codes", std::to_string(code) + "\n");
      return;
    }
    Write("imgforge",
          "#!/bin/sh\n"
          "for a; do case \"$a\" in -i*) image=$(printf '%s' \"${a#-i}\" | /usr/bin/tr '\\\\' /);; esac; done\n"
          "printf half > \"$image\"\n"
          "exit " + std::to_string(code) + "\n");
  }
  std::string Program() const { return CopyCommand(Path() / ProgramName("vxmp")); }
  std::string File(const std::string& name) const { return (Path() / name).string(); }
  // The same as the program under test shows it (ShownPath).
  std::string Shown(const std::string& name) const { return ShownPath(File(name)); }
  // The "~DP" temporary files left in the folder.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("~DP", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

// Boots drive under qemu (SeaBIOS, TCG; "-fda", image or "-cdrom", image, "-boot", "d"
// ...): the banner with the package's DIAGS version, once on the screen and as its copy
// on COM1.
inline void ExpectBootsToTheBanner(const std::vector<std::string>& drive) {
  const std::string banner = "Diagnostics medium, version A05";
  const fixture::BiosRun run = fixture::BootBios({.media = drive});
  EXPECT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(fixture::RowsWith(run.screen, "Diagnostics medium"), std::vector<std::string>{banner}) << run.log;
  EXPECT_EQ(run.serial, banner + "\r\n");
}

// xorriso's account of an ISO image: its El Torito boot entries and its tree.
inline fixture::ToolResult IsoReport(const std::string& iso) {
  return fixture::RunTool({"xorriso", "-indev", iso, "-report_el_torito", "plain", "-find", "/"});
}

// A simulated writer's log in short: each command's line, where a run of
// WRITE(10) or READ(10) lines stands as one "2A x N" or "28 x N".
inline std::vector<std::string> ShortLog(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  size_t run = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    std::string op = log[i].substr(0, 2);
    bool data = (op == "2A" || op == "28") && log[i].find("-> 00") != std::string::npos;
    if (data && i + 1 < log.size() && log[i + 1].substr(0, 2) == op &&
        log[i + 1].find("-> 00") != std::string::npos) {
      ++run;
      continue;
    }
    lines.push_back(data ? op + " x " + std::to_string(run + 1) : log[i]);
    run = 0;
  }
  return lines;
}

}  // namespace vxmp_test
