// Device arrival and removal, for the dialogs' device-change notifications.
// Linux: an inotify watch on the system root's /dev folder. Windows:
// WM_DEVICECHANGE for disks, CD drives, diskette drives and volumes, which
// the system sends to a window that registered for them (a dialog, through
// its backend, or the watcher's own hidden window); on a substitute root a
// watch on its dev folder (ReadDirectoryChangesW) in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace platform {

// The root under which /sys/block and /dev are read: $VXMP_SYSROOT, else "/".
// Tests lay out a small tree there with image files in place of disks.
std::string SystemRoot();

// Reports every drive that arrives or leaves, from a thread of its own, until
// Stop or destruction. In a watched folder, names with a dot are left out:
// no device has one, the side files of simulated drives do.
class DeviceWatcher {
 public:
  using Callback = std::function<void(bool arrival)>;

  DeviceWatcher() = default;
  ~DeviceWatcher() { Stop(); }
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Starts watching; false with the last error set when it cannot watch.
  // callback runs on the watcher's thread.
  bool Start(Callback callback);
  // Stops and joins the thread; no callback runs after it returns.
  void Stop();

 private:
#ifdef _WIN32
  void* stop_ = nullptr;  // event that ends the thread
#else
  void Run(Callback callback);
  int inotify_ = -1;
  int wake_ = -1;  // eventfd that ends the thread
#endif
  std::thread thread_;
};

#ifdef _WIN32
// For a window of the program (HWND): asks the system to send it
// WM_DEVICECHANGE for the arrival and removal of disks, CD drives, diskette
// drives and volumes. The notification handle (for Unregister), or null with
// the last error set.
void* RegisterDeviceChanges(void* window);
void UnregisterDeviceChanges(void* notification);
// What a WM_DEVICECHANGE (wParam, lParam) says: true for the arrival
// (DBT_DEVICEARRIVAL), false for the removal (DBT_DEVICEREMOVECOMPLETE) of
// one of those; nothing for any other event or device.
std::optional<bool> DecodeDeviceChange(uintptr_t wParam, intptr_t lParam);
#endif

}  // namespace platform
