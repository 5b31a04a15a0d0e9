// The USB and diskette drive lists, headless: the USB entry text piece by
// piece, the lists on simulated drives, the selection staying with its drive
// when a device change re-lists, and the count of the diskette set.
#include "device_fixture.h"
#include "devices/diskettedlg.h"
#include "devices/usbdlg.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vxmp_test::AddFloppy;
using vxmp_test::SimRoot;
using vxmp_test::FlashDrive;
using vxmp_test::SysfsDisk;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The text is built from optional and fixed pieces: "(volume) ", "[filesystem:label] ", the size,
// " - ", then vendor, product and revision. A missing volume or missing info drops its brackets as
// well, while an empty label still leaves the colon, as in "[FAT32:]".
TEST(UsbEntryText, EachPieceInItsPlace) {
  struct Case {
    std::optional<std::string> volume;
    std::optional<platform::VolumeInfo> info;
    uint64_t capacity;
    // The three strings are vendor, product and revision, cut to 8, 16 and 8 characters; the
    // filesystem and label above are cut to 15 each. With all three empty, even the blank after
    // the dash is trimmed, which leaves "3MB -".
    burn::StorageDescriptor descriptor;
    const char* text;
  } cases[] = {
      {std::nullopt,
       std::nullopt,
       2000000000,
       {0, true, "VORNSIM", "FLASH DISK", "1.00", 7},
       "2000MB - VORNSIM FLASH DISK 1.00"},
      {"sdb1",
       platform::VolumeInfo{"FAT", "DIAGS"},
       1004000000,
       {0, true, "VENDOR", "PRODUCT", "1.00", 7},
       "(sdb1) [FAT:DIAGS] 1004MB - VENDOR PRODUCT 1.00"},
      {"sdb1", std::nullopt, 8000000000, {0, true, "V", "P", "R", 7}, "(sdb1) 8000MB - V P R"},
      {"sdc1",
       platform::VolumeInfo{"FAT32", ""},
       16000000,
       {0, true, "V", "P", "R", 7},
       "(sdc1) [FAT32:] 16MB - V P R"},
      // decimal megabytes, rounded to nearest
      {std::nullopt, std::nullopt, 1004499999, {0, true, "V", "P", "R", 7}, "1004MB - V P R"},
      {std::nullopt, std::nullopt, 1004500000, {0, true, "V", "P", "R", 7}, "1005MB - V P R"},
      // each piece cut to its width, trailing blanks trimmed after each
      {std::nullopt,
       std::nullopt,
       3000001,
       {0, true, "ABCDEFGHIJ", "0123456789ABCDEFGHIJ", "1234567890", 7},
       "3MB - ABCDEFGH 0123456789ABCDEF 12345678"},
      {std::nullopt, std::nullopt, 3000001, {0, true, "AB  ", "", "", 7}, "3MB - AB"},
      {std::nullopt, std::nullopt, 3000001, {0, true, "", "", "", 7}, "3MB -"},
      {"sdb1",
       platform::VolumeInfo{"0123456789ABCDEFG", "LABEL6789ABCDEFGH"},
       3000001,
       {0, true, "V", "", "", 7},
       "(sdb1) [0123456789ABCDE:LABEL6789ABCDEF] 3MB - V"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devices::UsbEntryText(c.volume, c.info, c.capacity, c.descriptor), c.text);
  }
}

// Capacity is taken in whole 512-byte blocks before it is judged. 3,000,320 bytes is exactly 5860
// blocks and is listed; 3,000,319 bytes holds only 5859, or 2,999,808 bytes, and is left out. The
// lower limit for a listed drive therefore lies between those two sizes.
TEST(ListUsbDrives, SimulatedDrivesWithTheirTexts) {
  SimRoot root;
  root.AddDisk("sdb", FlashDrive(2000000000, "A", "8:16"));
  root.AddDisk("sdc", FlashDrive(3000320, "B", "8:32"));  // READ CAPACITY counts whole blocks
  root.AddDisk("sdd", FlashDrive(16999999999, "C", "8:48"));
  root.AddDisk("sde", FlashDrive(3000319, "D", "8:64"));  // 2,999,808 bytes in blocks
  Strings texts, names;
  for (const devices::UsbDrive& drive : devices::ListUsbDrives()) {
    texts.push_back(drive.text);
    names.push_back(drive.device.name);
  }
  // The drives come in the order of their device names, not of their texts or sizes; sde is
  // missing because it is too small.
  EXPECT_EQ(names, (Strings{"sdb", "sdc", "sdd"}));
  EXPECT_EQ(texts, (Strings{"2000MB - VORNSIM FLASH DISK 1.00", "3MB - VORNSIM FLASH DISK 1.00",
                            "17000MB - VORNSIM FLASH DISK 1.00"}));
}

