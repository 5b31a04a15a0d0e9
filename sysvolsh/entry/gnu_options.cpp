/*
 * Answers --help and --version from fixed text, before any other part of the program has started.
 * SysvolshMain calls AnswerGnuOption first of all and takes a result of 0 or more as the exit
 * code, while -1 lets the normal start go on with the same arguments.
 */
#include "entry/gnu_options.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Keep the switches here in step with ParseSwitches. The exit numbers are what Linux leaves of a
// larger code, its low 8 bits: 762 is seen as 762 - 512 = 250.
constexpr const char* kHelp =
    "Usage: sysvolsh [SWITCH] [COMMAND [WORD]...]\n"
    "Read and write an unmounted FAT16 partition of a disk or disk image, sector by\n"
    "sector, with the shell's own commands: COMMAND runs once, or without one the\n"
    "shell prompts (or reads its commands from standard input).\n"
    "\n"
    "Switches (only the first argument can be one):\n"
    "  /KSP        mount slot 0, the KSP partition (type DF); the default\n"
    "  /UP         mount the first slot of type DE, the utility partition\n"
    "  /T##        mount the first slot of partition type ## (hexadecimal)\n"
    "  /P#         mount slot # (0 to 4; slot 0 is the virtual KSP slot)\n"
    "  /MBR        show the master boot record's slots and end\n"
    "  /HELP       list every shell command in one line and end\n"
    "  /HELPALL    show every shell command's extended help and end\n"
    "  /?          the usage text (exit status 1)\n"
    "  --help      show this help and end\n"
    "  --version   show the version and end\n"
    "\n"
    "The disk: $SYSVOLSH_DEVICE, else the first line of ./sysvolsh.dev, names a disk\n"
    "image file or a block device (/dev/sdb); else the first whole disk of at least\n"
    "4,500 MiB is used. A partition that a mounted file system uses is refused.\n"
    "\n"
    "Environment: SYSVOLSH_DEVICE (the disk), LOGALL (the log file, NUL for none;\n"
    "set, it logs every console line), DRIVE_ROOT (the folder C:\\ stands for, else\n"
    "./drive.root, else /), NO_COLOR (no colours).\n"
    "\n"
    "Exit status: 0 success; 1 usage, or \"does not exist\" from IFEXIST; 101 another\n"
    "copy is running; 188 to 254 the shell's error codes 700 to 766 less 512\n"
    "(ERROR 739 at the prompt explains one).\n"
    "\n"
    "Full documentation: man sysvolsh\n";

}  // namespace

int AnswerGnuOption(int argc, char** argv) {
  if (argc < 2) return -1;
  // The match is exact and case-sensitive, unlike most switches in ParseSwitches: --HELP is not
  // answered here and ends up as the first word of a shell command.
  if (std::strcmp(argv[1], "--help") == 0) {
    platform::WriteStdout(kHelp);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    platform::WriteStdout(std::string("sysvolsh (diagmedia) ") + DIAGMEDIA_VERSION +
                          "\nShell version A04, 10/04/2006.\n");
    return 0;
  }
  return -1;
}
