// One copy of the program per machine: a named lock (the Global named mutex)
// and the channel on which the running copy answers a later one.
//
// Linux: both are files in the folder of such names: /run for root (root's
// own, where no other user can hold or replace them), else $XDG_RUNTIME_DIR,
// else /tmp under the name, "-" and the user id; <SystemRoot>/tmp when
// $VXMP_SYSROOT moves the system root (tests).
//
// Windows: the lock is the named mutex "Global\" + name (for a copy that is
// not an administrator's, the name, "-" and the user's SID), and the channel the
// window message registered under the message's name: a later copy sends it
// to every top-level window (SendMessageTimeout, blocking, given up on a hung
// window) and brings forward the first whose answer is the message's value;
// the running copy answers it from a hidden window of its own. On a
// substitute root (tests) both names end in "-" and a number made from the
// root's path, so that tests in parallel do not meet, as on Linux.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

struct ReplyAccess;

// The file (Windows: the object) that stands for the named object, as placed
// above.
std::string InstancePath(std::string_view name);

// A named mutex held for the life of the object. Linux: an exclusive,
// non-blocking flock on the file InstancePath(name); a missing file is made
// with mode 0600, one that is there must be a regular file of the effective
// user, reached without a link, and is never re-moded. Windows: the mutex
// made not owned; one that exists already (or whose access is denied: another
// user's copy) is another copy's.
class NamedLock {
 public:
  enum class Result {
    Acquired,  // this process holds it now
    Taken,     // another copy holds it
    Failed,    // no lock to be had safely (a link, a FIFO or another user's file in
               // its place, no folder, ...); Problem() says what, last error set
  };

  NamedLock() = default;
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  Result Acquire(std::string_view name);
  // After Failed: the lock file's path and what is wrong with it.
  const std::string& Path() const { return path_; }
  const std::string& Problem() const { return problem_; }

 private:
#ifdef _WIN32
  void* mutex_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
  std::string path_, problem_;
};

// The running copy's end of the activation channel: a Unix socket at
// InstancePath(name) (Windows: the hidden window). Each request, a 32-bit
// number from a process of the same user (Windows: of the same desktop),
// goes to the handler on the listener's thread with a Reply that sends the
// answer back, from any thread and at most once. A Reply that is dropped
// unanswered closes the connection, and the asking copy hears nothing.
class ActivationListener {
 public:
  class Reply {
   public:
    void Send(uint32_t answer);
    // False once the asking copy has given up waiting and gone.
    bool Waiting() const;

   private:
    friend class ActivationListener;
    friend struct ReplyAccess;  // the Win32 unit's hidden window
    struct Connection;
    std::shared_ptr<Connection> connection_;
  };
  using Handler = std::function<void(uint32_t request, Reply reply)>;

  ActivationListener() = default;
  ~ActivationListener() { Stop(); }
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

  // Starts listening. The caller holds the NamedLock that goes with the name,
  // so a socket file left behind by a copy that crashed is replaced. False
  // with the last error set when the socket cannot be made.
  bool Start(std::string_view name, Handler handler);
  // Stops and joins the thread and removes the socket file; no handler runs
  // after it returns.
  void Stop();

 private:
#ifdef _WIN32
  void* window_ = nullptr;  // HWND, on the thread
#else
  void Run(const Handler& handler);
  void Serve(int connection, const Handler& handler);

  int socket_ = -1;
  int wake_ = -1;  // eventfd that ends the thread
  std::string path_;
#endif
  std::thread thread_;
};

// A later copy's side: sends request to the listener of that name and waits up
// to timeout for its answer. Nothing when nobody listens there, the listener
// does not answer in time, or its answer is cut short. Windows: request goes
// as the message's wParam to each window in turn; the answer is request when
// a window answered with the message's value (it is then brought forward).
std::optional<uint32_t> AskActivation(std::string_view name, uint32_t request, std::chrono::milliseconds timeout);

}  // namespace platform