// Drives of the floppy driver are chosen by the type in the last argument, so fd1 drops out. USB
// disks are chosen by size: 1474560 bytes is one 1.44 MB diskette, and the disk of twice that size
// is not taken for a diskette drive.
TEST(ListDisketteDrives, FloppyDriverDrivesAndUsbFloppies) {
  SimRoot root;
  AddFloppy(root, "fd0", "2:0", "4");
  AddFloppy(root, "fd1", "2:1", "3");  // 3.5-inch 720 KB
  AddFloppy(root, "fd2", "2:2", "6");  // 2.88 MB: takes 1.44 MB diskettes too
  SysfsDisk usb = FlashDrive(1474560, "F", "8:16");
  root.AddDisk("sdb", usb);
  root.AddDisk("sdc", FlashDrive(1474560 * 2, "G", "8:32"));
  Strings texts;
  for (const devices::DisketteDrive& drive : devices::ListDisketteDrives()) texts.push_back(drive.displayName);
  EXPECT_EQ(texts, (Strings{"3\u00bd Floppy (fd0)", "3\u00bd Floppy (fd2)", "3\u00bd Floppy (sdb)"}));
}

// Counting starts at [Disk1] and stops at the first gap, so [Disk1] with [Disk3] gives 1 and
// [Disk2] alone gives 0. Upper and lower case are alike. The characters ':' and ';' follow '9' in
// ASCII, so the last row catches a count that steps a digit character past nine.
TEST(CountDiskettes, ConsecutiveSectionsUpToNine) {
  vxmp_test::TempFolder folder;
  struct Case {
    const char* media;
    unsigned count;
  } cases[] = {
      {"", 0},
      {"[Disk2]\n", 0},
      {"[Disk1]\n[Disk2]\n", 2},
      {"[Disk1]\n[Disk3]\n", 1},
      {"[disk1]\n", 1},
      {"[Disk1]\n[Disk2]\n[Disk3]\n[Disk4]\n[Disk5]\n[Disk6]\n[Disk7]\n[Disk8]\n[Disk9]\n[Disk:]\n[Disk;]\n", 9},
  };
  for (const Case& c : cases) {
    folder.Write("media.cfg", c.media);
    EXPECT_EQ(devices::CountDiskettes(), c.count) << c.media;
  }
}

// ---- the dialogs ----

class DriveListDialogs : public vxmp_test::HeadlessFixture {
 protected:
  // The selected entry's text of the top dialog's list.
  std::string Selected(ui::ControlId list) {
    // Stays empty when nothing is selected, which is how the tests recognise a lost selection. The
    // top dialog is used without a null test, so a caller first waits with WaitTop or WaitCount.
    std::string text;
    backend_.Call(
        [&] {
          ui::Control c = ui::TopDialog()->Item(list);
          text = c.ItemText(c.CurSel());
        },
        5s);
    return text;
  }
  bool WaitCount(ui::ControlId list, int count) {
    // The re-listing is seen only through the number of entries, so each device change in these
    // tests has to alter that number. The null test matters here because the condition is polled
    // and may run while no dialog is up.
    return backend_.WaitFor([=] { return ui::TopDialog() != nullptr && ui::TopDialog()->Item(list).Count() == count; },
                            10s);
  }
  SimRoot root_;
};

