// The console control events: a close, logoff or shutdown (754, 755, 756) and Ctrl+C. They
// arrive in signal handlers, which may only record them, so this is the one state of the
// program that lives outside its objects; everything else polls it.
#pragma once

#include <csignal>

// 0, or 754/755/756 once a shutdown, close or logoff event arrived.
int AbortCode();
void SetAbortCode(int code);
// Queues Ctrl+C (3) for the next key read; safe in a signal handler.
void PushInterruptKey();
// True once, after PushInterruptKey.
bool TakeInterruptKey();
bool InterruptKeyPending();
