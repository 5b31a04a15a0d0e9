/*
 * Finds out whether strace works by tracing the true command; a non-zero status puts the probe's
 * output in the answer.
 */
#include "support/requirements.h"

#include "support/tools.h"

namespace fixture {

std::string WhyStraceCannotTrace() {
  const ToolResult probe = RunTool({"strace", "-qq", "-o", "/dev/null", "true"});
  if (probe.exitCode == 0) return "";
  return "strace cannot trace here (scripts/setup.sh installs it; ptrace must be allowed): " + probe.output;
}

}  // namespace fixture
