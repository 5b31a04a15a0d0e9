// The drive lists on a substitute root laid out as sysfs is: numbering and
// exclusions, the USB path, attributes and serial numbers, a simulated
// drive's identity from its description, the identity check before an open;
// the CD writer list and the storage descriptor built on them.
#include "burn/io.h"
#include "platform/block_devices.h"
#include "platform/system.h"
#include "sim_root.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using burn::DeviceHandle;
using vxmp_test::SimRoot;
using vxmp_test::SysfsDisk;
namespace fs = std::filesystem;

// Joins name and number, as in sda#2, so that one comparison covers the selection, the order and
// the numbering.
std::vector<std::string> Names(const std::vector<platform::BlockDevice>& list) {
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d.name + "#" + std::to_string(d.number));
  return names;
}

TEST(BlockDevices, WholeDisksAreNumberedInNameOrderWithoutTheShellsExclusions) {
  SimRoot root;
  for (const char* name :
       {"sdb", "loop0", "sda", "ram0", "zram0", "sr0", "fd0", "md127", "dm-0", "sdaa", "nvme0n1", "mmcblk0"}) {
    // A bare directory is enough for a device to be listed; missing attributes do not keep it out.
    fs::create_directories(root.Root() / "sys/block" / name);
  }
  // The order is plain character order, so sdaa comes before sdb. Numbers are given after the
  // exclusions, which leaves no gaps: five of the twelve names get 0 to 4.
  EXPECT_EQ(Names(platform::ListWholeDisks()),
            (std::vector<std::string>{"mmcblk0#0", "nvme0n1#1", "sda#2", "sdaa#3", "sdb#4"}));
  // Optical drives have a list of their own and carry -1 instead of a disk number.
  EXPECT_EQ(Names(platform::ListCdDrives()), (std::vector<std::string>{"sr0#-1"}));
  // Looking up a single device gives the same number as the full list.
  EXPECT_EQ(platform::ReadBlockDevice("sdaa")->number, 3);
  // An excluded device can still be read by name; only its number shows that it is not in the disk
  // list.
  EXPECT_EQ(platform::ReadBlockDevice("loop0")->number, -1);
  EXPECT_FALSE(platform::ReadBlockDevice("sdz"));
  // A name with a path in it is refused, so a lookup cannot climb out of the block directory.
  EXPECT_FALSE(platform::ReadBlockDevice("../sda"));
  EXPECT_EQ(platform::ListWholeDisks()[2].path, (root.Root() / "dev/sda").string());
}