TEST_F(DriveListDialogs, UsbSelectionStaysWithItsDriveWhenTheListChanges) {
  root_.AddDisk("sdb", FlashDrive(16000000, "B", "8:16"));
  root_.AddDisk("sdc", FlashDrive(32000000, "C", "8:32"));
  devices::CUSBDlg dialog;
  std::vector<std::string> seen;
  RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(105));
    // Entry 1 is sdc's, because "16MB" sorts before "32MB". When the 10MB drive arrives, the same
    // drive is at index 2, so a selection kept by index would now name sdb.
    backend_.Choose(1004, 1);
    seen.push_back(Selected(1004));
    // A drive whose entry sorts first arrives: sdc's entry moves down.
    root_.AddDisk("sdd", FlashDrive(10000000, "D", "8:48"));
    backend_.DeviceChange(ui::DBT_DEVICEARRIVAL);
    ASSERT_TRUE(WaitCount(1004, 3));
    seen.push_back(Selected(1004));
    // The selected drive goes: nothing is selected, and OK says so.
    fs::remove(root_.Root() / "sys/block/sdc");
    backend_.DeviceChange(ui::DBT_DEVICEREMOVECOMPLETE);
    ASSERT_TRUE(WaitCount(1004, 2));
    seen.push_back(Selected(1004));
    backend_.Press(ui::IDOK);
    // Waiting for the box ties it to this press of OK, before the next device change alters the
    // list again.
    ASSERT_TRUE(backend_.WaitFor([&] { return Boxes().size() == 1; }, 5s));
    // Another drive arriving does not take the selection; the drive itself,
    // back on another port, does.
    root_.AddDisk("sde", FlashDrive(8000000, "E", "8:64"));
    backend_.DeviceChange(ui::DBT_DEVICEARRIVAL);
    ASSERT_TRUE(WaitCount(1004, 3));
    seen.push_back(Selected(1004));
    // Neither the error box nor sde's arrival has made the dialog forget the lost drive, so sdc is
    // selected again without a new choice.
    root_.AddDisk("sdc", FlashDrive(32000000, "C", "8:32"));
    backend_.DeviceChange(ui::DBT_DEVICEARRIVAL);
    ASSERT_TRUE(WaitCount(1004, 4));
    seen.push_back(Selected(1004));
    backend_.Press(ui::IDCANCEL);
  });
  // In order: sdc as chosen, after sdd arrived, after sdc was removed, after sde arrived, and
  // after sdc came back.
  EXPECT_EQ(seen, (Strings{"32MB - VORNSIM FLASH DISK 1.00", "32MB - VORNSIM FLASH DISK 1.00", "", "",
                           "32MB - VORNSIM FLASH DISK 1.00"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_EQ(Boxes()[0].text,
            "The selected USB flash drive has changed or is no longer connected since the list was made. Nothing was "
            "written to it.");
  EXPECT_EQ(Opened(), (std::vector<int>{105}));  // OK started nothing
}

TEST_F(DriveListDialogs, DisketteSelectionStaysWithItsDriveWhenTheListChanges) {
  AddFloppy(root_, "fd0", "2:0");
  AddFloppy(root_, "fd1", "2:1");
  devices::CDisketteDlg dialog;
  std::vector<std::string> seen;
  int result = RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(107));
    // Entry 1 is fd1, which moves to index 2 once fd00 is listed after fd0.
    backend_.Choose(1006, 1);
    AddFloppy(root_, "fd00", "2:128");  // sorts between the two
    backend_.DeviceChange(ui::DBT_DEVICEARRIVAL);
    ASSERT_TRUE(WaitCount(1006, 3));
    seen.push_back(Selected(1006));
    fs::remove_all(root_.Root() / "sys/block/fd1");
    backend_.DeviceChange(ui::DBT_DEVICEREMOVECOMPLETE);
    ASSERT_TRUE(WaitCount(1006, 2));
    seen.push_back(Selected(1006));
    backend_.Press(ui::IDOK);
    ASSERT_TRUE(backend_.WaitFor([&] { return Boxes().size() == 1; }, 5s));
    // The person's own choice after the loss counts.
    backend_.Choose(1006, 0);
    seen.push_back(Selected(1006));
    backend_.Press(ui::IDCANCEL);
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(seen, (Strings{"3\u00bd Floppy (fd1)", "", "3\u00bd Floppy (fd0)"}));
  // Only OK on the lost drive brought up a box; the device changes and the new choice brought up
  // none.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "The diskette drive fd1 has changed or is no longer connected since it was selected. Nothing was written "
            "to it.");
}

TEST_F(DriveListDialogs, ASetWithoutDiskettesIsASeriousErrorAndTheDialogStays) {
  vxmp_test::TempFolder folder;
  // A set that lacks [Disk1] counts as zero diskettes, although the file exists and has a section.
  folder.Write("media.cfg", "[Disk2]\n");
  // With a drive present, the missing diskettes are what OK has to complain about.
  AddFloppy(root_, "fd0", "2:0");
  devices::CDisketteDlg dialog;
  int result = RunWithPerson(dialog, [&] {
    ASSERT_TRUE(WaitTop(107));
    backend_.Press(ui::IDOK);
    ASSERT_TRUE(backend_.WaitFor([&] { return Boxes().size() == 1; }, 5s));
    // The dialog must be on top again after the box, or the Cancel below would not show that it
    // survived the error.
    ASSERT_TRUE(WaitTop(107));
    backend_.Press(ui::IDCANCEL);
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Serious Error");
  EXPECT_EQ(Boxes()[0].text,
            "There is a problem with the media.cfg file. You may need to download the diagnostic package again.");
  EXPECT_EQ(Boxes()[0].flags, ui::MB_ICONSTOP);
}

}  // namespace
