// What a test sees of other processes through /proc, so that it waits on what a program
// does rather than on time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

// Polls `done` until it holds (true) or `timeout` has passed (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// The processes other than this one that have `path` open.
std::vector<pid_t> ProcessesWithOpen(const std::string& path);
// Whether the process sleeps in nanosleep or clock_nanosleep right now.
bool Sleeping(pid_t pid);

}  // namespace fixture
