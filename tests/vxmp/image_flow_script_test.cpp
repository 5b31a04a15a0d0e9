// The image and ISO file flows of the built program in script mode, with the
// real imgforge: each kind of image to its default path and to one chosen in
// the save-file dialog, read back by fsck.fat and xorriso and booted under
// qemu; the replace question, which keeps the old file until the tool has
// made the new one; a tool that fails; a tool that never starts;
// the defaults without media.cfg; the radio buttons and a path too long.
#include "media_fixture.h"
#include "support/disk_image.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using vxmp_test::MediaPackage;
using vxmp_test::ProgramRun;

constexpr const char* kMain = "DIALOG open 101 Mediquill Diagnostics\n";
// What the tool's run shows: the main window brought up by the OK handler and
// by the runner, the "Building the image..." window.
constexpr const char* kToolRun =
    "DIALOG front 101\nDIALOG front 101\nDIALOG open 142 \nDIALOG front 101\nDIALOG close 142\n";
constexpr const char* kImageTitle = "Select Location for the Image File";
constexpr const char* kIsoTitle = "Select Location for ISO CD Image File";

class ImageFileScript : public vxmp_test::ScriptTest {
 protected:
  ProgramRun Run(const std::string& script) { return RunVxmp(script, "", "", package_.Program()); }
  MediaPackage package_;
  fixture::TempDir elsewhere_;  // outside the package folder
};

struct Medium {
  const char* name;
  bool diskette;
  bool chosen;  // the save-file dialog names the file; else the default
};

// HDD and diskette, each to its default (media.cfg's ImageName) and to a path
// chosen with "...": the file is a whole volume and boots to the banner.
TEST_P(ImageFileScript, EachKindToItsDefaultAndToAChosenPathIsWholeAndBoots) {
  const Medium media[] = {{"hdd", false, false}, {"hdd", false, true}, {"floppy", true, false}, {"floppy", true, true}};
  for (const Medium& m : media) {
    SCOPED_TRACE(std::string(m.name) + (m.chosen ? " chosen" : " default"));
    std::string fallback = m.diskette ? "floppy.img" : "diags.img";  // media.cfg's names
    std::string path = m.chosen ? elsewhere_.File(std::string(m.name) + "-chosen.img") : package_.File(fallback);
    std::string script = "press 1001\nexpect-dialog 106\n";
    if (m.diskette) script += "press 1043\n";
    script += "expect-text 1015 " + package_.Shown(fallback) + "\n";
    if (m.chosen) script += "save-file " + path + "\npress 1014\nexpect-text 1015 " + path + "\n";
    script += "press 1\nexpect-box Success! | The image file was successfully created.\npress 1045\nwait-exit\n";
    ProgramRun run = Run(script);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, std::string(kMain) + "DIALOG open 106 Create a Bootable Image\n" +
                              (m.chosen ? "FILE [" + std::string(kImageTitle) + "] " + fallback + "\n" : "") +
                              kToolRun +
                              "BOX [Success!] The image file was successfully created.\n"
                              "DIALOG close 106\nDIALOG close 101\n");
    ASSERT_TRUE(fs::exists(path));
    fixture::ToolResult fsck = m.diskette ? fixture::FsckPartition(path, 0, 2880)
                                          : fixture::FsckPartition(path, 2048, 65536 - 2048);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    std::vector<std::string> drive =
        m.diskette ? std::vector<std::string>{"-fda", path}
                   : std::vector<std::string>{"-drive", "file=" + path + ",format=raw,if=ide"};
    vxmp_test::ExpectBootsToTheBanner(drive);
    fs::remove(path);
  }
}

TEST_P(ImageFileScript, IsoToItsDefaultAndToAChosenPathIsValidAndBoots) {
  for (bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "chosen" : "default");
    std::string path = chosen ? elsewhere_.File("cd.iso") : package_.File("diags.iso");
    std::string script = "press 1002\nexpect-dialog 109\nexpect-text 1016 " + package_.Shown("diags.iso") + "\n";
    if (chosen) script += "save-file " + path + "\npress 1017\nexpect-text 1016 " + path + "\n";
    script +=
        "press 1\nexpect-box Success! | The CD ISO image file was successfully created.\npress 1045\nwait-exit\n";
    ProgramRun run = Run(script);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, std::string(kMain) + "DIALOG open 109 Create Bootable CD Image\n" +
                              (chosen ? "FILE [" + std::string(kIsoTitle) + "] diags.iso\n" : "") + kToolRun +
                              "BOX [Success!] The CD ISO image file was successfully created.\n"
                              "DIALOG close 109\nDIALOG close 101\n");
    fixture::ToolResult report = vxmp_test::IsoReport(path);
    EXPECT_EQ(report.exitCode, 0) << report.output;
    EXPECT_NE(report.output.find("El Torito boot img :   1  BIOS  y  fd1.4"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("'/DIAGS/VornDiag.ini'"), std::string::npos) << report.output;
    vxmp_test::ExpectBootsToTheBanner({"-cdrom", path, "-boot", "d"});
    fs::remove(path);
  }
}

