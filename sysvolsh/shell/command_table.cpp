// The 50 commands in their fixed order (HELP lists them in this order).
#include "commands/copy_commands.h"
#include "commands/display_commands.h"
#include "commands/maintenance_commands.h"
#include "shell/batch.h"
#include "shell/console.h"
#include "shell/dispatcher.h"
#include "shell/environment.h"
#include "shell/error_codes.h"

// Ties each command word to its handler, its least and greatest parameter count, a usage line and
// a help line. CallCommand, GotoCommand and IfExistCommand read tokens[1] without looking at the
// count, so their rows need a minimum of 1. EXIT and QUIT carry a null handler, so code that calls
// through an entry must test for it first. Aliases such as DEL and DELETE are separate rows
// sharing a handler, and a changed limit has to be repeated in each. A row added without raising
// kCommandCount fails to compile, while too few rows leave value-initialized entries at the end.
const std::array<CommandEntry, kCommandCount> CommandTable = {{
    {"APPENDFILE", AppendFileCommand, 2, 2, "APPENDFILE [SYS:]target source", "Appends a file to a FAT16 file"},
    {"ATTRIB", AttribCommand, 1, 2, "ATTRIB file [+-HSRA]", "View/change file attributes"},
    {"CALL", CallCommand, 1, 1, "CALL batch_file_name.F16", "Run a .F16 batch file"},
    {"CAT", TypeCommand, 1, 2, "CAT file [-B]", "Display text [binary] file"},
    {"CD", CdCommand, 0, 1, "CD [DIR/PATH]", "Change current directory"},
    {"COPY", CopyCommand, kNoLimit, kNoLimit, "{unsupported}", "{unsupported} - See COPYxx2yyy"},
    {"COPYHD2SYS", CopyHd2SysCommand, 1, 2, "COPYHD2SYS FROMFILE [TOFILE]", "Copy local HD file to SYS:"},
    {"COPYSYS2HD", CopySys2HdCommand, 1, 2, "COPYSYS2HD FROMFILE [TOFILE]", "Copy local SYS: file to local HD"},
    {"COPYHD2HD", CopyHd2HdCommand, 1, 2, "COPYHD2HD FROMFILE [TOFILE]", "Copy local HD file to local HD"},
    {"COPYSYS2SYS", CopySys2SysCommand, 1, 2, "COPYSYS2SYS FROMFILE [TOFILE]", "Copy SYS: file to SYS:"},
    {"DEL", DelCommand, 1, 2, "DEL file [-y]", "Delete files from SYS: [-yes on *.*]"},
    {"DELAY", DelayCommand, 1, 1, "DELAY #_seconds", "Delays for # of seconds"},
    {"DELETE", DelCommand, 1, 2, "DELETE file [-y]", "Delete files from SYS: [-yes on *.*]"},
    {"DIR", DirCommand, 0, 2, "DIR [DIR/PATH] [-p]", "Show directory files [pause]"},
    {"DUMP", DumpCommand, 1, 1, "DUMP SectorNumber", "Display a FAT16 disk sector"},
    {"DUMPC", DumpClusterCommand, 1, 1, "DUMPC ClusterNumber", "Display a FAT16 disk cluster"},
    {"ECHO", EchoCommand, kNoLimit, kNoLimit, "ECHO [ON | OFF | text]", "Display text on the console"},
    {"ECHO.", EchoCommand, kNoLimit, kNoLimit, "ECHO. [text]", "ECHO, printing leading spaces"},
    {"ERROR", ErrorCommand, 1, 1, "ERROR err_number", "Display error number text"},
    {"ERRORLEVEL", ErrorLevelCommand, 0, 1, "ERRORLEVEL [#]", "Display/Set the errorLevel"},
    {"EXIT", nullptr, 0, 1, "EXIT [#]", "Exit prg/batch [ret code]"},
    {"EXITALL", ExitAllCommand, 0, 1, "EXITALL [#]", "Exit prg/ALL batch [ret code]"},
    {"FREE", FreeCommand, 0, 0, "FREE", "Show mounted partition free space"},
    {"GOTO", GotoCommand, 1, 1, "GOTO :LABEL", "Start execution after :LABEL"},
    {"HELP", HelpCommand, 0, 2, "HELP [command] [-A]", "This Help text [command] [-All]"},
    {"IF", IfCommand, 1, kNoLimit, "See 'HELP IF'", "Processes an IF construct"},
    {"IFEXIST", IfExistCommand, 1, 1, "IFEXIST [SYS:]fat16_file", "0, if file exists, else 1"},
    {"IFEXISTS", IfExistCommand, 1, 1, "IFEXISTS [SYS:]fat16_file", "0, if file exists, else 1"},
    {"LOG", LogCommand, 2, kNoLimit, "LOG [SYS:]log_file text", "Appends a string to file"},
    {"LOGALL", LogAllCommand, 0, 1, "LOGALL [OFF|ON]", "Logs all to SYSVOLSH.LOG"},
    {"MBR", MbrCommand, 0, 1, "MBR [-B]", "Display MBR, [-B=binary]"},
    {"MD", MdCommand, 1, 1, "MD path_dir_name", "Creates an empty directory."},
    {"MKDIR", MdCommand, 1, 1, "MKDIR path_dir_name", "Creates an empty directory."},
    {"MORE", MoreCommand, 1, 2, "MORE file [-B]", "Page a text [Binary] file"},
    {"PAUSE", PauseCommand, kNoLimit, kNoLimit, "PAUSE [prompt msg]", "Pauses, until key is hit"},
    {"RD", RdCommand, 1, 1, "RD path_dir_name", "Removes an empty directory."},
    {"REN", RenCommand, 2, 2, "REN OLDFILE NEWFILE", "Rename files on SYS:"},
    {"RENAME", RenCommand, 2, 2, "RENAME OLDFILE NEWFILE", "Rename files on SYS:"},
    {"RMDIR", RdCommand, 1, 1, "RMDIR path_dir_name", "Remove directory on SYS:."},
    {"SET", SetCommand, 0, kNoLimit, "SET [var=[value]]", "View/edit 'local' ENV vars"},
    {"SHOWBOOT", ShowBootCommand, 0, 0, "SHOWBOOT", "Display SYS: boot partiton"},
    {"SHOWERRORS", ShowErrorsCommand, 0, 0, "SHOWERRORS", "Show Internal Error Message List"},
    {"SLEEP", SleepCommand, 1, 1, "SLEEP #_milliseconds", "Sleeps for # milliseconds"},
    {"TOUCH", TouchCommand, 1, 2, "TOUCH [SYS:]file [-C]", "Update file time [create new]"},
    {"TYPE", TypeCommand, 1, 2, "TYPE file [-B]", "Display text [binary] file"},
    {"VERBOSE", VerboseCommand, 0, 1, "VERBOSE [OFF | ON]", "Turn on debug display info"},
    {"VER", VerCommand, 0, 0, "VER", "Show Program version"},
    {"VERSION", VerCommand, 0, 0, "VERSION", "Show Program version"},
    {"QUIT", nullptr, 0, 0, "QUIT [#]", "Quit program, [exit code]"},
    {"?", HelpCommand, 0, 1, "HELP [command]", "This Help text [command help]"},
}};
