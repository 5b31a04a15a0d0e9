// The Win32 drive lists through the platform seam (fake_system.h): the
// device manager's disks with their storage descriptors and geometry, the
// identity a drive is opened by, the volume of a removable disk, the disks
// the system holds, diskette and CD drives.
#include "burn/io.h"
#include "platform/block_devices.h"
#include "platform/floppy.h"
#include "platform/mounts.h"
#include "platform/system.h"
// Last: the system headers' macros would rename the ui layer's names.
#include "fake_system.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

fake::Drive Disk(DWORD number, const std::string& vendor, const std::string& serial, uint64_t bytes,
                 bool usb = true) {
  fake::Drive d;
  d.name = "PhysicalDrive" + std::to_string(number);
  d.path = L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
  d.number = number;
  d.vendor = vendor;
  d.product = "FLASH DISK";
  d.revision = "1.00";
  d.serial = serial;
  d.removable = usb;
  d.bus = usb ? BusTypeUsb : BusTypeSata;
  d.bytes = bytes;
  return d;
}

// A drive's volume, as "\\.\X:" opens it.
fake::Drive Volume(char letter, DWORD disk, std::optional<std::vector<DWORD>> extents = std::nullopt) {
  fake::Drive d;
  d.name = std::string(1, letter) + ":";
  d.path = std::wstring(L"\\\\.\\") + static_cast<wchar_t>(letter) + L":";
  d.number = disk;
  d.extents = std::move(extents);
  return d;
}

class Drives : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(platform::IsSubstituteRoot()) << "VXMP_SYSROOT must not be set here"; }
  // The disk as the device manager's interface path opens it: the same drive.
  void AddWithInterface(const fake::Drive& disk) {
    system_.AddDrive(disk);
    fake::Drive through = disk;
    through.name = "interface " + std::to_string(disk.number);
    through.path = L"\\\\?\\usbstor#disk&ven_" + std::to_wstring(disk.number) + L"#{53f56307}";
    system_.AddDrive(through);
    system_.AddDiskInterface(through.path);
  }
  fake::System system_;
};

TEST_F(Drives, TheDeviceManagersDisksInNumberOrderWithTheirDescriptors) {
  AddWithInterface(Disk(2, "VORNSIM", "SIM0002", 8000000000));
  AddWithInterface(Disk(0, "ATA", "WD123", 500107862016, false));
  std::vector<platform::BlockDevice> disks = platform::ListWholeDisks();
  ASSERT_EQ(disks.size(), 2u);
  const platform::BlockDevice& ata = disks[0];
  const platform::BlockDevice& usb = disks[1];
  EXPECT_EQ(ata.name, "PhysicalDrive0");
  EXPECT_EQ(usb.name, "PhysicalDrive2");
  EXPECT_EQ(usb.path, "\\\\.\\PhysicalDrive2");
  EXPECT_EQ(usb.number, 2);
  EXPECT_EQ(usb.kind, platform::DeviceKind::kDisk);
  EXPECT_EQ(usb.identity.vendor, "VORNSIM");  // the descriptor's padding trimmed
  EXPECT_EQ(usb.identity.model, "FLASH DISK");
  EXPECT_EQ(usb.identity.serial, "SIM0002");
  EXPECT_EQ(usb.revision, "1.00");
  EXPECT_EQ(usb.identity.major, unsigned(FILE_DEVICE_DISK));
  EXPECT_EQ(usb.identity.minor, 2u);
  EXPECT_EQ(usb.size, 8000000000u);
  EXPECT_EQ(usb.identity.size, 8000000000u);
  EXPECT_TRUE(usb.usb);
  EXPECT_TRUE(usb.removable);
  EXPECT_FALSE(ata.usb);
  EXPECT_FALSE(ata.removable);
  EXPECT_FALSE(usb.simulated);
  EXPECT_EQ(system_.Calls({"SetupDi"}),
            (Strings{"SetupDiGetClassDevsW disk present interfaces", "SetupDiDestroyDeviceInfoList"}));
  // Every drive is asked with no rights at all, and let go.
  for (const std::string& open : system_.Calls({"CreateFileW"})) EXPECT_NE(open.find(" - share rw"), std::string::npos) << open;
  EXPECT_EQ(system_.OpenHandles(), Strings{});
}

