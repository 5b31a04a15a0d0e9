// Long names that other systems wrote go with the entry they name: deleting or renaming
// the entry marks its pieces deleted, also across a sector boundary, and leaves pieces of
// other names alone; a piece that cannot be written leaves the file as it was.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fat/partition.h"
#include "engine_fixture.h"
#include "fat/directory.h"
#include "fat/file_transfer.h"
#include "base/error_codes.h"
#include "support/fault_device.h"

namespace fixture {
namespace {

uint8_t Checksum(const std::string& name11) {
  uint8_t sum = 0;
  for (char c : name11) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
  return sum;
}

std::array<uint8_t, 32> Piece(uint8_t sequence, char letter, uint8_t checksum) {
  std::array<uint8_t, 32> e{};
  e[0] = sequence;
  for (int i = 0; i < 5; ++i) e[1 + 2 * i] = static_cast<uint8_t>(letter);
  e[11] = 0x0F;
  e[13] = checksum;
  return e;
}

class LongNameTest : public EngineTest {
 protected:
  // Root slots: 0 the label, 1..13 short files, 14 a stray piece of another name, 15 and
  // 16 (the next sector's first slot) the two pieces of LONG.TXT, 17 LONG.TXT itself.
  void SetUp() override {
    EngineTest::SetUp();
    Fat16Volume v;
    for (int i = 1; i <= 13; ++i) v.AddFile("\\F" + std::to_string(i), "x");
    v.SetRawEntry("\\", 14, Piece(0x41, 's', 0x5A));
    v.SetRawEntry("\\", 15, Piece(0x42, 'b', Checksum("LONG    TXT")));
    v.SetRawEntry("\\", 16, Piece(0x01, 'a', Checksum("LONG    TXT")));
    v.AddFile("\\LONG.TXT", "long named");
    ASSERT_EQ(*v.FindEntry("\\", "LONG.TXT"), 17u);
    Mount(v);
  }
  uint8_t Slot(size_t index) const {
    Fat16Volume d = OnDisk();
    return d.bytes()[d.DirEntryOffset("\\", index)];
  }
};

TEST_F(LongNameTest, DeletingAFileDeletesItsPiecesInBothSectors) {
  std::string message;
  ASSERT_EQ(Code(DeleteFAT16File(part(), "\\LONG.TXT"), &message), 0) << message;
  EXPECT_EQ(Slot(15), 0xE5);
  EXPECT_EQ(Slot(16), 0xE5);
  EXPECT_EQ(Slot(17), 0xE5);
  EXPECT_EQ(Slot(14), 0x41);  // the stray piece names something else
}

TEST_F(LongNameTest, RenamingAFileDropsTheLongNameThatNoLongerFitsIt) {
  std::string message;
  ASSERT_TRUE((Code(RenameDirEntry(part(), ROOT_DIR_CLUSTER, "LONG.TXT", "SHORT.TXT"), &message) == 0)) << message;
  EXPECT_EQ(Slot(15), 0xE5);
  EXPECT_EQ(Slot(16), 0xE5);
  EXPECT_EQ(Mcopy("\\SHORT.TXT"), "long named");
}

TEST_F(LongNameTest, APieceThatCannotBeWrittenLeavesTheFileIntact) {
  FaultDevice* device = this->device();
  device->fail_writes = {volume().RootDirSector};  // the sector of the first piece
  std::string message;
  EXPECT_EQ(Code(DeleteFAT16File(part(), "\\LONG.TXT"), &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Write Changed Sector Back To The Drive, Error: 740");
  EXPECT_EQ(Slot(15), 0x42);
  EXPECT_EQ(Slot(17), 'L');
  EXPECT_EQ(Mcopy("\\LONG.TXT"), "long named");
}

// A replacing copy puts the new entry in the old one's slot and drops the old long name.
TEST_F(LongNameTest, ReplacingAFileKeepsItsSlotAndDropsItsLongName) {
  WriteFile(local("new"), "the new content");
  const uint32_t free_before = part().fat.GetFreeSpace();
  std::string message;
  ASSERT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "\\LONG.TXT"), &message), 0) << message;
  EXPECT_EQ(Slot(15), 0xE5);
  EXPECT_EQ(Slot(16), 0xE5);
  EXPECT_EQ(Slot(17), 'L');
  EXPECT_EQ(Slot(14), 0x41);
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before);  // one cluster for one
  EXPECT_EQ(Mcopy("\\LONG.TXT"), "the new content");
}

// The old entry cannot be taken over: the old file stays, and the new chain goes back.
TEST_F(LongNameTest, AReplacementWhoseEntryCannotBeWrittenKeepsTheOldFile) {
  WriteFile(local("new"), std::string(3000, 'n'));
  const uint32_t free_before = part().fat.GetFreeSpace();
  FaultDevice* device = this->device();
  device->fail_writes = {volume().RootDirSector};  // the sector of the first piece
  std::string message;
  EXPECT_EQ(Code(CopyLocalFileToFAT16(part(), local("new"), "\\LONG.TXT"), &message), UNABLE_TO_WRITE_DIRECTORY);
  EXPECT_EQ(message, "Unable To Delete Existing Target File: \\LONG.TXT");
  EXPECT_EQ(part().fat.GetFreeSpace(), free_before);
  EXPECT_EQ(Slot(15), 0x42);
  EXPECT_EQ(Mcopy("\\LONG.TXT"), "long named");
}

}  // namespace
}  // namespace fixture
