// Running the image tool imgforge and command lines of the command
// interpreter: ImageToolThread with its "Building the image..." window, the
// tool's exit-code messages, the tool's command lines, and RunCommand.
#pragma once

#include "ui/dialog.h"
#include "ui/types.h"

#include <string>
#include <string_view>

namespace tools {

constexpr unsigned kNotStarted = 0xFFFFFFFF;  // WM_IMAGE_DONE: the tool did not start
constexpr size_t kToolCommandSize = 300;      // the flow dialog's command-line buffer

// What a flow dialog hands to ImageToolThread; the dialog owns it (and the
// command line) until it has handled WM_IMAGE_DONE.
struct ImageToolParams {
  ui::WindowHandle window = ui::kNoWindow;  // receives WM_IMAGE_DONE
  const std::string* commandLine = nullptr;  // the tool's command line
};

// The worker: starts ".\imgforge.exe" with the block's command line (empty
// environment, the working directory, no console), shows the "Building the
// image..." window while it runs, shows ShowImageToolError for a nonzero exit
// code and then posts WM_IMAGE_DONE(exit code, 0) to the block's window.
// Returns the exit code: the tool's, 0xC0000000 + signal for a tool killed by
// a signal, or kNotStarted.
unsigned ImageToolThread(const ImageToolParams* params);

// Starts ImageToolThread on a thread of its own; false, with the last system
// error set, when the thread cannot be started. The caller then reports it
// ("Start imgforge") and frees the block.
bool StartImageToolThread(const ImageToolParams* params);

// The message for a nonzero exit code of the tool: the table's text, or
// "Unknown error creating the media image. (%u)" for codes without one;
// "" for 0.
std::string ImageToolErrorText(unsigned exitCode);

// The cause the tool gave for its failure: the last line it wrote to
// standard error, without its "imgforge: " prefix ("" for none).
std::string ImageToolReason(const std::string& errorOutput);

// Shows ImageToolErrorText (caption "Image Creation Error", exclamation icon,
// owned by the main window), with reason, when there is one, on the line
// after it; nothing for 0. Blocks until the box is closed.
void ShowImageToolError(unsigned exitCode, const std::string& reason = "");

// The "Building the image..." window (template 142): no buttons, and Escape
// does not close it.
class cBuildImg : public ui::Dialog {
 public:
  cBuildImg() : ui::Dialog(142) {}

 protected:
  void OnCancel() override {}
};

// The version text the tool gets: the "OEM Ver" value of Version.txt (prefix
// match, 20-byte buffer), or "Unknown" when there is none.
std::string ImageToolVersion();

// The tool's command lines, formatted into the 300-byte buffer as essential
// calls (a line that does not fit ends the program after "Buffer Overrun").
// version is cut to 11 characters for -v and to 32 for -N.
std::string CdToolCommand(const std::string& version, const std::string& imagePath);
std::string HddToolCommand(const std::string& version, const std::string& imagePath);
std::string DisketteToolCommand(const std::string& version, const std::string& imagePath);
// One diskette of a set: the section "Disk<number>", number counted from 1.
std::string DisketteSetToolCommand(unsigned number, const std::string& version, const std::string& imagePath);
// sectors: the target drive's size in 512-byte sectors.
std::string FlashToolCommand(const std::string& version, unsigned long sectors, const std::string& imagePath);

// RunCommand: runs commandLine through the program's command interpreter
// (platform/interpreter.h) as "cmd.exe /C" would, in the working directory,
// and waits for it. exitCode (if given) is set to 0 first, then to the
// interpreter's exit code. Returns 0 (the interpreter runs in-process, so it
// always starts). A command that would make the interpreter's 260-character
// line overflow ends the program after "Buffer Overrun".
unsigned RunCommand(std::string_view commandLine, unsigned* exitCode = nullptr);

}  // namespace tools