// IOCTL_STORAGE_QUERY_PROPERTY as a standard query of the device property:
// the descriptor's header first for its size, then the whole descriptor, so
// that strings far past a fixed buffer's end come whole.
TEST_F(Drives, TheDescriptorIsAskedForItsSizeFirstAndReadWhole) {
  fake::Drive disk = Disk(3, "VORNSIM", std::string(700, 'S'), 8000000000);
  disk.product = std::string(300, 'P');
  AddWithInterface(disk);
  std::vector<platform::BlockDevice> disks = platform::ListWholeDisks();
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].identity.serial, std::string(700, 'S'));
  EXPECT_EQ(disks[0].identity.model, std::string(300, 'P'));
  Strings queries = system_.Calls({"IOCTL_STORAGE_QUERY_PROPERTY"});
  ASSERT_FALSE(queries.empty());
  for (const std::string& query : queries) EXPECT_EQ(query.find("bad query"), std::string::npos) << query;
  EXPECT_EQ(queries.back().substr(queries.back().size() - std::string("device x 2").size()), "device x 2");
}

TEST_F(Drives, AnOpenChecksTheDriveIsStillTheOneListed) {
  AddWithInterface(Disk(2, "VORNSIM", "SIM0002", 8000000000));
  platform::BlockDevice listed = platform::ListWholeDisks().at(0);
  // Another drive with the same number now.
  fake::System other;
  other.AddDrive(Disk(2, "VORNSIM", "OTHER", 8000000000));
  platform::DeviceHandle handle;
  EXPECT_FALSE(handle.Open(listed, platform::DeviceHandle::Sharing::kReadOnly));
  EXPECT_EQ(platform::GetLastSystemError(), platform::kErrorNoDevice);
  EXPECT_EQ(other.Calls({" rw "}), Strings{}) << "opened for writing";
}

TEST_F(Drives, TheListedDriveOpensForWritingPastTheCacheSharedForReading) {
  AddWithInterface(Disk(2, "VORNSIM", "SIM0002", 8000000000));
  platform::BlockDevice listed = platform::ListWholeDisks().at(0);
  platform::DeviceHandle handle;
  ASSERT_TRUE(handle.Open(listed, platform::DeviceHandle::Sharing::kReadOnly));
  EXPECT_EQ(system_.Calls({"CreateFileW PhysicalDrive2 rw"}),
            Strings{"CreateFileW PhysicalDrive2 rw share r no-buffering write-through"});
  ASSERT_TRUE(handle.Close());
  EXPECT_EQ(system_.OpenHandles(), Strings{});
}

TEST_F(Drives, ARemovableDisksVolumeIsItsFirstRemovableLetter) {
  system_.AddLetter('C', DRIVE_FIXED);
  system_.AddLetter('E', DRIVE_REMOVABLE);
  system_.AddLetter('F', DRIVE_REMOVABLE);
  system_.AddLetter('G', DRIVE_REMOVABLE);
  system_.AddDrive(Volume('C', 2));  // fixed: not looked at
  system_.AddDrive(Volume('E', 5));
  fake::Drive f = Volume('F', 2);
  f.label = L"DIAGS";
  f.fileSystem = L"FAT";
  system_.AddDrive(f);
  system_.AddDrive(Volume('G', 2));
  EXPECT_EQ(platform::FindRemovableVolume("PhysicalDrive2"), "\\\\.\\F:");
  EXPECT_EQ(platform::FindRemovableVolume("PhysicalDrive7"), std::nullopt);
  EXPECT_EQ(platform::FindRemovableVolume("sdb"), std::nullopt);
  EXPECT_EQ(platform::VolumeShownName("\\\\.\\F:"), "F:");
  std::optional<platform::VolumeInfo> info = platform::ReadVolumeInfo("\\\\.\\F:");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->fileSystem, "FAT");
  EXPECT_EQ(info->label, "DIAGS");
  EXPECT_FALSE(platform::ReadVolumeInfo("\\\\.\\E:"));
  EXPECT_EQ(system_.Calls({"GetVolumeInformationW"}),
            (Strings{"GetVolumeInformationW \\\\.\\F:\\", "GetVolumeInformationW \\\\.\\E:\\"}));
  EXPECT_EQ(system_.OpenHandles(), Strings{});
}

