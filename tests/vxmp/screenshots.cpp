// Screenshots of vxmp's dialogs on a backend with windows ($VXMP_BACKEND,
// else the first), for a person to look at: the main dialog in its four
// layouts (and as a user who is not root, with the notice), the About box,
// the readme viewer, the release information, the update dialog, the
// progress dialog at 40 %, the image and CD dialogs, the burn dialog in the
// middle of a burn, the USB and diskette dialogs and that of a diskette set.
//   vxmp_screenshots OUTDIR
// Each dialog is saved as OUTDIR/NAME.png once it has been shown and painted;
// the exit code is the number of pictures that could not be saved.
#include "app/artwork.h"
#include "app/common.h"
#include "app/infodlgs.h"
#include "app/runmodes.h"
#include "app/vxmpdlg.h"
#include "burn/burncd.h"
#include "devices/diskettedlg.h"
#include "devices/diskxdlg.h"
#include "devices/usbdlg.h"
#include "emulated_partition.h"
#include "platform/system.h"
#include "tools/cddlg.h"
#include "tools/imagedlg.h"
#include "tools/updlg.h"
#include "ui/backends.h"
#include "ui/dialog.h"
#include "ui/driver.h"
#include "ui/layer.h"
#include "ui/resource.h"
#include "widgets/artwork.h"
#include "widgets/progressdlg.h"

#ifndef _WIN32
#include "device_fixture.h"  // a USB flash drive needs the symbolic links of sysfs
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kShotTimer = 77;
constexpr unsigned kSettleMs = 400;  // time for the window to be mapped and painted

fs::path outDir;
int failures = 0;

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());  // "" removes it
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

void Report(bool saved, const fs::path& path) {
  std::printf("screenshots: %s %s\n", saved ? "saved" : "COULD NOT SAVE", path.string().c_str());
  if (!saved) ++failures;
}

// A dialog of class D that saves itself as NAME.png once it is up, runs
// `then` (more dialogs over it) and closes. A message box that is up when the
// time comes is saved as BOXNAME.png and closed first.
template <class D>
class Shot : public D {
 public:
  template <class... Args>
  Shot(std::string name, Args&&... args) : D(std::forward<Args>(args)...), name_(std::move(name)) {
    this->OnMessage(ui::WM_TIMER, [this](uintptr_t id, intptr_t) {
      if (id == kShotTimer) Take();
      return intptr_t(0);
    });
  }
  std::function<void()> then;
  std::string boxName;

 protected:
  bool OnInitDialog() override {
    bool result = D::OnInitDialog();
    this->SetTimer(kShotTimer, kSettleMs);
    return result;
  }

 private:
  void Take() {
    ui::Backend* backend = ui::CurrentBackend();
    fs::path box = outDir / (boxName + ".png");
    if (!boxName.empty() && backend->CloseMessageBox(box.string())) {
      Report(true, box);
      return;  // the timer comes again for the dialog itself
    }
    this->KillTimer(kShotTimer);
    fs::path path = outDir / (name_ + ".png");
    Report(backend->SaveScreenshot(*this, path.string()), path);
    if (then) then();
    this->EndDialog(ui::IDCANCEL);
  }

  std::string name_;
};

// A package folder for one layout.
struct Package {
  const char* name;
  int templateId;
  const char* media;    // nullptr: no media.cfg
  const char* version;  // nullptr: no Version.txt
  bool readme;
};

const char* kVersion =
    "OEM Version: A05\n"
    "Computers: Vorn Station 200, Vorn Station 300,\n"
    "  Vorn Tower 500, Vorn Tower 700,\n"
    "  Vorn Rack 1U;\n";

const char* kLongVersion =
    "OEM Version: A06\n"
    "Computers: Vorn Station 100, Vorn Station 110, Vorn Station 200, Vorn Station 210,\n"
    "  Vorn Station 300, Vorn Station 310, Vorn Tower 400, Vorn Tower 500, Vorn Tower 600,\n"
    "  Vorn Tower 700, Vorn Tower 710, Vorn Tower 800, Vorn Rack 1U, Vorn Rack 2U,\n"
    "  Vorn Rack 4U, Vorn Blade B10, Vorn Blade B20, Vorn Blade B40, Vorn Mobile M3,\n"
    "  Vorn Mobile M5, Vorn Mobile M7, Vorn Edge E1, Vorn Edge E2, Vorn Edge E4,\n"
    "  Vorn Station 400, Vorn Station 410, Vorn Station 500, Vorn Tower 900,\n"
    "  Vorn Tower 910, Vorn Rack 8U, Vorn Blade B80, Vorn Mobile M9;\n";

