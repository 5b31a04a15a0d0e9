// The person at a simulated writer (script mode's "drive" action): a disc
// put in or the tray emptied, refused while the tray is locked.
#include "platform/simulated_drive.h"
#include "platform/system.h"
#include "sim_root.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using platform::DeviceKind;

// The drive starts with a complete disc and a dirty cache, so both expected values below show that
// the swap reset state belonging to the old disc.
TEST(ChangeSimulatedMedium, NewDiscReplacesTheOldOneAndIsReported) {
  vxmp_test::SimRoot sim;
  sim.AddCdDrive("sr0", "writes = cd-r cd-rw\nmedium = cd-r\ndisc = complete\ncache = dirty\n");
  // Gives the old disc recorded data. The check below accepts an emptied or a removed file, since
  // Read returns "" for both.
  sim.Write(sim.Dev("sr0.disc"), std::string(2048, 'x'));
  std::string path = sim.Dev("sr0").string();

  ASSERT_TRUE(platform::ChangeSimulatedMedium(path, "cd-rw", "appendable"));
  platform::SimState state = sim.State("sr0", DeviceKind::kCdDrive).value();
  EXPECT_EQ(state.medium, platform::SimMedium::kCdRw);
  EXPECT_EQ(state.disc, platform::SimDisc::kAppendable);
  EXPECT_TRUE(state.readyChange);
  EXPECT_FALSE(state.dirty);
  EXPECT_EQ(sim.Read(sim.Dev("sr0.disc")), "");

  // The word "complete" is accepted here but not kept: without a medium the state goes back to
  // blank.
  ASSERT_TRUE(platform::ChangeSimulatedMedium(path, "none", "complete"));  // an empty tray has no disc status
  state = sim.State("sr0", DeviceKind::kCdDrive).value();
  EXPECT_EQ(state.medium, platform::SimMedium::kNone);
  EXPECT_EQ(state.disc, platform::SimDisc::kBlank);
}

TEST(ChangeSimulatedMedium, RefusesALockedTrayAndUnknownWords) {
  vxmp_test::SimRoot sim;
  sim.AddCdDrive("sr0", "writes = cd-r\nmedium = cd-r\nlocked = yes\n");
  std::string path = sim.Dev("sr0").string();
  EXPECT_FALSE(platform::ChangeSimulatedMedium(path, "none"));
  EXPECT_EQ(platform::GetLastSystemError(), unsigned(EBUSY));
  // Drops the lock, so that the refusals below come from the words alone and give EINVAL, not
  // EBUSY.
  sim.Write(sim.Dev("sr0"), "writes = cd-r\nmedium = cd-r\n");
  // The first two pairs have one bad word each, in the medium and in the disc place; "present" is
  // no medium for a CD drive.
  for (auto [medium, disc] : {std::pair{"floppy", "blank"}, std::pair{"cd-r", "full"}, std::pair{"present", "blank"}}) {
    EXPECT_FALSE(platform::ChangeSimulatedMedium(path, medium, disc)) << medium << " " << disc;
    EXPECT_EQ(platform::GetLastSystemError(), unsigned(EINVAL));
  }
  // A refused change leaves the description as it was.
  EXPECT_EQ(sim.State("sr0", DeviceKind::kCdDrive)->medium, platform::SimMedium::kCdR);
}

}  // namespace