TEST(BlockDevices, AttributesComeFromSysfsForADeviceWithoutADescription) {
  SimRoot root;
  SysfsDisk usb;
  // Sysfs counts in units of 512 bytes, and this size is a whole number of them, so it comes back
  // exactly.
  usb.size = 8'000'000'000;
  usb.dev = "8:16";
  root.AddDisk("sdb", usb);
  SysfsDisk ata;
  ata.usb = false;
  ata.removable = false;
  ata.dev = "8:0";
  ata.size = 1 << 20;
  // Padded with blanks as a drive reports it; the expected values below are trimmed.
  ata.vendor = "ATA     ";
  ata.model = "SIM DISK        ";
  root.AddDisk("sda", ata);
  // The unit serial number page, as the kernel exposes it for a SATA disk.
  root.Write(root.Root() / "sys/block/sda/device/vpd_pg80", std::string("\0\x80\0\x08  AB1234", 12));

  auto disks = platform::ListWholeDisks();
  ASSERT_EQ(disks.size(), 2u);
  const auto& a = disks[0];
  // First by name, although sdb was added first.
  EXPECT_EQ(a.name, "sda");
  EXPECT_FALSE(a.usb);
  EXPECT_FALSE(a.removable);
  EXPECT_EQ(a.identity.vendor, "ATA");
  EXPECT_EQ(a.identity.model, "SIM DISK");
  // The page is a four-byte header and then eight characters, of which the two leading blanks are
  // trimmed.
  EXPECT_EQ(a.identity.serial, "AB1234");
  EXPECT_EQ(a.identity.major, 8u);
  EXPECT_EQ(a.identity.minor, 0u);
  const auto& b = disks[1];
  EXPECT_TRUE(b.usb);
  EXPECT_TRUE(b.removable);
  EXPECT_TRUE(b.simulated);
  EXPECT_EQ(b.identity.vendor, "VORNSIM");
  EXPECT_EQ(b.identity.model, "FLASH DISK");
  EXPECT_EQ(b.revision, "1.00");
  EXPECT_EQ(b.identity.serial, "SIM0001");  // the USB device's
  EXPECT_EQ(b.identity.minor, 16u);
  EXPECT_EQ(b.size, 8'000'000'000u);
  // For a disk the size is part of the identity as well, so a changed medium can be told apart
  // later.
  EXPECT_EQ(b.identity.size, 8'000'000'000u);
}

TEST(BlockDevices, ASimulatedDriveTakesItsIdentityFromItsDescription) {
  SimRoot root;
  SysfsDisk disk;
  disk.size = 3 << 20;
  // These values replace the vendor, model, revision and serial that sysfs would give.
  disk.description = "vendor = KINGSIM\nproduct = DATATRAVEL\nrevision = 2.0\nserial = K42\nremovable = yes\n";
  root.AddDisk("sdc", disk);
  root.AddCdDrive("sr0", "vendor = VORNSIM\nproduct = CDRW 4000\nserial = C1\nmedium = cd-r\ndisc = complete\n");
  root.Write(root.Dev("sr0.disc"), std::string(4096, 'd'));
  // at() throws on an empty list, so a missing disk fails the test instead of reading past the
  // end.
  auto d = platform::ListWholeDisks().at(0);
  EXPECT_EQ(d.identity.vendor, "KINGSIM");
  EXPECT_EQ(d.identity.model, "DATATRAVEL");
  EXPECT_EQ(d.identity.serial, "K42");
  EXPECT_EQ(d.revision, "2.0");
  EXPECT_TRUE(d.usb);  // the kernel's part stays sysfs's
  auto cd = platform::ListCdDrives().at(0);
  EXPECT_EQ(cd.identity.model, "CDRW 4000");
  EXPECT_EQ(cd.identity.major, 11u);
  // The size comes from the disc file of 4096 bytes, not from the description.
  EXPECT_EQ(cd.size, 4096u);        // the disc in the tray
  EXPECT_EQ(cd.identity.size, 0u);  // which is no part of the drive's identity
}

TEST(BlockDevices, LinksLeadingOutOfSysfsAreNotFollowed) {
  SimRoot root;
  fs::path outside = root.Root() / "elsewhere";
  root.Write(outside / "dev", "8:32\n");
  root.Write(outside / "size", "2048\n");
  // The entry itself is a link that leads outside the sys tree.
  fs::create_directory_symlink(outside, root.Root() / "sys/block/sdd");
  auto disks = platform::ListWholeDisks();
  ASSERT_EQ(disks.size(), 1u);  // still numbered
  // Had the link been followed, the minor number would be 32 and the size 2048 units of 512 bytes.
  // Zero shows that neither file was read.
  EXPECT_EQ(disks[0].identity.minor, 0u);
  EXPECT_EQ(disks[0].size, 0u);
}

TEST(BlockDevices, OpenChecksTheIdentityAgain) {
  SimRoot root;
  SysfsDisk disk;
  disk.size = 4 << 20;
  disk.description = "vendor = VORNSIM\nproduct = FLASH\nserial = ONE\n";
  root.AddDisk("sdb", disk);
  // A snapshot of the drive as the user chose it; each Open below compares it with what the system
  // shows at that moment.
  platform::BlockDevice chosen = platform::ListWholeDisks().at(0);
  DeviceHandle handle;
  ASSERT_TRUE(handle.Open(chosen, DeviceHandle::Sharing::kReadOnly));
  // The handle carries the device it opened, with the identity that passed the check.
  EXPECT_EQ(handle.Device().identity, chosen.identity);
  handle.Close();
  // Another stick under the same name.
  root.Write(root.Dev("sdb.desc"), "vendor = VORNSIM\nproduct = FLASH\nserial = TWO\n");
  // Cleared first, so that the ENODEV below can only come from this Open.
  platform::SetLastSystemError(0);
  EXPECT_FALSE(handle.Open(chosen, DeviceHandle::Sharing::kReadOnly));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ENODEV));
  EXPECT_FALSE(handle.IsOpen());
  // The same one grown (a different medium), and one gone.
  root.Write(root.Dev("sdb.desc"), "vendor = VORNSIM\nproduct = FLASH\nserial = ONE\n");
  // The description matches again by now, so the growth from 4 to 8 MiB is the only difference
  // left.
  fs::resize_file(root.Dev("sdb"), 8 << 20);
  EXPECT_FALSE(handle.Open(chosen, DeviceHandle::Sharing::kReadOnly));
  // Only the sysfs entry goes. The device file is still there, which must not be enough to open
  // it.
  fs::remove(root.Root() / "sys/block/sdb");
  EXPECT_FALSE(handle.Open(chosen, DeviceHandle::Sharing::kReadOnly));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(ENODEV));
}