const char* kReadme =
    "Mediquill Diagnostics A05\r\n"
    "=========================\r\n"
    "\r\n"
    "This package creates bootable diagnostics media for the computers listed in\r\n"
    "Version.txt: a USB flash drive, a CD (burned directly or as an ISO image), a\r\n"
    "set of 1.44 MB diskettes, or an image file for remote or network booting. It\r\n"
    "can also update the diagnostics on the computer's diagnostic utility\r\n"
    "partition.\r\n"
    "\r\n"
    "Run vxmp from the folder the package was unpacked to. Writing USB flash\r\n"
    "drives, burning CDs and updating the partition need administrator rights.\r\n";

void Lay(const fs::path& folder, const Package& p) {
  fs::create_directories(folder);
  for (const char* name : {"media.cfg", "Version.txt", "readme.txt"}) fs::remove(folder / name);
  if (p.media != nullptr) std::ofstream(folder / "media.cfg") << p.media;
  if (p.version != nullptr) std::ofstream(folder / "Version.txt") << p.version;
  if (p.readme) std::ofstream(folder / "readme.txt", std::ios::binary) << kReadme;
}

// A substitute system root with one simulated CD writer, so that the CD
// dialogs offer burning, and a floppy drive for the diskette dialogs.
void LayDrives(const fs::path& root) {
  fs::create_directories(root / "sys/block/sr0");
  fs::create_directories(root / "sys/block/fd0/device");
  fs::create_directories(root / "dev");
  std::ofstream(root / "sys/block/sr0/dev") << "11:0\n";
  std::ofstream(root / "sys/block/sr0/removable") << "1\n";
  std::ofstream(root / "sys/block/sr0/size") << "0\n";
  std::ofstream(root / "dev/sr0") << "vendor = VORNSIM\nproduct = CDRW 4000\nwrites = cd-r cd-rw\nmedium = cd-r\n";
  std::ofstream(root / "sys/block/fd0/dev") << "2:0\n";
  std::ofstream(root / "sys/block/fd0/device/cmos") << "4\n";
  std::ofstream(root / "dev/fd0", std::ios::binary) << std::string(1474560, '\0');
  SetEnv("VXMP_SYSROOT", root.string());
}

// The burn dialog as it looks in the middle of a burn: the buttons off, the
// animation playing, 60 % copied.
class BurningCd : public burn::CBurnCD {
 protected:
  bool OnInitDialog() override {
    bool result = CBurnCD::OnInitDialog();
    Item(ui::IDOK).Enable(false);
    Item(ui::IDCANCEL).Enable(false);
    ui::Control animation = Item(1036);
    if (animation.OpenAnimation(res::kCopyAnimation)) animation.Play();
    OnTaskProgress({60, " Copying files..."});
    return result;
  }
};

void FlowShots(const fs::path& work) {
  Lay(work / "flows", {"flows", 0,
                       "Package = Mediquill Diagnostics\n[CD]\nImageName = diags.iso\n[HDD]\nImageName = diags.img\n"
                       "[DISKETTE]\nImageName = floppy.img\n",
                       kVersion, false});
  fs::current_path(work / "flows");
  LayDrives(work / "flows-root");
  Shot<tools::CImageDlg>("image").DoModal();
  Shot<tools::CCDDlg>("cd").DoModal();
  Shot<BurningCd>("burn").DoModal();
  // The diskette dialog, then that of the first diskette of a set of two.
  Shot<devices::CDisketteDlg>("diskette").DoModal();
  std::vector<devices::DisketteDrive> floppies = devices::ListDisketteDrives();
  if (floppies.empty()) {
    Report(false, outDir / "diskx.png");
  } else {
    Shot<devices::CDiskXDlg> diskx("diskx", floppies[0], 2);
    diskx.SetIndex(1);
    diskx.DoModal();
  }
  fs::remove(work / "flows-root/dev/sr0");  // no writer: the line under the box says so
  Shot<tools::CCDDlg>("cd-no-writer").DoModal();
  SetEnv("VXMP_SYSROOT", "");
}

