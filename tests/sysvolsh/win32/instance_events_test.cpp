// The single-instance mutex and the console control handlers on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/platform.h"
#include "sysvolsh/win32/fake_win32.h"

namespace fixture {
namespace {

TEST(InstanceMutex, TheNamedMutexDecides) {
  struct Case {
    const char* what;
    bool exists, made_meanwhile;
    DWORD create_error;
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"none yet", false, false, 0, 1,
       {"OpenMutexA access=1F0001 inherit=0 SYSVOLSH_MUTEX", "CreateMutexA security=none owned=0 SYSVOLSH_MUTEX"}},
      {"another copy runs", true, false, 0, 0,
       {"OpenMutexA access=1F0001 inherit=0 SYSVOLSH_MUTEX", "CloseHandle mutex SYSVOLSH_MUTEX"}},
      {"made between the two calls", false, true, 0, 0,
       {"OpenMutexA access=1F0001 inherit=0 SYSVOLSH_MUTEX", "CreateMutexA security=none owned=0 SYSVOLSH_MUTEX",
        "CloseHandle mutex SYSVOLSH_MUTEX"}},
      {"one that may not be opened", false, false, ERROR_ACCESS_DENIED, -1,
       {"OpenMutexA access=1F0001 inherit=0 SYSVOLSH_MUTEX", "CreateMutexA security=none owned=0 SYSVOLSH_MUTEX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWin32 fake;
    fake.mutex_exists = c.exists;
    fake.mutex_made_meanwhile = c.made_meanwhile;
    fake.create_mutex_error = c.create_error;
    std::string path, why;
    EXPECT_EQ(platform::AcquireInstanceLock("SYSVOLSH_MUTEX", &path, &why), c.result);
    EXPECT_EQ(path, "SYSVOLSH_MUTEX");
    EXPECT_EQ(fake.calls, c.calls);
    if (c.result < 0) {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(InstanceMutex, ASecondAcquisitionFindsTheFirstOnTheSystem) {
  std::string name = "SYSVOLSH_TEST_" + std::to_string(::GetCurrentProcessId());
  std::string path, why;
  ASSERT_EQ(platform::AcquireInstanceLock(name, &path, &why), 1) << why;
  EXPECT_EQ(platform::AcquireInstanceLock(name, &path, &why), 0);
}

int aborted = 0;
std::promise<void>* abort_seen = nullptr;
int interrupts = 0;

void OnAbort(int code) {
  aborted = code;
  if (abort_seen) abort_seen->set_value();
}
void OnInterrupt() { ++interrupts; }

TEST(ControlEvents, CloseLogoffAndShutdownAbortCtrlCPushesAKey) {
  FakeWin32 fake;
  platform::InstallEventHandlers(OnAbort, nullptr);
  ASSERT_EQ(fake.control_handlers.size(), 1u);
  PHANDLER_ROUTINE closing = fake.control_handlers[0];
  // Before the shell reads keys, Ctrl+C is passed on to the system's own handler.
  EXPECT_FALSE(closing(CTRL_C_EVENT));
  platform::InstallEventHandlers(OnAbort, OnInterrupt);
  ASSERT_EQ(fake.control_handlers.size(), 2u);
  PHANDLER_ROUTINE interrupting = fake.control_handlers[1];
  EXPECT_TRUE(interrupting(CTRL_C_EVENT));
  EXPECT_TRUE(interrupting(CTRL_BREAK_EVENT));
  EXPECT_EQ(interrupts, 2);
  EXPECT_FALSE(interrupting(CTRL_CLOSE_EVENT));
  // The close handler records and then waits for the shell to end the process: it is
  // given a thread of its own that the test leaves waiting.
  for (auto [event, code] : {std::pair<DWORD, int>{CTRL_CLOSE_EVENT, 755}, {CTRL_LOGOFF_EVENT, 756},
                             {CTRL_SHUTDOWN_EVENT, 754}}) {
    std::promise<void> seen;
    abort_seen = &seen;
    std::thread([closing, event = event] { closing(event); }).detach();
    seen.get_future().wait();
    abort_seen = nullptr;
    EXPECT_EQ(aborted, code);
  }
}

}  // namespace
}  // namespace fixture
