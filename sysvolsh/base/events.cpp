#include "base/events.h"

namespace {

volatile sig_atomic_t abort_code = 0;
volatile sig_atomic_t interrupt_pending = 0;

}  // namespace

int AbortCode() { return abort_code; }
void SetAbortCode(int code) { abort_code = code; }
void PushInterruptKey() { interrupt_pending = 1; }
bool InterruptKeyPending() { return interrupt_pending != 0; }

bool TakeInterruptKey() {
  if (interrupt_pending == 0) return false;
  interrupt_pending = 0;
  return true;
}
