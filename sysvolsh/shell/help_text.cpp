#include "shell/help_text.h"

#include <strings.h>

namespace {

constexpr const char* kAppendFile =
    "    Appends a local text file to a file on SYS:. The SYS: file is first\n"
    "    copied to the local temp file APPEND2.TMP, a line end and the lines\n"
    "    of the source are added there, and the result replaces the SYS:\n"
    "    file. A missing target is created. No wildcards in the target.\n"
    "       EX: APPENDFILE \\LOGS\\RUN.TXT C:\\RESULTS.TXT\n";

constexpr const char* kAttrib =
    "    Shows the attributes of the SYS: files matching the name (wildcards\n"
    "    allowed), or changes them. An attribute string starts with + or -\n"
    "    and holds the lower-case letters a (archive), h (hidden),\n"
    "    r (read-only) and s (system); + adds and - removes the letters that\n"
    "    follow it. Directories are not changed.\n"
    "       EX: ATTRIB \\DIAGS\\*.EXE -hs+r\n";

constexpr const char* kCd =
    "    Changes the current SYS: directory, which commands use for names\n"
    "    given without a path. Without a parameter it shows the current\n"
    "    directory. Paths use \\ separators; .. is the parent directory.\n"
    "       EX: CD \\DIAGS\\BIN\n";

constexpr const char* kCall =
    "    Runs the commands of a local batch file, line by line. A name\n"
    "    without a dot is cut to 8 characters and gets .F16 appended.\n"
    "    Batch files may CALL each other, jump with GOTO :LABEL and test\n"
    "    with IF. EXIT ends the current batch file, EXITALL all of them.\n"
    "    The error level left by the batch file is returned.\n"
    "       EX: CALL UPDATE\n";

constexpr const char* kType =
    "    Displays a SYS: file as text. Lines end at carriage returns or line\n"
    "    feeds; a key pressed during the output pauses it. With -B the file\n"
    "    is shown as hex bytes, addressed by their offsets in the file.\n"
    "       EX: TYPE \\DIAGS\\VORNDIAG.INI\n"
    "       EX: TYPE \\DIAGS\\BIN\\DIAG.BIN -B\n";

constexpr const char* kCopy =
    "    Not supported: the copy commands name their source and target\n"
    "    sides. Use COPYHD2SYS, COPYSYS2HD, COPYHD2HD or COPYSYS2SYS.\n";

constexpr const char* kCopyHd2Sys =
    "    Copies local file(s) to SYS:. FROMFILE may hold * and ? wildcards.\n"
    "    Without TOFILE a file keeps its name in the current SYS: directory;\n"
    "    a TOFILE that is a SYS: directory receives the files under their\n"
    "    own names. An existing target file is replaced.\n"
    "       EX: COPYHD2SYS C:\\PKG\\*.EXE \\DIAGS\n";

constexpr const char* kCopySys2Hd =
    "    Copies SYS: file(s) to the local file system. FROMFILE may hold *\n"
    "    and ? wildcards. Without TOFILE a file keeps its name in the current\n"
    "    local directory; a TOFILE that is a local directory receives the\n"
    "    files under their own names.\n"
    "       EX: COPYSYS2HD \\DIAGS\\VORNDIAG.INI C:\\TEMP\n";

constexpr const char* kCopyHd2Hd =
    "    Copies local file(s) to another local file or directory. The copy\n"
    "    goes through a temporary file, so a file copied onto itself stays\n"
    "    intact. FROMFILE may hold * and ? wildcards.\n"
    "       EX: COPYHD2HD C:\\PKG\\README.TXT C:\\TEMP\n";

constexpr const char* kCopySys2Sys =
    "    Copies SYS: file(s) to another SYS: file or directory, through a\n"
    "    local temporary file. FROMFILE may hold * and ? wildcards.\n"
    "       EX: COPYSYS2SYS \\DIAGS\\VORNDIAG.INI \\BACKUP\n";

constexpr const char* kDel =
    "    Deletes SYS: files; wildcards are allowed, directories are never\n"
    "    deleted. *.* asks for confirmation, unless -y is given.\n"
    "       EX: DEL \\DIAGS\\*.TMP\n"
    "       EX: DEL *.* -y\n";

constexpr const char* kDir =
    "    Lists a SYS: directory: first its subdirectories, then its files,\n"
    "    with attributes, date, time and size, followed by the totals, the\n"
    "    free space and the partition size. A file name or a * ? pattern\n"
    "    limits the listing; -p pauses after every 20 lines.\n"
    "       EX: DIR \\DIAGS\\*.INI -p\n";

constexpr const char* kDump =
    "    Displays one sector of the drive in hex. The number is an absolute\n"
    "    sector of the drive (0 is the MBR), in decimal, or in hex with a 0x\n"
    "    prefix.\n"
    "       EX: DUMP 0x3F\n";

constexpr const char* kDumpC =
    "    Displays one cluster of the mounted partition in hex, addressed by\n"
    "    drive byte offsets. The number is decimal, or hex with a 0x prefix;\n"
    "    valid clusters run from 2 to the highest cluster of the partition.\n"
    "       EX: DUMPC 2\n";

constexpr const char* kEcho =
    "    Displays the text that follows ECHO, without its leading blanks.\n"
    "    ECHO OFF stops, and ECHO ON restarts, the echo of batch file lines;\n"
    "    ECHO alone shows which is in effect. A line starting with @ is\n"
    "    never echoed.\n"
    "       EX: ECHO Update complete\n";

constexpr const char* kEchoDot =
    "    Displays the text that follows ECHO. including its leading blanks;\n"
    "    ECHO. alone displays an empty line.\n"
    "       EX: ECHO.    indented text\n";

constexpr const char* kError =
    "    Displays the text of an error number: the name of an internal code\n"
    "    (700 and above), or the system's text for other numbers.\n"
    "       EX: ERROR 726\n";

constexpr const char* kErrorLevel =
    "    Without a parameter shows the current error level. With a number\n"
    "    sets the error level to it (its absolute value).\n"
    "       EX: ERRORLEVEL 0\n";

constexpr const char* kExit =
    "    Ends the current batch file; typed at the prompt, ends SYSVOLSH.\n"
    "    The optional number becomes the error level, and so the exit code.\n"
    "       EX: EXIT 1\n";

constexpr const char* kExitAll =
    "    Ends every running batch file and SYSVOLSH. The absolute value of\n"
    "    the optional number becomes the exit code; without one, the current\n"
    "    error level is kept.\n"
    "       EX: EXITALL 3\n";

constexpr const char* kHelp =
    "    Shows the mini help on all supported commands. To get help on\n"
    "    a specific command, include the command as a parameter to HELP.\n"
    "       EX: HELP COPYHD2SYS\n"
    "    NOTE: Not all commands have additional help text.\n"
    "    -A will show all help, including extended help\n";

constexpr const char* kIf =
    "    Runs a command only when a condition holds:\n"
    "       IF [NOT] EXIST [SYS:]fat16_file command\n"
    "       IF [NOT] ERRORLEVEL # command\n"
    "       IF [NOT] value1 operator value2 command\n"
    "    EXIST (or EXISTS) holds when a SYS: file, directory or * ? pattern\n"
    "    matches. ERRORLEVEL # holds when the error level is # or higher.\n"
    "    The operators -eq -ne -lt -le -gt -ge (also without the -) compare\n"
    "    the values as numbers; = or == and != compare them as text,\n"
    "    ignoring case. NOT inverts the condition. Values cannot contain\n"
    "    blanks. The command may be another IF; its error level is returned.\n"
    "       EX: IF NOT EXIST \\DIAGS MD \\DIAGS\n"
    "       EX: IF %COUNT% -lt 3 GOTO :LOOP\n";

constexpr const char* kIfExist =
    "    Tests whether a SYS: file, directory or * ? pattern exists: the\n"
    "    error level becomes 0 when something matches, else 1.\n"
    "       EX: IFEXIST \\DIAGS\\VORNDIAG.INI\n";

constexpr const char* kLog =
    "    Appends one line of text to a SYS: file, creating the file when it\n"
    "    is missing. Quotation marks around the text are optional and are\n"
    "    not written; blanks inside the text are kept.\n"
    "       EX: LOG \\LOGS\\RUN.TXT \"Step 1 done\"\n";

constexpr const char* kLogAll =
    "    LOGALL ON copies all console output into the log file, SYSVOLSH.LOG\n"
    "    in the current directory or the file named by the LOGALL\n"
    "    environment variable; LOGALL OFF stops the copy. LOGALL alone shows\n"
    "    the mode.\n";

constexpr const char* kMbr =
    "    Displays the five partition slots of the Master Boot Record with\n"
    "    their status, start and end C/H/S, type, first sector and number\n"
    "    of sectors. Slot 0 is the virtual KSP slot.\n";

constexpr const char* kMd =
    "    Creates an empty directory on SYS:; its parent must exist.\n"
    "       EX: MD \\DIAGS\\BIN\n";

constexpr const char* kMore =
    "    Displays a SYS: file like TYPE, pausing after every 20 lines. At\n"
    "    the -- more -- ? prompt C shows the rest without pausing, Q, X or\n"
    "    Esc stops, and any other key shows the next page.\n"
    "       EX: MORE \\README.TXT\n";

constexpr const char* kPause =
    "    Shows the prompt text, or \"Press any Key to continue . . . \", and\n"
    "    waits for a key. The key's code, in upper case, is stored in the\n"
    "    variable UKEY, for example 65 for the key a.\n"
    "       EX: PAUSE Insert the next disk, then press a key\n";

constexpr const char* kQuit =
    "    Same as EXIT: ends the current batch file, or SYSVOLSH at the\n"
    "    prompt. The optional number becomes the exit code.\n"
    "       EX: QUIT 0\n";

constexpr const char* kRd =
    "    Removes an empty directory from SYS:.\n"
    "       EX: RD \\DIAGS\\OLD\n";

constexpr const char* kRen =
    "    Renames a SYS: file or directory. The new name is a name only: the\n"
    "    entry stays in its directory. Wildcards are not allowed.\n"
    "       EX: REN \\DIAGS\\OLD.INI NEW.INI\n";

constexpr const char* kSet =
    "    Without a parameter lists the variables of the local environment.\n"
    "    SET name=value sets a variable, SET name= removes it. Changes stay\n"
    "    within this run of SYSVOLSH. %name% in a command is replaced by the\n"
    "    variable's value; %% gives a single %.\n"
    "       EX: SET TARGET=\\DIAGS\n";

constexpr const char* kShowBoot =
    "    Displays a breakdown of the Partition Boot Sector for the\n"
    "    mounted partition. Useful for debugging.\n";

constexpr const char* kSleep =
    "    Waits the given number of milliseconds.\n"
    "       EX: SLEEP 500\n";

constexpr const char* kTouch =
    "    Sets the date and time of the matching SYS: files to now; wildcards\n"
    "    are allowed. With -C the file is created empty, replacing a file of\n"
    "    that name.\n"
    "       EX: TOUCH \\LOGS\\RUN.TXT -C\n";

constexpr const char* kVerbose =
    "    VERBOSE ON shows debugging details (sector traces, hex dumps,\n"
    "    cluster chains); VERBOSE OFF hides them; VERBOSE alone shows the\n"
    "    mode. A file SYSVOLSH.DBG in the current directory turns it on at\n"
    "    start; -VERBOSE at the end of a line turns it on for that line.\n";

constexpr const char* kVersion = "Displays Program version information\n";

}  // namespace

