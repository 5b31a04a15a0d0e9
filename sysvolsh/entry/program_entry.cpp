/*
 * Takes a run from its arguments to its exit code. SysvolshMain holds the instance lock before it
 * reads the switches, then sets up console, log and environment, and lets MountAndRun open the
 * drive, mount a slot and run the command or prompt. ShellState carries switches, error level and
 * last message through all of it. An abort event only records a code, which is looked at between
 * steps and again at the end. RunEnd tells SysvolshMain how much of the closing work still
 * applies.
 */
#include "entry/program_entry.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/events.h"
#include "commands/display_commands.h"
#include "disk/sector_io.h"
#include "entry/gnu_options.h"
#include "fat/mount.h"
#include "fat/partition.h"
#include "platform/platform.h"
#include "shell/batch.h"
#include "shell/dispatcher.h"
#include "shell/shell_commands.h"
#include "shell/tokenizer.h"

namespace {

// A joined command line of 255 characters still runs; one of 256 is refused before it reaches the
// tokenizer.
constexpr size_t kCommandLineRoom = 255;

// A null error gives the plain usage text. ParseSwitches calls this before SetupConsole and
// SetLogPath have run.
void PrintUsage(Console& console, const char* error) {
  PrintVersionBanner(console);
  if (error) console.PrintToConsole("\nERROR: %s\n", error);
  console.PrintToConsole("\n");
  console.PrintToConsole("sysvolsh [sysvolsh_parm] [sysvolsh_command]\n\n");
  console.PrintToConsole("  Allows reading/writing of unmounted FAT16 partitions.\n");
  console.PrintToConsole("    sysvolsh_parm (only one allowed):\n");
  console.PrintToConsole("      /KSP - Force using the KSP (this is the default).\n");
  console.PrintToConsole("      /UP - Force using the UP (defaults to the KSP).\n");
  console.PrintToConsole("      /T## - Force using the partition that is type ##.\n");
  console.PrintToConsole("            NOTE: ## is in HEX (i.e. DF is the KSP).\n");
  console.PrintToConsole("      /P# - Force using the #'th partition (KSP is 0).\n");
  console.PrintToConsole("      /MBR - Show the MBR and return to the OS prompt.\n");
  console.PrintToConsole("      /HELP - Show the 1-line Help for ALL commands and\n          return to the OS prompt.\n");
  console.PrintToConsole("      /HELPALL - Show the extended Help for ALL commands \n          and return to the OS prompt.\n");
  console.PrintToConsole("    sysvolsh_command:\n");
  console.PrintToConsole("      Internal command to execute on the mounted device.\n");
  console.PrintToConsole("      Use 'sysvolsh HELP' for command help.\n\n");
}

// Gives -1 for anything but a hexadecimal digit, the terminating NUL included. The cast to
// unsigned char matters because toupper is undefined for negative char values.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void OnAbortEvent(int code) { SetAbortCode(code); }

// The end of a run that mounted nothing more, or ran its command: the local environment goes
// with the state, the console is restored, and a non-zero exit is reported in the log.
int EndOfRun(ShellState& state, int exit_code) {
  Console& console = state.console;
  console.RestoreConsole();
  // An abort outranks the command's own result: with error level 0 and an abort code set, the run
  // still ends with the abort code and is reported in the log.
  if (AbortCode() != 0) exit_code = AbortCode();
  if (exit_code != 0) {
    console.WriteLogLine("", "%s", "");
    console.WriteLogLine("main()", "Exiting With Non-Zero\n  Error Level: %d - %s\n  Last Command: %s\n  %s\n", exit_code,
                         ErrorText(exit_code).c_str(), state.RawCommandLine.c_str(), state.MessageBuffer.c_str());
  }
  return exit_code;
}

// How a run that tried to mount ends: with its end-of-run steps; like a second instance
// (another process has the drive), without the exit report; or at once after an immediate
// stop (254, 762, 763), skipping every end-of-run step.
enum class RunEnd { kNormal, kDriveInUse, kStopped };

// Mounts the slot and runs AUTOLOAD.F16 and the command line (or the prompt). The exit code:
// the mount's failure, the last error level, or the code of an immediate stop.
int MountAndRun(ShellState& state, int argc, char** argv, RunEnd* end) {
  Console& console = state.console;
  const Switches& sw = state.switches;
  std::unique_ptr<Drive> drive = LocateHardDrive(console);
  if (!drive) {
    console.PrintText("\n[sysvolsh] Unable To Open Hard Drive Device\n");
    return UNABLE_TO_OPEN_HARD_DRIVE;
  }
  // Declared after the drive it refers to, so it is destroyed first. Both live only as long as
  // this function.
  Partition part(*drive);
  int code = MountPartition(part, sw.request, sw.quiet, state.environment);
  // The code itself goes back as the exit code; *end separately tells SysvolshMain to leave out
  // EndOfRun.
  if (code == kDriveInUse) *end = RunEnd::kDriveInUse;
  if (code != 0 || sw.request.mbr_only) return code;
  state.partition = &part;
  RunAutoloadFile(state);
  // AUTOLOAD.F16 may already have caused an immediate stop, and then the command line must not
  // run.
  if (drive->StopCode() == 0) {
    std::string line;
    // Words are joined with single spaces, so the caller's quoting is lost: "A B" C becomes A B C.
    // Without any words the line stays empty.
    for (int i = sw.command_start; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
    if (line.size() > kCommandLineRoom) {
      // Kept in the state as well as printed, because EndOfRun repeats MessageBuffer in its log
      // report.
      state.MessageBuffer = "Command Line Too Long";
      console.PrintToConsole("[sysvolsh] %s\n", state.MessageBuffer.c_str());
      state.ErrorLevel = INVALID_COMMAND_ENCOUNTERED;
    } else if (AbortCode() == 0) {  // an abort during AUTOLOAD.F16 stops before the next command
      TokenizeCommandLine(state, &line, 256);
      ExecuteCommandLine(state, nullptr);
    }
  }
  // The state outlives this function and is still used by EndOfRun, so it must not keep a pointer
  // to the local partition.
  state.partition = nullptr;
  if (drive->StopCode() != 0) {
    *end = RunEnd::kStopped;
    return drive->StopCode();
  }
  if (!sw.quiet || AbortCode() != 0) console.PrintToConsole("[sysvolsh] Program Exit!\n");
  return state.ErrorLevel;
}

}  // namespace

// Looks at argv[1] alone. A word that matches no switch is not an error: it becomes the first word
// of the shell command.
int ParseSwitches(Console& console, int argc, char** argv, Switches* s) {
  if (argc > 1) {
    const char* a = argv[1];
    if (a[0] == '?' || std::strcmp(a, "-?") == 0 || std::strcmp(a, "/?") == 0) {
      PrintUsage(console, nullptr);
      return 1;
    }
    if (strcasecmp(a, "/KSP") == 0) {
      s->request = {0, 0, false};
      s->given = true;
    } else if (strcasecmp(a, "/UP") == 0) {
      // Slot -1 leaves the choice to the partition type; /KSP and /P# name a slot and leave the
      // type 0.
      s->request = {-1, 0xDE, false};
      s->given = true;
    } else if (strncasecmp(a, "/T", 2) == 0) {
      // "0x" joined with at most the two characters after /T, read as hexadecimal.
      int value = -1;
      // For /TDE the first digit gives 13, the second 13 * 16 + 14 = 222, which is 0xDE. Two
      // digits reach at most 255, so the value fits the uint8_t below. No digit leaves -1 and /T0
      // gives 0; both are refused.
      for (int i = 2; i < 4 && a[i] && HexDigit(a[i]) >= 0; ++i) value = (value < 0 ? 0 : value * 16) + HexDigit(a[i]);
      if (value <= 0) {
        PrintUsage(console, "Malformed /T switch detected");
        return 1;
      }
      s->request = {-1, static_cast<uint8_t>(value), false};
      s->given = true;
    } else if (strncasecmp(a, "/P", 2) == 0) {
      // A bare /P is refused too, since its a[2] is the NUL, which is below '0'. Characters after
      // the digit are not looked at.
      if (a[2] < '0' || a[2] > '4') {
        PrintUsage(console, "Malformed /P switch detected");
        return 1;
      }
      s->request = {a[2] - '0', 0, false};
      s->given = true;
    } else if (strncasecmp(a, "/MBR", 4) == 0) {
      s->request.mbr_only = true;
    } else if (strcasecmp(a, "/HELP") == 0) {
      s->help = true;
    } else if (strcasecmp(a, "/HELPALL") == 0) {
      s->help_all = true;
    }
  }
  // /MBR, /HELP and /HELPALL leave given unset; their runs end before command_start is used to
  // build a command line.
  s->command_start = s->given ? 2 : 1;
  // With /UP alone, 2 > 2 is false and the banner appears; with /UP DIR, 3 > 2 makes the run
  // quiet.
  s->quiet = argc > s->command_start || s->request.mbr_only || s->help || s->help_all;
  return -1;
}

int SysvolshMain(int argc, char** argv, char** envp) {
  if (int answered = AnswerGnuOption(argc, argv); answered >= 0) return answered;
  Console console;
  console.VerboseMode();
  // The version test of the start: Windows NT4 or later (Linux passes it).
  if (platform::NtMajorVersion() < 4) {
    platform::WriteStderr("Invalid OS Version. Expected Windows NT4 or Later");
    return OS_VERSION_TOO_OLD;
  }
  std::string lock_path, why;
  // 0 means another copy holds the lock; a negative result means it could not be taken, with the
  // reason in why. Both end with the same exit code.
  int lock = platform::AcquireInstanceLock("SYSVOLSH_MUTEX", &lock_path, &why);
  if (lock == 0) {
    platform::WriteStderr("\n[SYSVOLSH] *** Previous Instance Detected ***\n   Error: Another copy of SYSVOLSH is already running.\n\n");
    return kAnotherInstance;
  }
  if (lock < 0) {
    platform::WriteStderr("\n[SYSVOLSH] *** Instance Lock Refused ***\n   Lock: " + lock_path + "\n   Error: " + why +
                          ".\n\n");
    return kAnotherInstance;
  }
  ShellState state(console);
  state.ShellStartTime = platform::NowSeconds();
  // Cleared before the handlers go in, so that an abort arriving right after is not wiped out.
  SetAbortCode(0);
  platform::InstallEventHandlers(OnAbortEvent, nullptr);
  state.ErrorLevel = 0;

  int early = ParseSwitches(console, argc, argv, &state.switches);
  // Nothing to undo here: SetupConsole has not run yet, so EndOfRun and its RestoreConsole are not
  // needed.
  if (early >= 0) return early;
  const Switches& sw = state.switches;

  console.SetupConsole();
  bool logall_defined = false;
  std::string logall = platform::GetEnv("LOGALL", &logall_defined);
  std::string default_log = platform::DefaultLogPath();
  if (default_log.empty()) default_log = "NUL";
  // A longer LOGALL path does not fit; writing the log elsewhere than asked would mislead.
  console.SetLogPath(logall_defined && logall.size() <= 255 ? logall : default_log);
  console.SetLogMode(logall_defined);
  if (!sw.quiet) {
    PrintVersionBanner(console);
    console.PrintToConsole("LOGALL:    %s, FILE: %s\n", console.LogMode() ? "ENABLED" : "DISABLED",
                           console.LogPath().c_str());
    console.PrintToConsole("HELP?:     Enter 'help' for program usage\n");
  }
  state.environment.EnvInitLocalEnvironment(envp);
  // Installs the handlers again, now with PushInterruptKey, which the first call left null.
  platform::InstallEventHandlers(OnAbortEvent, PushInterruptKey);

  // The help listings need no drive, so they end before LocateHardDrive is called.
  if (sw.help || sw.help_all) {
    PrintHelpListing(console, sw.help_all);
    return EndOfRun(state, 0);
  }
  RunEnd end = RunEnd::kNormal;
  int exit_code = MountAndRun(state, argc, argv, &end);
  // Only the normal end passes through EndOfRun, so only there can an abort code replace the exit
  // code. A stopped run leaves with the stop's code and does not even restore the console.
  switch (end) {
    case RunEnd::kStopped:
      return exit_code;
    case RunEnd::kDriveInUse:
      console.RestoreConsole();
      return exit_code;
    case RunEnd::kNormal:
      break;
  }
  return EndOfRun(state, exit_code);
}
