// The console on Windows: WriteConsoleA and the text attribute word for a console, plain
// writes otherwise; keys from the runtime's keyboard functions for a console, bytes of
// standard input otherwise; the console control handlers.
#include <conio.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void WriteTo(DWORD which, const std::string& text) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const bool console = IsConsole(handle);
  size_t done = 0;
  while (done < text.size()) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(text.size() - done, 16384));
    DWORD put = 0;
    BOOL ok = console ? ::WriteConsoleA(handle, text.data() + done, piece, &put, nullptr)
                      : ::WriteFile(handle, text.data() + done, piece, &put, nullptr);
    if (!ok || put == 0) return;
    done += put;
  }
}

// What SetupConsole found, put back by RestoreConsole.
struct SavedConsole {
  bool saved = false;
  CONSOLE_CURSOR_INFO cursor{};
  DWORD mode = 0;
  WORD attributes = 0;
};
SavedConsole saved_console;

// Standard input that is no console, read by a thread of its own so that a wait for a byte
// can end after a time. Never destroyed: the thread may still wait in its read at the exit.
struct InputStream {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<unsigned char> bytes;
  bool ended = false;
};

InputStream& Input() {
  static InputStream* stream = [] {
    auto* s = new InputStream;
    std::thread([s] {
      HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
      unsigned char chunk[512];
      for (;;) {
        DWORD got = 0;
        bool ok = in != nullptr && in != INVALID_HANDLE_VALUE && ::ReadFile(in, chunk, sizeof chunk, &got, nullptr);
        std::lock_guard<std::mutex> hold(s->mutex);
        if (!ok || got == 0) {
          s->ended = true;
          s->arrived.notify_all();
          return;
        }
        s->bytes.insert(s->bytes.end(), chunk, chunk + got);
        s->arrived.notify_all();
      }
    }).detach();
    return s;
  }();
  return *stream;
}

void (*abort_callback)(int) = nullptr;
void (*interrupt_callback)() = nullptr;
bool close_handler_installed = false;
bool interrupt_handler_installed = false;

BOOL WINAPI OnCloseEvents(DWORD event) {
  int code = event == CTRL_CLOSE_EVENT      ? 755
             : event == CTRL_LOGOFF_EVENT   ? 756
             : event == CTRL_SHUTDOWN_EVENT ? 754
                                            : 0;
  if (code == 0) return FALSE;
  if (abort_callback) abort_callback(code);
  // The system ends the process once a handler returns: the shell is left to end the run
  // with the event's code instead, within the time the system gives it.
  ::Sleep(INFINITE);
  return TRUE;
}

BOOL WINAPI OnInterruptEvents(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupt_callback) interrupt_callback();
  return TRUE;
}

}  // namespace

bool StdinIsTerminal() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }
bool StdoutIsTerminal() { return IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)); }

void WriteStdout(const std::string& text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteStderr(const std::string& text) { WriteTo(STD_ERROR_HANDLE, text); }

int PrepareConsole() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!IsConsole(out) || !::GetConsoleScreenBufferInfo(out, &info)) return kNoAttributes;
  ::GetConsoleCursorInfo(out, &saved_console.cursor);
  CONSOLE_CURSOR_INFO visible{60, TRUE};
  ::SetConsoleCursorInfo(out, &visible);
  ::GetConsoleMode(out, &saved_console.mode);
  saved_console.attributes = info.wAttributes;
  saved_console.saved = true;
  return info.wAttributes;
}

void RestoreConsole() {
  if (!saved_console.saved) return;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetConsoleCursorInfo(out, &saved_console.cursor);
  ::SetConsoleMode(out, saved_console.mode);
  ::SetConsoleTextAttribute(out, saved_console.attributes);
  saved_console.saved = false;
}

void SetTextAttributes(int attributes) {
  ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), static_cast<WORD>(attributes));
}

void Beep() { ::MessageBeep(MB_ICONEXCLAMATION); }

int ReadInputByte(int timeout_ms) {
  InputStream& input = Input();
  std::unique_lock<std::mutex> hold(input.mutex);
  auto ready = [&input] { return !input.bytes.empty() || input.ended; };
  if (timeout_ms < 0) {
    input.arrived.wait(hold, ready);
  } else {
    input.arrived.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
  }
  if (!input.bytes.empty()) {
    int b = input.bytes.front();
    input.bytes.pop_front();
    return b;
  }
  return input.ended ? kEndOfInput : kNoByte;
}

int ReadConsoleKey(int timeout_ms) {
  static const bool console = StdinIsTerminal();
  if (!console) return kNoKeyboard;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
  // The console input is signalled by any event (the mouse, the focus); _kbhit passes over
  // those that are no key.
  while (!::_kbhit()) {
    ULONGLONG now = ::GetTickCount64();
    if (timeout_ms >= 0 && now >= until) return kNoByte;
    DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(until - now);
    if (::WaitForSingleObject(in, wait) == WAIT_OBJECT_0 && !::_kbhit()) ::Sleep(1);
  }
  int code = ::_getch();
  if (code == 0 || code == 0xE0) return 0x1B00 | ::_getch();
  return code;
}

void InstallEventHandlers(void (*on_abort)(int code), void (*on_interrupt)()) {
  abort_callback = on_abort;
  if (!close_handler_installed) {
    close_handler_installed = win32::Calls().SetConsoleCtrlHandler(OnCloseEvents, TRUE) != 0;
  }
  if (on_interrupt) {
    interrupt_callback = on_interrupt;
    // Installed later, so asked first.
    if (!interrupt_handler_installed) {
      interrupt_handler_installed = win32::Calls().SetConsoleCtrlHandler(OnInterruptEvents, TRUE) != 0;
    }
  }
}

}  // namespace platform