TEST(BlockDevices, ADeviceFileThatIsNoSimulationNorTheBlockDeviceListedIsRefused) {
  SimRoot root;
  fs::create_directories(root.Root() / "sys/block/sdx");
  // On Linux 1:3 is also the number of /dev/null, so the numbers agree and the refusal has to come
  // from the file being a link or a character device.
  root.Write(root.Root() / "sys/block/sdx/dev", "1:3\n");
  fs::create_symlink("/dev/null", root.Dev("sdx"));  // a link, to a character device
  platform::BlockDevice device = *platform::ReadBlockDevice("sdx");
  EXPECT_FALSE(device.simulated);
  DeviceHandle handle;
  EXPECT_FALSE(handle.Open(device, DeviceHandle::Sharing::kReadWrite));
  EXPECT_FALSE(handle.IsOpen());
}

// ---- the writer list and the descriptor ----

class CdWriterTest : public ::testing::Test {
 protected:
  // Collects the text and device name handed to the callback, in the order of the calls. The
  // returned count must match the number of calls.
  std::vector<std::pair<std::string, std::string>> Writers() {
    std::vector<std::pair<std::string, std::string>> found;
    int n = burn::EnumCdWriters([&found](const std::string& text, const platform::BlockDevice& drive) {
      found.emplace_back(text, drive.name);
    });
    EXPECT_EQ(n, static_cast<int>(found.size()));
    return found;
  }
  // A separate root for each test, so drives added in one are not listed in another.
  SimRoot root_;
};

TEST_F(CdWriterTest, ListsTheDrivesThatWriteCdRorCdRwInNameOrder) {
  // Added out of order on purpose; the list must come back sorted by name.
  root_.AddCdDrive("sr1", "vendor = VORNSIM\nproduct = CDR ONLY\nwrites = cd-r\n", "11:1");
  root_.AddCdDrive("sr0", "vendor = VORNSIM\nproduct = CDRW 4000\nwrites = cd-r cd-rw\n", "11:0");
  root_.AddCdDrive("sr2", "vendor = VORNSIM\nproduct = DVD-ROM\nwrites = none\n", "11:2");
  root_.AddCdDrive("sr3", "vendor = VORNSIM\nproduct = RW ONLY\nwrites = cd-rw\n", "11:3");
  // It claims cd-r, but the command that its fail line names never succeeds, so it is left out
  // just like sr2, which writes nothing.
  root_.AddCdDrive("sr4", "vendor = VORNSIM\nproduct = BROKEN\nwrites = cd-r\nfail = 5A 02 05 24 00 always\n", "11:4");
  EXPECT_EQ(Writers(), (std::vector<std::pair<std::string, std::string>>{{"(sr0) VORNSIM CDRW 4000", "sr0"},
                                                                         {"(sr1) VORNSIM CDR ONLY", "sr1"},
                                                                         {"(sr3) VORNSIM RW ONLY", "sr3"}}));
  // The callback may be omitted when only the count is wanted.
  EXPECT_EQ(burn::EnumCdWriters(), 3);
}