// The disks of the Windows folder's volume and of the working directory's
// (this test's, on wine's drive Z:) are held; when the Windows folder's disk
// cannot be told, every disk is.
TEST_F(Drives, TheSystemsDisksAreNeverOffered) {
  system_.AddLetter('C', DRIVE_FIXED);
  system_.AddLetter('Z', DRIVE_FIXED);
  system_.AddDrive(Volume('C', 0, std::vector<DWORD>{0, 1}));  // a volume across two disks
  system_.AddDrive(Volume('Z', 3));                             // no extents: its device number
  EXPECT_TRUE(platform::DiskHeldBySystem("PhysicalDrive0"));
  EXPECT_TRUE(platform::DiskHeldBySystem("PhysicalDrive1"));
  EXPECT_TRUE(platform::DiskHeldBySystem("PhysicalDrive3"));
  EXPECT_FALSE(platform::DiskHeldBySystem("PhysicalDrive2"));
  EXPECT_TRUE(platform::DiskHeldBySystem("C:"));
  EXPECT_FALSE(platform::DiskHeldBySystem("A:"));
  EXPECT_TRUE(platform::DiskHeldBySystem("no such name"));

  // The working directory's drive a subst drive of a folder on D:.
  system_.AddLetter('D', DRIVE_FIXED);
  system_.AddDrive(Volume('D', 4, std::vector<DWORD>{4}));
  system_.SetDosDevice(L"Z:", L"\\??\\D:\\packages");
  EXPECT_TRUE(platform::DiskHeldBySystem("PhysicalDrive4"));
  EXPECT_FALSE(platform::DiskHeldBySystem("PhysicalDrive3"));

  fake::System unknown;  // the Windows folder's volume answers nothing
  unknown.AddLetter('C', DRIVE_FIXED);
  EXPECT_TRUE(platform::DiskHeldBySystem("PhysicalDrive2"));
}

TEST_F(Drives, DisketteDrivesAreTheRemovableLettersThatTake144MbMedia) {
  system_.AddLetter('A', DRIVE_REMOVABLE);
  system_.AddLetter('B', DRIVE_REMOVABLE);
  system_.AddLetter('E', DRIVE_REMOVABLE);
  fake::Drive a = Volume('A', 0);
  a.mediaTypes = {F3_1Pt44_512, F3_720_512};
  a.bytes = 1474560;
  fake::Drive b = Volume('B', 1);
  b.mediaTypes = {F5_1Pt2_512};
  system_.AddDrive(a);
  system_.AddDrive(b);
  system_.AddDrive(Volume('E', 2));  // a flash drive's letter: no diskette types
  EXPECT_EQ(platform::ListFloppyDrives(), Strings{"A:"});
  std::optional<platform::BlockDevice> drive = platform::ReadBlockDevice("A:");
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->path, "\\\\.\\A:");
  EXPECT_EQ(drive->kind, platform::DeviceKind::kDisk);
  EXPECT_EQ(drive->number, -1);
  EXPECT_EQ(drive->size, 1474560u);
  EXPECT_EQ(drive->identity.size, 0u) << "a drive letter's medium comes and goes";
  for (const std::string& open : system_.Calls({"CreateFileW A:"})) EXPECT_EQ(open.find(" w"), std::string::npos) << open;
}

TEST_F(Drives, CdWritersAreTheCdRomLettersWhosePage2ASaysTheyWrite) {
  system_.AddLetter('C', DRIVE_FIXED);
  system_.AddLetter('D', DRIVE_CDROM);
  system_.AddLetter('E', DRIVE_CDROM);
  fake::Drive writer = Volume('D', 0);
  writer.type = FILE_DEVICE_CD_ROM;
  writer.vendor = "VORNSIM";
  writer.product = "CDRW 4000";
  auto page2A = [](bool writes) {
    return [writes](const SCSI_PASS_THROUGH_DIRECT& r) {
      fake::ScsiAnswer a;
      if (r.Cdb[0] != 0x5A || (r.Cdb[2] & 0x3F) != 0x2A) return fake::ScsiAnswer{0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0}, {}, {}};
      a.data.assign(12, 0);
      a.data[8] = 0x2A;
      a.data[11] = writes ? 0x03 : 0x00;
      return a;
    };
  };
  writer.scsi = page2A(true);
  fake::Drive reader = Volume('E', 1);
  reader.type = FILE_DEVICE_CD_ROM;
  reader.scsi = page2A(false);
  system_.AddDrive(writer);
  system_.AddDrive(reader);
  std::vector<platform::BlockDevice> drives = platform::ListCdDrives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].name, "D:");
  EXPECT_EQ(drives[0].kind, platform::DeviceKind::kCdDrive);
  Strings writers;
  EXPECT_EQ(burn::EnumCdWriters([&](const std::string& text, const platform::BlockDevice&) { writers.push_back(text); }), 1);
  EXPECT_EQ(writers, Strings{"(D:) VORNSIM CDRW 4000"});
  // Opened for reading and writing, shared for both, for the pass-through.
  EXPECT_EQ(system_.Calls({"CreateFileW D: rw"}), Strings{"CreateFileW D: rw share rw"});
  EXPECT_EQ(system_.OpenHandles(), Strings{});
}

}  // namespace