const std::array<ExtendedHelpEntry, kExtendedHelpCount> ExtendedHelpTable = {{
    {"APPENDFILE", kAppendFile},
    {"ATTRIB", kAttrib},
    {"CD", kCd},
    {"CALL", kCall},
    {"CAT", kType},
    {"COPY", kCopy},
    {"COPYHD2SYS", kCopyHd2Sys},
    {"COPYSYS2HD", kCopySys2Hd},
    {"COPYHD2HD", kCopyHd2Hd},
    {"COPYSYS2SYS", kCopySys2Sys},
    {"DEL", kDel},
    {"DELETE", kDel},
    {"DIR", kDir},
    {"DUMP", kDump},
    {"DUMPC", kDumpC},
    {"ECHO", kEcho},
    {"ECHO.", kEchoDot},
    {"ERROR", kError},
    {"ERRORLEVEL", kErrorLevel},
    {"EXIT", kExit},
    {"EXITALL", kExitAll},
    {"HELP", kHelp},
    {"IF", kIf},
    {"IFEXIST", kIfExist},
    {"IFEXISTS", kIfExist},
    {"LOG", kLog},
    {"LOGALL", kLogAll},
    {"MBR", kMbr},
    {"MD", kMd},
    {"MKDIR", kMd},
    {"MORE", kMore},
    {"PAUSE", kPause},
    {"QUIT", kQuit},
    {"RD", kRd},
    {"REN", kRen},
    {"RENAME", kRen},
    {"RMDIR", kRd},
    {"SET", kSet},
    {"SHOWBOOT", kShowBoot},
    {"SLEEP", kSleep},
    {"TOUCH", kTouch},
    {"TYPE", kType},
    {"VERBOSE", kVerbose},
    {"VER", kVersion},
    {"VERSION", kVersion},
    {"QUIT", kQuit},  // shadowed by the first QUIT; kept so the table keeps its fixed shape
}};

const char* FindExtendedHelp(const char* name) {
  for (const ExtendedHelpEntry& entry : ExtendedHelpTable) {
    if (strcasecmp(entry.name, name) == 0) return entry.text;
  }
  return nullptr;
}
