#include "shell/batch.h"

#include <strings.h>

#include <memory>

#include "base/console.h"
#include "base/error_codes.h"
#include "base/events.h"
#include "base/text.h"
#include "fat/directory.h"
#include "fat/partition.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "shell/dispatcher.h"
#include "shell/shell_state.h"
#include "shell/tokenizer.h"

namespace {

constexpr char kAutoloadFile[] = "AUTOLOAD.F16";
// Batch lines are tokenized with room for 511 characters, IF operations with 255.
constexpr size_t kBatchLineRoom = 512;
constexpr size_t kOperationRoom = 256;
// RawCommandLine keeps this much of a line.
constexpr size_t kRawLineKept = 255;
// Room ExpandVariables works in; enough to see whether an expansion outgrows a buffer.
constexpr size_t kExpansionRoom = 4096;
constexpr size_t kCallNameLimit = 255;
constexpr size_t kShortNameLimit = 8;

bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string text) {
  TrimBlanks(text);
  return text;
}

void SetLevel(ShellState& state, int level) {
  state.ErrorLevel = level;
  PublishErrorLevel(state, level);
}

// A trimmed label line's label: from its colon to the first blank or tab; "" otherwise.
std::string LabelOf(const std::string& line) {
  if (line.empty() || line[0] != ':') return "";
  return line.substr(0, line.find_first_of(" \t"));
}

// Reads from the top of the file up to the line of `label`, so that the next line read is
// the one after it. False when the file has no such label or the search was aborted.
bool SeekLabel(platform::LineReader& reader, const std::string& label, unsigned* line_number) {
  reader.Rewind();
  *line_number = 0;
  std::string line;
  bool too_long = false;
  while (AbortCode() == 0 && reader.ReadLine(&line, kBatchLineLimit, &too_long)) {
    ++*line_number;
    if (strcasecmp(LabelOf(Trim(line)).c_str(), label.c_str()) == 0) return true;
  }
  return false;
}

// Runs one trimmed line; false when the file must stop after it.
bool RunLine(ShellState& state, const std::string& line, std::string* message) {
  std::string expanded = line;
  state.environment.ExpandVariables(expanded, kBatchLineRoom);
  state.raw_line_cut = expanded.size() > kRawLineKept;
  state.exit_from_operation = false;
  bool stop = false;
  if (TokenizeCommandLine(state, &line, kBatchLineRoom) > 0) {
    stop = ExecuteCommandLine(state, message) == 1 || state.exit_from_operation;
  }
  state.raw_line_cut = false;
  state.exit_from_operation = false;
  return !(stop || state.ExitAllFlag || state.LabelAbortFlag);
}

void RunLines(ShellState& state, platform::LineReader& reader, std::string* message, const std::string& name) {
  unsigned line_number = 0;
  std::string line;
  bool too_long = false;
  while (AbortCode() == 0 && reader.ReadLine(&line, kBatchLineLimit, &too_long)) {
    ++line_number;
    if (too_long) {
      state.console.PrintToConsole("[sysvolsh] Batch Line Longer Than %u Characters: %s, Line %u\n",
                                   static_cast<unsigned>(kBatchLineLimit), name.c_str(), line_number);
      SetLevel(state, INVALID_COMMAND_ENCOUNTERED);
      return;
    }
    if (!RunLine(state, Trim(line), message)) return;
    std::optional<std::string> label = TakeGotoLabel(state);
    if (label && !SeekLabel(reader, *label, &line_number)) {
      if (AbortCode() == 0) {
        SetLevel(state, TARGET_LABEL_MISSING);
        state.console.PrintToConsole("[sysvolsh] Target Label Not Found: %s\n", label->c_str());
        state.LabelAbortFlag = true;
      }
      return;
    }
  }
}

// True when the partition has an entry for `pattern`: a file, a directory (listed whole)
// or any match of a wildcard.
bool EntryExists(Partition& part, const std::string& pattern) {
  DirEntry entry;
  std::unique_ptr<DirSearch> search;
  if (FindFirstEntry(part, pattern, &search, &entry)) return false;
  FindCloseEntry(search);
  return true;
}

struct NumericCompare {
  const char* name;  // also accepted with a leading '-'
  bool (*test)(int, int);
};
constexpr NumericCompare kNumericCompares[] = {
    {"eq", [](int a, int b) { return a == b; }}, {"ne", [](int a, int b) { return a != b; }},
    {"lt", [](int a, int b) { return a < b; }},  {"le", [](int a, int b) { return a <= b; }},
    {"gt", [](int a, int b) { return a > b; }},  {"ge", [](int a, int b) { return a >= b; }},
};

// The comparison of value1 and value2 by `op`; false when the operator is unknown.
bool Compare(const std::string& value1, const std::string& op, const std::string& value2, bool* result) {
  if (op == "=" || op == "==") {
    *result = strcasecmp(value1.c_str(), value2.c_str()) == 0;
    return true;
  }
  if (op == "!=") {
    *result = strcasecmp(value1.c_str(), value2.c_str()) != 0;
    return true;
  }
  std::string letters = (!op.empty() && op[0] == '-') ? op.substr(1) : op;
  for (const NumericCompare& c : kNumericCompares) {
    if (strcasecmp(letters.c_str(), c.name) == 0) {
      *result = c.test(LeadingNumber(value1), LeadingNumber(value2));
      return true;
    }
  }
  return false;
}

// The text after the first `words` words (and the separators that follow them).
std::string SkipWords(const std::string& text, unsigned words) {
  size_t i = 0;
  for (unsigned w = 0; w < words; ++w) {
    while (i < text.size() && IsLineBlank(text[i])) ++i;
    while (i < text.size() && !IsLineBlank(text[i])) ++i;
  }
  while (i < text.size() && IsLineBlank(text[i])) ++i;
  return text.substr(i);
}

