#include "tools/partition_runner.h"

#include "app/common.h"
#include "app/runmodes.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tools/process_runner.h"
#include "ui/layer.h"

#include <array>
#include <optional>
#include <strings.h>
#include <vector>

namespace tools {

namespace {

constexpr size_t kLineSize = 256;
constexpr std::string_view kEmulationRoot = "C:\\UP";

// The shell's error codes 700 .. 766 arrive as their low 8 bits where the
// system keeps no more of an exit code.
unsigned ShellExitCode(unsigned status) {
  if (!platform::kExitCodeIsLow8Bits) return status;
  return status >= 188 && status <= 254 ? status + 512 : status;
}

// Appends the command line and the shell's log of this run to vxmp.log.
void AppendDebugLog(const std::string& line) {
  std::string path = platform::LogPath("vxmp.log");
  platform::TextFile log;
  if (path.empty() || !log.OpenAppend(path)) return;
  log.Write(line + "\n");
  if (path == "vxmp.log") {
    log.Close();
    RunCommand("COPY vxmp.log+sysvolsh.log vxmp.log");
    return;
  }
  // The shell's log lies beside it, outside the interpreter's reach.
  platform::BinaryFile shellLog;
  if (!shellLog.OpenRead(platform::LogPath("sysvolsh.log"))) return;
  std::array<char, 4096> buffer;
  while (std::optional<size_t> n = shellLog.Read(buffer)) {
    if (*n == 0 || !log.Write(std::string_view(buffer.data(), *n))) break;
  }
}

void ShowVerbose(const std::string& text) {
  ui::MessageBox(ui::MainWindow(), text, "Verbose", ui::MB_ICONINFORMATION);
}

unsigned RunShell(std::string_view command, unsigned* exitCode) {
  bool debug = app::CurrentRunModes().debug;
  std::string line = PartitionShellCommandLine(command);
  platform::StartInfo info;
  info.commandLine = line;
  if (!debug) info.environment = {"LOGALL=NUL"};
  std::optional<platform::Process> shell = platform::Process::Start(info);
  // A shell that does not start skips the log and the verbose box, and exitCode keeps the 0 that
  // RunPartitionCommand gave it. The return value is then the only sign of failure.
  if (!shell) return platform::GetLastSystemError();

  unsigned status = 0;
  std::optional<unsigned> code = shell->Wait();
  // Saved at once, because the file and process calls in AppendDebugLog may change the last error;
  // it is put back below for ReportLastError.
  if (!code) status = platform::GetLastSystemError();
  if (debug) AppendDebugLog(line);
  if (!code) {
    platform::SetLastSystemError(status);
    app::ReportLastError(true, "GetExitCodeProcess failed", "Error");
  }
  // Exit code 700 arrives as 700 - 512 = 188 and is turned back into 700, while 5 stays 5. When
  // the wait failed, exitCode is left alone.
  if (exitCode != nullptr && code) *exitCode = ShellExitCode(*code);
  if (app::VerboseMode()) {
    std::string text;
    if (exitCode != nullptr) {
      SAFE_FORMAT(text, kLineSize, false, "\"%s\" execStatus = %d, exitCode=%d", line.c_str(),
                  static_cast<int>(status), static_cast<int>(*exitCode));
    } else {
      SAFE_FORMAT(text, kLineSize, false, "\"%s\" execStatus = %d", line.c_str(), static_cast<int>(status));
    }
    ShowVerbose(text);
  }
  return status;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  // Runs of blanks count as one gap, so " DEL  a.txt " gives "DEL" and "a.txt". At the end of the
  // text the search finds nothing and the loop stops.
  while ((pos = text.find_first_not_of(" \t\n", pos)) != std::string::npos) {
    size_t end = text.find_first_of(" \t\n", pos);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

bool Is(const std::string& verb, const char* name) { return strcasecmp(verb.c_str(), name) == 0; }

std::string Emulated(const char* format, const std::string& a, const std::string& b = {}) {
  std::string text;
  SAFE_FORMAT(text, kLineSize, true, format, a.c_str(), b.c_str());
  return text;
}

EmulatedStep Step(EmulatedStep::Kind kind, std::string text) { return {kind, std::move(text)}; }

EmulatedStep WrongCount(const char* verb) {
  std::string operation = "Emulating ";
  operation += verb;
  operation += ": Incorrect number of parameters";
  return Step(EmulatedStep::Kind::WrongCount, operation);
}

unsigned Emulate(std::string_view command, unsigned* exitCode) {
  // Without the folder the emulation gives 1 with no message, and exitCode stays 0.
  if (!platform::IsDirectory(kEmulationRoot)) return 1;
  EmulatedStep step = PlanEmulation(command, exitCode != nullptr);
  switch (step.kind) {
    case EmulatedStep::Kind::Nothing:
      return 0;
    case EmulatedStep::Kind::Command:
      return RunCommand(step.text, exitCode);
    // exitCode needs no null test here: PlanEmulation plans this step only when told that an exit
    // code is wanted.
    case EmulatedStep::Kind::Exists:
      *exitCode = platform::PathExists(step.text) ? 0 : 1;
      return 0;
    case EmulatedStep::Kind::MakeDirectory:
      return platform::CreateLocalDirectory(step.text) ? 0 : platform::GetLastSystemError();
    case EmulatedStep::Kind::WrongCount:
    case EmulatedStep::Kind::Unsupported:
      app::ReportLastError(false, step.text, "Error");
      if (exitCode != nullptr) *exitCode = 1;
      return 1;
  }
  return 1;
}

}  // namespace

std::string PartitionShellCommandLine(std::string_view command) {
  std::string line;
  // The length goes along with the pointer because a string_view need not end in a null character.
  SAFE_FORMAT(line, kLineSize, true, app::CurrentRunModes().debug ? ".\\UP\\sysvolsh.exe /TDE %.*s -VERBOSE"
                                                                   : ".\\UP\\sysvolsh.exe /TDE %.*s",
              static_cast<int>(command.size()), command.data());
  return line;
}

EmulatedStep PlanEmulation(std::string_view command, bool exitCodeWanted) {
  using Kind = EmulatedStep::Kind;
  std::string work;
  SAFE_FORMAT(work, kLineSize, true, "%.*s", static_cast<int>(command.size()), command.data());
  std::vector<std::string> words = SplitWords(work);
  if (words.empty()) return {};
  const std::string& verb = words[0];
  // Since the count stops at 2, "DEL a b c" is handled like "DEL a b", whereas "MD a b c" still
  // has a wrong count.
  size_t count = std::min<size_t>(words.size() - 1, 2);  // a third parameter is ignored
  std::string p1 = count >= 1 ? words[1] : "", p2 = count >= 2 ? words[2] : "";

  if (Is(verb, "COPYHD2SYS")) {
    if (count == 1) return Step(Kind::Command, Emulated("copy %s C:\\UP", p1));
    // The second parameter is joined without a separator and must bring its own: "COPYHD2SYS a.txt
    // \DIAGS" gives "copy a.txt C:\UP\DIAGS".
    if (count == 2) return Step(Kind::Command, Emulated("copy %s C:\\UP%s", p1, p2));
    return WrongCount("COPYHD2SYS");
  }
  if (Is(verb, "COPYSYS2HD")) {
    if (count == 1) return Step(Kind::Command, Emulated("copy C:\\UP %s", p1));
    if (count == 2) return Step(Kind::Command, Emulated("copy C:\\UP%s %s", p1, p2));
    return WrongCount("COPYSYS2HD");
  }
  if (Is(verb, "IFEXISTS")) {
    if (count != 1) return WrongCount("IFEXISTS");
    // The exit code is this verb's whole result, so with nobody to receive it there is nothing to
    // do, and Emulate returns 0.
    if (!exitCodeWanted) return {};
    // "SYS:\DIAGS" names C:\UP\DIAGS; anything else is a local path.
    if (p1.size() >= 4 && p1[3] == ':') return Step(Kind::Exists, Emulated("C:\\UP%s", p1.substr(4)));
    // "C:\a.txt" comes here too, as its colon is at index 1, not 3.
    return Step(Kind::Exists, Emulated("%s", p1));
  }
  if (Is(verb, "DEL")) {
    if (count == 1) return Step(Kind::Command, Emulated("del C:\\UP\\%s", p1));
    // A second word only adds -Q; its text is not used.
    if (count == 2) return Step(Kind::Command, Emulated("del -Q C:\\UP\\%s", p1));
    return WrongCount("DEL");
  }
  if (Is(verb, "MD")) {
    // Unlike DEL, no separator is added after C:\UP, so "MD \DIAGS" makes C:\UP\DIAGS.
    if (count == 1) return Step(Kind::MakeDirectory, Emulated("C:\\UP%s", p1));
    return WrongCount("MD");
  }
  return Step(Kind::Unsupported, "Emulating MD: Unsupported SYSVOLSH Command");
}

unsigned RunPartitionCommand(std::string_view command, unsigned* exitCode) {
  // Cleared before either route runs, since both have returns that do not set it.
  if (exitCode != nullptr) *exitCode = 0;
  if (app::CurrentRunModes().uptest) return Emulate(command, exitCode);
  return RunShell(command, exitCode);
}

}  // namespace tools