TEST_F(CdWriterTest, DescriptionPiecesAreCutAndTrimmed) {
  // The vendor is cut to 8 characters and the product to 16, so the text ends in the middle of
  // THAT.
  root_.AddCdDrive("sr0", "vendor = LONGVENDORNAME\nproduct = A PRODUCT NAME THAT RUNS ON\nwrites = cd-r\n");
  root_.AddCdDrive("sr1", "vendor = V  \nproduct = P\nwrites = cd-r\n");
  root_.AddCdDrive("sr2", "writes = cd-r\n");  // the system knows nothing of it: letter part alone
  // With no product, the text must end right after the vendor, without a trailing blank.
  root_.AddCdDrive("sr3", "vendor = ONLYVENDOR\nwrites = cd-r\n");
  EXPECT_EQ(Writers(), (std::vector<std::pair<std::string, std::string>>{{"(sr0) LONGVEND A PRODUCT NAME T", "sr0"},
                                                                         {"(sr1) V P", "sr1"},
                                                                         {"(sr2)", "sr2"},
                                                                         {"(sr3) ONLYVEND", "sr3"}}));
}

TEST_F(CdWriterTest, ADriveThatCannotBeOpenedIsSkipped) {
  // The spelling cdr is not accepted where cd-r would be. One bad value makes the whole
  // description unusable, although its writes line is fine.
  root_.AddCdDrive("sr0", "writes = cd-r\nmedium = cdr\n");  // its description does not read
  EXPECT_TRUE(Writers().empty());
}

TEST_F(CdWriterTest, TheStorageDescriptorTellsAUsbFlashDriveFromAFixedDisk) {
  SysfsDisk usb;
  usb.size = 2'000'000'000;
  usb.description = "vendor = VORNSIM\nproduct = FLASH DISK\nrevision = 1.00\nremovable = yes\n";
  root_.AddDisk("sdb", usb);
  SysfsDisk fixed;
  fixed.usb = false;
  fixed.removable = false;
  fixed.size = 1 << 20;
  fixed.dev = "8:0";
  root_.AddDisk("sda", fixed);
  auto disks = platform::ListWholeDisks();
  ASSERT_EQ(disks.size(), 2u);
  // In name order like the list: sda, the fixed disk, comes first even though sdb was added before
  // it. A fixed disk reports an unknown bus rather than a guessed one.
  struct {
    uint8_t bus;
    bool removable;
    const char* vendor;
  } expected[] = {{burn::kBusTypeUnknown, false, "VORNSIM"}, {burn::kBusTypeUsb, true, "VORNSIM"}};
  // One index runs over both arrays, which is why the size is asserted beforehand.
  for (size_t i = 0; i < disks.size(); ++i) {
    DeviceHandle handle;
    ASSERT_TRUE(handle.Open(disks[i], DeviceHandle::Sharing::kReadWrite));
    burn::StorageDescriptor d;
    ASSERT_TRUE(burn::QueryStorageDescriptor(d, handle));
    EXPECT_EQ(d.busType, expected[i].bus);
    EXPECT_EQ(d.removableMedia, expected[i].removable);
    EXPECT_EQ(d.deviceType, 0);
    EXPECT_EQ(d.vendorId, expected[i].vendor);
  }
  // Never opened, so the query has no device to ask and must return false.
  DeviceHandle closed;
  burn::StorageDescriptor d;
  EXPECT_FALSE(burn::QueryStorageDescriptor(d, closed));
}

}  // namespace