// The condition of an IF; the reason of a malformed construct, or null. *words is how many
// words of the line come before the operation.
const char* EvaluateCondition(ShellState& state, const TokenArray& tokens, unsigned count, bool* condition,
                              unsigned* words) {
  constexpr const char* kTokenCount = "Invalid Number Of Tokens";
  unsigned p = (count > 1 && strcasecmp(tokens[1].c_str(), "NOT") == 0) ? 2 : 1;
  if (p >= count) return kTokenCount;
  const std::string& first = tokens[p];
  bool exist = strcasecmp(first.c_str(), "EXIST") == 0 || strcasecmp(first.c_str(), "EXISTS") == 0;
  if (exist || strcasecmp(first.c_str(), "ERRORLEVEL") == 0) {
    if (p + 1 >= count) return kTokenCount;
    *condition = exist ? EntryExists(*state.partition, tokens[p + 1]) : state.ErrorLevel >= LeadingNumber(tokens[p + 1]);
    *words = p + 2;
  } else {
    if (p + 2 >= count) return kTokenCount;
    if (!Compare(first, tokens[p + 1], tokens[p + 2], condition)) return "Unrecognized Compare Token";
    *words = p + 3;
  }
  if (p == 2) *condition = !*condition;
  return nullptr;
}

}  // namespace

int RunBatchFile(ShellState& state, std::string* message, const std::string& name) {
  bool echo = state.EchoInEffect();
  state.LabelAbortFlag = false;
  ++state.BatchDepth;
  platform::LineReader reader;
  if (state.BatchDepth > kBatchNestingLimit) {
    state.console.PrintToConsole("[sysvolsh] Batch Files Nested Too Deeply: %s\n", name.c_str());
    SetLevel(state, 1);
  } else if (reader.Open(HostPath(name))) {
    RunLines(state, reader, message, name);
  } else {
    state.console.PrintToConsole("[sysvolsh] File Not Found: %s\n", name.c_str());
    SetLevel(state, 1);
  }
  --state.BatchDepth;
  state.EchoFlag = echo;
  return state.ErrorLevel;
}

void SetGotoLabel(ShellState& state, const std::optional<std::string>& label) {
  if (state.BatchDepth == 0) return;
  if (!label) {
    state.pending_label.clear();
    return;
  }
  std::string text = Trim(label->substr(0, kLabelLimit));
  state.pending_label = (!text.empty() && text[0] == ':') ? text : ":" + text;
}

std::optional<std::string> TakeGotoLabel(ShellState& state) {
  if (state.pending_label.empty()) return std::nullopt;
  state.search_label = state.pending_label;
  state.pending_label.clear();
  return state.search_label;
}

void RunAutoloadFile(ShellState& state) {
  if (platform::IsRegularFile(HostPath(kAutoloadFile))) RunBatchFile(state, nullptr, kAutoloadFile);
}

int CallCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned) {
  bool echo = state.EchoInEffect();
  SetGotoLabel(state, std::nullopt);
  // The tokens are the dispatcher's, which the called file's lines overwrite.
  std::string name = tokens[1].substr(0, kCallNameLimit);
  if (name.find('.') == std::string::npos) name = name.substr(0, kShortNameLimit) + ".F16";
  if (echo) state.console.PrintToConsole("[sysvolsh] Processing Commands From: %s\n", name.c_str());
  RunBatchFile(state, &message, name);
  if (state.EchoInEffect()) state.console.PrintToConsole("[sysvolsh] Batch File Complete: %s\n", name.c_str());
  state.EchoFlag = echo;
  return state.ErrorLevel;
}

int GotoCommand(ShellState& state, std::string&, const TokenArray& tokens, unsigned) {
  SetGotoLabel(state, tokens[1]);
  return state.ErrorLevel;
}

int ExitAllCommand(ShellState& state, std::string&, const TokenArray& tokens, unsigned count) {
  state.ExitAllFlag = true;
  if (count < 2) return state.ErrorLevel;
  int code = LeadingNumber(tokens[1]);  // saturated, so its absolute value exists
  return code < 0 ? -code : code;
}

int IfCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned count) {
  bool line_cut = state.raw_line_cut;
  state.raw_line_cut = false;
  bool condition = false;
  unsigned words = 0;
  const char* fault = EvaluateCondition(state, tokens, count, &condition, &words);
  if (fault) {
    message = StrFormat("Malformed Construct [%s]:\n   %s", fault, state.RawCommandLine.c_str());
    return MALFORMED_IF_CONSTRUCT;
  }
  if (!condition || AbortCode() != 0) return state.ErrorLevel;

  std::string operation = SkipWords(state.RawCommandLine, words);
  std::string expanded = operation;
  state.environment.ExpandVariables(expanded, kExpansionRoom);
  if (line_cut || expanded.size() >= kOperationRoom) {
    // Running the part of an operation that fits could do what nobody asked for.
    message = StrFormat("Malformed Construct [%s]:\n   %s", "Operation Too Long", state.RawCommandLine.c_str());
    return MALFORMED_IF_CONSTRUCT;
  }
  if (TokenizeCommandLine(state, &operation, kOperationRoom) > 0 && ExecuteCommandLine(state, &message) == 1) {
    state.exit_from_operation = true;
  }
  return state.ErrorLevel;
}

int IfExistCommand(ShellState& state, std::string& message, const TokenArray& tokens, unsigned) {
  message.clear();
  return EntryExists(*state.partition, tokens[1]) ? 0 : 1;
}