// The two dialogs alike: which button opens them, their template, edit and
// default file.
struct FlowDialog {
  const char* button;
  int templateId;
  const char* opened;
  const char* file;
  const char* success;
};
const FlowDialog kFlows[] = {
    {"1001", 106, "DIALOG open 106 Create a Bootable Image\n", "diags.img",
     "The image file was successfully created."},
    {"1002", 109, "DIALOG open 109 Create Bootable CD Image\n", "diags.iso",
     "The CD ISO image file was successfully created."},
};

std::string OpenFlow(const FlowDialog& flow) {
  return std::string("press ") + flow.button + "\nexpect-dialog " + std::to_string(flow.templateId) + "\n";
}

TEST_P(ImageFileScript, ReplacingRefusedKeepsTheOldFileAndRunsNoTool) {
  for (const FlowDialog& flow : kFlows) {
    SCOPED_TRACE(flow.file);
    package_.Write(flow.file, "old");
    std::string question =
        "The file " + package_.Shown(flow.file) + " already exists. Do you want to replace it?";
    // The question held up until the script has seen it, as a person reads it before answering.
    ProgramRun run = Run(OpenFlow(flow) + "answer Hold\npress 1\nexpect-box File Exists | " + question +
                         "\nanswer No\nexpect-dialog 101\npress 1045\nwait-exit\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, std::string(kMain) + flow.opened + "DIALOG front 101\nBOX [File Exists] " + question +
                              "\nDIALOG close " + std::to_string(flow.templateId) + "\nDIALOG close 101\n");
    EXPECT_EQ(package_.Read(flow.file), "old");
    EXPECT_FALSE(package_.Exists("kept.img"));  // the tool never ran
  }
}

