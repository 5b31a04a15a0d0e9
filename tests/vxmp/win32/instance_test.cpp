// One copy per machine on Windows, with the system's own calls under wine:
// the named mutex, and a later copy's question answered by the running
// copy's hidden window; the WM_DEVICECHANGE events the dialogs act on.
#include "platform/devices.h"
#include "platform/instance.h"

#include <windows.h>
#include <dbt.h>
#include <initguid.h>
#include <usbiodef.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

std::string Name(const char* what) { return std::string("VXMPTEST-") + what + "-" + std::to_string(GetCurrentProcessId()); }

TEST(Instance, TheNamedMutexKeepsToOneCopy) {
  std::string name = Name("mutex");
  EXPECT_EQ(platform::InstancePath(name), "Global\\" + name);
  auto first = std::make_unique<platform::NamedLock>();
  platform::NamedLock second;
  EXPECT_EQ(first->Acquire(name), platform::NamedLock::Result::Acquired);
  EXPECT_EQ(second.Acquire(name), platform::NamedLock::Result::Taken);
  first.reset();  // the first copy ends
  EXPECT_EQ(second.Acquire(name), platform::NamedLock::Result::Acquired);
}

TEST(Instance, ALaterCopysQuestionIsAnsweredByTheRunningCopysWindow) {
  std::string name = Name("activation") + "_MSG";
  EXPECT_EQ(platform::AskActivation(name, 0xC123, 200ms), std::nullopt) << "nobody listens yet";
  struct Case {
    uint32_t answer;  // what the running copy's main window answers
    std::optional<uint32_t> heard;
  };
  for (const Case& c : {Case{0xC123, 0xC123}, Case{0, std::nullopt}}) {
    platform::ActivationListener listener;
    ASSERT_TRUE(listener.Start(name, [&](uint32_t request, platform::ActivationListener::Reply reply) {
      EXPECT_EQ(request, 0xC123u);
      reply.Send(c.answer);
    }));
    EXPECT_EQ(platform::AskActivation(name, 0xC123, 200ms), c.heard);
  }
  // A listener that does not answer in time is given up on.
  platform::ActivationListener slow;
  ASSERT_TRUE(slow.Start(name, [](uint32_t, platform::ActivationListener::Reply) {}));
  EXPECT_EQ(platform::AskActivation(name, 0xC123, 200ms), std::nullopt);
}

TEST(DeviceChange, ArrivalsAndRemovalsOfDrivesAreTold) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << ('E' - 'A');
  auto as = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEARRIVAL, as(&volume)), true);
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEREMOVECOMPLETE, as(&volume)), false);
  DEV_BROADCAST_DEVICEINTERFACE_W disk{};
  disk.dbcc_size = sizeof disk;
  disk.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  disk.dbcc_classguid = GUID_DEVINTERFACE_DISK;
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEARRIVAL, as(&disk)), true);
  disk.dbcc_classguid = GUID_DEVINTERFACE_CDROM;
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEREMOVECOMPLETE, as(&disk)), false);
  // A USB hub is no drive; other events and an event without its header are nothing.
  disk.dbcc_classguid = GUID_DEVINTERFACE_USB_HUB;
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEARRIVAL, as(&disk)), std::nullopt);
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEQUERYREMOVE, as(&volume)), std::nullopt);
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVNODES_CHANGED, 0), std::nullopt);
  EXPECT_EQ(platform::DecodeDeviceChange(DBT_DEVICEARRIVAL, 0), std::nullopt);
}

}  // namespace
