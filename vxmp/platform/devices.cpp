/*
 * Watches a device folder with inotify and turns its events into arrival and removal callbacks.
 * Start opens the inotify descriptor and an eventfd, then hands both to a thread in Run; Stop
 * writes to the eventfd, joins the thread and only then closes them. That order lets the thread
 * use the descriptors without a lock.
 */
#include "platform/devices.h"

#include "platform/system.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

std::string SystemRoot() {
  const char* root = std::getenv("VXMP_SYSROOT");
  return root != nullptr && *root != '\0' ? root : "/";
}

bool DeviceWatcher::Start(Callback callback) {
  Stop();
  std::string dev = SystemRoot();
  // A root of "/" gives "/dev", and "/tmp/t" gives "/tmp/t/dev".
  if (dev.back() != '/') dev += '/';
  dev += "dev";
  inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  wake_ = eventfd(0, EFD_CLOEXEC);
  constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (inotify_ < 0 || wake_ < 0 || inotify_add_watch(inotify_, dev.c_str(), kEvents) < 0) {
    // Recorded before Stop, because its close calls may change errno.
    SetLastErrorFromErrno();
    Stop();
    return false;
  }
  thread_ = std::thread([this, callback = std::move(callback)] { Run(callback); });
  return true;
}

void DeviceWatcher::Run(Callback callback) {
  std::array<pollfd, 2> fds{{{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}}};
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
    // The wake-up is checked before reading, so events still queued at Stop are dropped.
    if (fds[1].revents != 0) return;
    ssize_t n = read(inotify_, buffer.data(), buffer.size());
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Device names have no dot; the simulated drives' side files do.
      bool device = event->len == 0 || std::strchr(event->name, '.') == nullptr;
      if (device && (event->mask & (IN_CREATE | IN_MOVED_TO))) callback(true);
      if (device && (event->mask & (IN_DELETE | IN_MOVED_FROM))) callback(false);
      // Records vary in length: the fixed header plus len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void DeviceWatcher::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);  // an eventfd write cannot block
    thread_.join();
  }
  if (inotify_ >= 0) close(inotify_);
  if (wake_ >= 0) close(wake_);
  inotify_ = wake_ = -1;
}

}  // namespace platform