// The USB dialog over a substitute root with a flash drive. Not on Windows:
// the Windows build's C++ library makes no symbolic links, and the click test
// takes the USB dialog of the win32 backend.
void UsbShot(const fs::path& work) {
#ifndef _WIN32
  fs::current_path(work / "flows");
  vxmp_test::SimRoot drives;  // VXMP_SYSROOT while it lives
  vxmp_test::AddDriveForEachFlow(drives);
  Shot<devices::CUSBDlg>("usb").DoModal();
#else
  (void)work;
#endif
}

// The update dialog over the partition emulation, then the progress dialog
// at 40 % as the update shows it.
void UpdateShots(const fs::path& work) {
  fs::path folder = work / "update";
  fs::path partition = vxmp_test::MakeEmulatedPartition(folder);
  if (partition.empty()) {
    std::printf("screenshots: C:\\UP is there already; the update's emulation would change it\n");
    Report(false, outDir / "update-144.png");
    return Report(false, outDir / "progress-111.png");
  }
  fs::current_path(folder);
  app::SetRunModes({.uptest = true});
  Shot<tools::CUPDlg> update("update-144");
  update.then = [] {
    widgets::CProgressDlg progress;
    if (!progress.Create()) return Report(false, outDir / "progress-111.png");
    progress.SetTargetIcon(res::kDriveIcon);
    progress.SetCaption("Diagnostic Partition Update Progress");
    progress.ShowWindow(true);
    progress.SetPercent(40);
    fs::path path = outDir / "progress-111.png";
    Report(ui::CurrentBackend()->SaveScreenshot(progress, path.string()), path);
  };
  update.DoModal();
  app::SetRunModes({});
  fs::remove_all(partition);
}

void Shots(const fs::path& work) {
  const Package packages[] = {
      {"main-101", 101, "Package = Mediquill Diagnostics\n[Disk1]\n[Disk2]\n", kVersion, true},
      {"main-102", 102, nullptr, kVersion, true},
      {"main-103", 103, "[OSPRYN]\n", nullptr, false},  // grey links, version unknown
      {"main-104", 104, "Package = Torvale Service Kit\n[TORVALE]\n", kVersion, true},
  };
  for (const Package& p : packages) {
    fs::path folder = work / p.name;
    Lay(folder, p);
    fs::current_path(folder);
    Shot<app::CVXMPDlg> main(p.name, p.templateId, [] { return true; });
    if (p.templateId == 101) {
      main.then = [&work] {
        Shot<app::CAboutDlg>("about").DoModal();
        Shot<app::CReadMeDlg>("readme").DoModal();
        Shot<app::CPlatformDlg>("release").DoModal();
        Lay(work / "long", {"long", 101, nullptr, kLongVersion, false});
        fs::current_path(work / "long");
        Shot<app::CPlatformDlg>("release-long").DoModal();
        FlowShots(work);
        UsbShot(work);
      };
    }
    main.DoModal();
  }
  // A user who is not an administrator: the notice, then the dialog with USB
  // and Update off.
  fs::current_path(work / "main-101");
  Shot<app::CVXMPDlg> user("main-101-user", 101, [] { return false; });
  user.boxName = "notice";
  user.DoModal();
  UpdateShots(work);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vxmp_screenshots OUTDIR\n");
    return 2;
  }
  outDir = fs::absolute(argv[1]);
  fs::create_directories(outDir);
  fs::path work = outDir / "packages";
  std::atomic<bool> done{false};
  std::thread([&done] {  // a hung display must not hang CI
    for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      std::printf("screenshots: timed out\n");
      platform::TerminateProgram(3);
    }
  }).detach();
  const char* name = std::getenv("VXMP_BACKEND");
  const ui::BackendEntry* backend = name != nullptr ? ui::FindBackend(name) : ui::WindowedBackend();
  std::string why = "no backend with windows of that name";
  std::optional<int> shot;
  if (backend != nullptr && backend->windows) {
    shot = backend->run(
        1, argv, nullptr,
        [&work](ui::Driver&) {
          app::RegisterArtwork();
          widgets::RegisterProgressAnimation();
          Shots(work);
          ui::SetMainWindow(ui::kNoWindow);
          return failures;
        },
        why);
  }
  if (!shot) std::printf("screenshots: %s\n", why.c_str());
  int code = shot.value_or(1);
  done = true;
  fs::current_path(outDir);
  fs::remove_all(work);
  return code;
}