// Yes to the question: the old file is there, untouched, when the tool
// starts (the tool replaces it only with a complete image), and the new image
// takes its place.
TEST_P(ImageFileScript, ReplacingKeepsTheOldFileUntilTheToolHasMadeTheNewOne) {
  for (const FlowDialog& flow : kFlows) {
    SCOPED_TRACE(flow.file);
    package_.Write(flow.file, "old");
    fs::remove(package_.Path() / "before.img");
    ProgramRun run = Run(OpenFlow(flow) + "answer Yes\npress 1\nexpect-box Success! | " + flow.success +
                         "\npress 1045\nwait-exit\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(package_.Read("before.img"), "old");
    EXPECT_TRUE(package_.Read(flow.file) == package_.Read("kept.img"));
    EXPECT_GT(package_.Read(flow.file).size(), 3u);
  }
}

// A tool that fails, having made half a file or nothing (then the file the
// user agreed to replace is gone too), shows its message and no success.
TEST_P(ImageFileScript, ToolFailureDeletesTheFileAndShowsNoSuccess) {
  struct Case {
    const char* name;
    bool halfMaking;
    const char* message;
  };
  const Case cases[] = {
      {"replaced", false, nullptr},  // the real tool, with media.cfg sections it cannot make
      {"half-made", true, "Error writing a file to the image."},
  };
  package_.Write("media.cfg", "[HDD]\nSource = DIAGS\nBoot = BOOT\nSectors = 3000\n[CD]\nSource = NODIR\n");
  for (const Case& c : cases) {
    if (c.halfMaking) package_.UseHalfMakingTool(31);
    for (const FlowDialog& flow : kFlows) {
      SCOPED_TRACE(std::string(c.name) + " " + flow.file);
      // The table's text, and on the next line the cause the tool gave.
      std::string message = c.message != nullptr ? c.message
                            : flow.templateId == 106
                                ? "Image is too small to hold the files specified.\\n"
                                  "a volume of 952 sectors is too small for FAT16"
                                : "Cannot find the root directory specified or no files exist in the directory.\\n"
                                  "the package has no NODIR";
      std::string script = OpenFlow(flow);
      std::string replaced;
      if (!c.halfMaking) {
        package_.Write(flow.file, "old");
        std::string question =
            "The file " + package_.Shown(flow.file) + " already exists. Do you want to replace it?";
        script += "answer Yes\n";
        replaced = "BOX [File Exists] " + question + "\n";
      }
      script += "press 1\nexpect-box Image Creation Error | " + message +
                "\nexpect-dialog 102\nkey Escape\nwait-exit\n";
      ProgramRun run = Run(script);
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(run.output, "DIALOG open 102 Mediquill\n" + std::string(flow.opened) + "DIALOG front 102\n" +
                                replaced +
                                "DIALOG front 102\nDIALOG open 142 \nDIALOG front 102\nDIALOG close 142\n"
                                "BOX [Image Creation Error] " + message + "\nDIALOG close " +
                                std::to_string(flow.templateId) + "\nDIALOG close 102\n");
      EXPECT_FALSE(package_.Exists(flow.file));
    }
  }
}

// A tool that cannot start has not touched the file the user agreed to
// replace: it stays.
TEST_P(ImageFileScript, ToolThatDoesNotStartLeavesTheFileAlone) {
  fs::remove(package_.Path() / vxmp_test::ProgramName("imgforge"));
  const std::string kNotStarted = "Imgforge failed to start.\\n" + package_.Shown(vxmp_test::ProgramName("imgforge")) +
                                  ": " + vxmp_test::NoSuchFileText();
  for (const FlowDialog& flow : kFlows) {
    SCOPED_TRACE(flow.file);
    package_.Write(flow.file, "old");
    ProgramRun run = Run(OpenFlow(flow) +
                         "answer Yes\npress 1\nexpect-box Image Creation Error | " + kNotStarted +
                         "\nexpect-dialog 101\npress 1045\nwait-exit\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("BOX [Image Creation Error] " + kNotStarted + "\nDIALOG close " +
                              std::to_string(flow.templateId) + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(package_.Read(flow.file), "old");
  }
}

TEST_P(ImageFileScript, WithoutMediaCfgTheDefaultsAreDiagsImgAndIsoInThePackageFolder) {
  fs::remove(package_.Path() / "media.cfg");
  ProgramRun run = Run("expect-dialog 102\n"
                       "press 1001\nexpect-dialog 106\nexpect-text 1015 " + package_.Shown("diags.img") +
                       "\nkey Escape\n"
                       "press 1002\nexpect-dialog 109\nexpect-text 1016 " + package_.Shown("diags.iso") +
                       "\nkey Escape\nkey Escape\nwait-exit\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "DIALOG open 102 Mediquill\n"
            "DIALOG open 106 Create a Bootable Image\nDIALOG close 106\n"
            "DIALOG open 109 Create Bootable CD Image\nDIALOG close 109\n"
            "DIALOG close 102\n");
  // Without a [DISKETTE] header there is no diskette kind to choose.
  ProgramRun diskette = RunVxmp("press 1001\nexpect-dialog 106\npress 1043\n", "VXMP_SCRIPT_TIMEOUT=1", "",
                                package_.Program());
  EXPECT_EQ(diskette.exitCode, 2);
  EXPECT_NE(diskette.output.find("SCRIPT line 3: press 1043: control 1043 is not there and enabled"), std::string::npos)
      << diskette.output;
}

// A click on either radio button puts that kind's default back, over a path
// chosen with "..."; "..." offers the file name of the last default or chosen
// path, not text typed into the edit.
TEST_P(ImageFileScript, RadioClicksReplaceAChosenPathAndTypedTextIsNotOffered) {
  std::string chosen = elsewhere_.File("mine.img");
  ProgramRun run = Run("press 1001\nexpect-dialog 106\n"
                       "save-file " + chosen + "\npress 1014\nexpect-text 1015 " + chosen + "\n"
                       "press 1043\nexpect-text 1015 " + package_.Shown("floppy.img") + "\n"
                       "save-file Cancel\npress 1014\nexpect-text 1015 " + package_.Shown("floppy.img") + "\n"
                       "press 1041\nexpect-text 1015 " + package_.Shown("diags.img") + "\n"
                       "type 1015 " + elsewhere_.File("typed.img") + "\n"
                       "save-file Cancel\npress 1014\n"
                       "press 2\npress 1045\nwait-exit\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string title = kImageTitle;
  EXPECT_EQ(run.output, std::string(kMain) + "DIALOG open 106 Create a Bootable Image\n" +
                            "FILE [" + title + "] diags.img\nFILE [" + title + "] floppy.img\nFILE [" + title +
                            "] diags.img\nDIALOG close 106\nDIALOG close 101\n");
  EXPECT_FALSE(fs::exists(chosen));
}

// A path longer than 259 characters is refused with the dialog left open, not
// cut to another file's name.
TEST_P(ImageFileScript, PathLongerThan259CharactersIsRefused) {
  std::string path = elsewhere_.path();
  while (path.size() <= 259) path += "/folder";
  path += "/long.img";
  ProgramRun run = Run("press 1001\nexpect-dialog 106\ntype 1015 " + path +
                       "\npress 1\nexpect-box Error\nexpect-text 1015 " + path + "\npress 2\npress 1045\nwait-exit\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, std::string(kMain) + "DIALOG open 106 Create a Bootable Image\n" +
                            "BOX [Error] The path of the image file is longer than 259 characters:\\n" + path +
                            "\nDIALOG close 106\nDIALOG close 101\n");
  EXPECT_FALSE(fs::exists(elsewhere_.File("folder")));
}

VXMP_ON_BOTH_BACKENDS(ImageFileScript);

}  // namespace
