// Device arrival and removal, for the dialogs' device-change notifications:
// an inotify watch on the system root's /dev folder.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

// The root under which /sys/block and /dev are read: $VXMP_SYSROOT, else "/".
// Tests lay out a small tree there with image files in place of disks.
std::string SystemRoot();

// Reports every entry that appears in or leaves <SystemRoot>/dev, from a
// thread of its own, until Stop or destruction. Names with a dot are left
// out: no device has one, the side files of simulated drives do.
class DeviceWatcher {
 public:
  using Callback = std::function<void(bool arrival)>;

  DeviceWatcher() = default;
  ~DeviceWatcher() { Stop(); }
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Starts watching; false with the last error set when the folder cannot be
  // watched. callback runs on the watcher's thread.
  bool Start(Callback callback);
  // Stops and joins the thread; no callback runs after it returns.
  void Stop();

 private:
  void Run(Callback callback);
  int inotify_ = -1;
  int wake_ = -1;  // eventfd that ends the thread
  std::thread thread_;
};

}  // namespace platform
