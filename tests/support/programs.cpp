/*
 * Decides which executable a test runs and evens out the differences of a Windows one. The
 * environment picks the program and its emulator, CopyArgv puts the command line together, and the
 * output of an emulated run has its line ends converted. WineDrive links a folder under a free
 * drive letter and swaps that letter with C: in text, and a last function looks the running test
 * up in a list of excluded rows.
 */
#include "support/programs.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace fixture {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string TextModeToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF goes: CR CR LF becomes CR LF, and a lone CR at the end
    // stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

ProgramUnderTest::ProgramUnderTest(const char* variable, const char* built)
    : path_(Environment(variable)), built_(built) {
  // TEST_EMULATOR is read only when the variable names a program, so the built-in default is never
  // run under it.
  if (path_.empty()) {
    path_ = built;
  } else {
    emulator_ = Environment("TEST_EMULATOR");
  }
}

std::string ProgramUnderTest::Folder() const { return std::filesystem::path(path_).parent_path().string(); }

std::vector<std::string> ProgramUnderTest::Argv(const std::vector<std::string>& args) const {
  return CopyArgv(path_, args);
}

std::vector<std::string> ProgramUnderTest::CopyArgv(const std::string& copy,
                                                    const std::vector<std::string>& args) const {
  std::vector<std::string> argv;
  if (!emulator_.empty()) argv.push_back(emulator_);
  argv.push_back(copy);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProcessResult ProgramUnderTest::Run(const std::vector<std::string>& args, ProcessOptions options) const {
  options.argv = Argv(args);
  ProcessResult result = RunProcess(options);
  if (Emulated()) {
    result.out = TextModeToLf(result.out);
    result.err = TextModeToLf(result.err);
  }
  return result;
}

const ProgramUnderTest& Imgforge() {
  // The environment is read once, at the first call; later changes to it have no effect.
  static const ProgramUnderTest program("IMGFORGE_UNDER_TEST", IMGFORGE_BINARY);
  return program;
}

const ProgramUnderTest& Sysvolsh() {
  static const ProgramUnderTest program("SYSVOLSH_UNDER_TEST", SYSVOLSH_BINARY);
  return program;
}

WineDrive::WineDrive(const std::string& folder) {
  std::string drives = Environment("WINE_PASS_DRIVES");
  if (drives.empty()) throw std::runtime_error("fixture: a drive root for a Windows program needs WINE_PASS_DRIVES");
  // Taken by whoever makes the link first; C: is the prefix's own, Z: the root.
  for (char letter = 'D'; letter <= 'Y'; ++letter) {
    std::string link = drives + "/" + static_cast<char>(std::tolower(letter)) + ":";
    // symlink fails when the name exists, so tests running in parallel cannot get the same letter.
    if (symlink(folder.c_str(), link.c_str()) == 0) {
      link_ = link;
      letter_ = letter;
      return;
    }
  }
  throw std::runtime_error("fixture: no drive letter free in " + drives);
}

WineDrive::~WineDrive() { unlink(link_.c_str()); }

std::string WineDrive::Swap(const std::string& text, char from, char to) {
  std::string out = text;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    // With E as the letter, C:\A becomes E:\A and c: becomes e:, while the c in disc: stays
    // because a letter stands before it.
    bool starts = i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1]));
    if (starts && out[i + 1] == ':' && std::toupper(static_cast<unsigned char>(out[i])) == from) {
      out[i] = std::islower(static_cast<unsigned char>(out[i])) ? static_cast<char>(std::tolower(to)) : to;
    }
  }
  return out;
}

bool ExcludedFromThisPass(const std::string& row) {
  // This is null outside a running test, so the function may be called only from within one.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + "/" + row;
  // The bars around both the list and the name keep row a from matching row ab.
  std::string list = "|" + Environment("WINE_PASS_EXCLUDED_ROWS") + "|";
  if (list.find("|" + name + "|") == std::string::npos) return false;
  std::cout << "not in this pass: " << name << " (tests/windows/wine_pass.cmake says why)\n";
  return true;
}

}  // namespace fixture
