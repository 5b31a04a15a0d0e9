#include "shell/tokenizer.h"

#include <strings.h>

#include "shell/shell_state.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsCommentOrLabel(const std::string& first) {
  return (!first.empty() && (first[0] == ':' || first[0] == ';')) || strcasecmp(first.c_str(), "REM") == 0;
}

}  // namespace

unsigned SplitTokens(const std::string& text, TokenArray& tokens, bool (*is_separator)(char), unsigned limit) {
  if (!is_separator) is_separator = IsWhiteSpace;
  if (limit > kMaxTokens) limit = kMaxTokens;
  unsigned count = 0;
  size_t i = 0;
  while (count < limit) {
    while (i < text.size() && is_separator(text[i])) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    tokens[count++] = text.substr(start, i - start);
  }
  return count;
}

unsigned TokenizeCommandLine(ShellState& state, const std::string* text, size_t buffer_size) {
  for (std::string& t : state.Tokens) t.clear();
  state.TokenCount = 0;
  if (!text) return 0;
  std::string line = *text;
  state.environment.ExpandVariables(line, buffer_size);
  state.RawCommandLine = line.substr(0, 255);
  state.TokenCount = SplitTokens(line, state.Tokens, nullptr, kMaxTokens);
  if (state.TokenCount > 0 && IsCommentOrLabel(state.Tokens[0])) state.TokenCount = 0;
  return state.TokenCount;
}
