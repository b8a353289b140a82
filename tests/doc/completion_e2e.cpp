// The bash completion of tvo, driven as bash drives it: the words of the
// command line so far in COMP_WORDS, the completion function called, its
// answers read from COMPREPLY. The built tvo is the one completed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/packet_fixture.h"
#include "common/release_fixture.h"

namespace {

namespace fs = std::filesystem;
using tavo::installer::testing::Quote;
using tavo::installer::testing::Shell;

std::string Tvo() { return std::string(TAVO_BIN_DIR) + "/tvo"; }

// The completions for `line` (the word being completed is the last one,
// empty after a trailing space), sorted, in the directory `dir`.
std::vector<std::string> CompleteWords(const std::string& dir, std::vector<std::string> words);

std::vector<std::string> Complete(const std::string& dir, const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  if (line.empty() || line.back() == ' ') words.push_back("");
  return CompleteWords(dir, words);
}

// The same for the words of COMP_WORDS as bash gives them (quotes and
// backslashes as typed); the last is completed.
std::vector<std::string> CompleteWords(const std::string& dir, std::vector<std::string> words) {
  const std::string line = words.empty() ? "" : words.back();
  words[0] = Tvo();
  std::string array;
  for (const std::string& w : words) array += Quote(w) + " ";
  const std::string script =
      "source " + Quote(std::string(TAVO_SOURCE_DIR) + "/doc/tvo.bash-completion") +
      " && COMP_WORDS=(" + array + ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
      " && { _tvo; printf '%s\\n' \"${COMPREPLY[@]}\"; }";
  std::string out;
  EXPECT_EQ(
      Shell("cd " + Quote(dir) + " && bash --norc -c " + Quote(script) + " 2>/dev/null", &out), 0)
      << line;
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty()) found.push_back(l);
  }
  std::sort(found.begin(), found.end());
  return found;
}

using Words = std::vector<std::string>;

TEST(TvoCompletion, CompletesCommandsOptionsOperandsAndStoredNames) {
  tavo::archive::testing::TempFolder dir;
  const std::string root = dir.host("");
  fs::create_directory(root + "out");
  tavo::archive::testing::WriteFileBytes(root + "notes.txt", "text\n");
  tavo::archive::testing::WriteFileBytes(root + "window.pas", "window\n");
  tavo::archive::testing::WriteFileBytes(root + "alarm.pas", "alarm\n");
  ASSERT_EQ(Shell("cd " + Quote(root) + " && " + Tvo() + " add CRT.TVO window.pas alarm.pas"), 0);
  // Stored names with a space, and with what the shell would run if it
  // expanded the names: they are offered as they stand.
  tavo::archive::testing::WriteFileBytes(root + "a long name.pas", "long\n");
  tavo::archive::testing::WriteFileBytes(root + "$(>PWNED).pas", "odd\n");
  ASSERT_EQ(Shell("cd " + Quote(root) + " && " + Tvo() +
                  " add ODD.TVO 'a long name.pas' '$(>PWNED).pas'"),
            0);

  struct Case {
    const char* line;
    Words expected;
  };
  const Case cases[] = {
      {"tvo ",
       {"add", "browse", "bundle", "cat", "delete", "extract", "key", "list", "test", "view"}},
      {"tvo browse ", {"out"}},
      {"tvo ex", {"extract"}},
      {"tvo --", {"--help", "--version"}},
      {"tvo extract -", {"--dir", "--force", "--help", "--number", "-d", "-h", "-n"}},
      {"tvo bundle --", {"--force", "--help", "--output", "--unchecked"}},
      // Operands by their place in the usage line; option values skipped.
      {"tvo list ", {"CRT.TVO", "ODD.TVO", "out"}},
      {"tvo extract CRT.TVO ", {"ALARM.PAS", "WINDOW.PAS"}},
      {"tvo extract -d out CRT.TVO W", {"WINDOW.PAS"}},
      {"tvo delete CRT.TVO ALARM.PAS ", {"ALARM.PAS", "WINDOW.PAS"}},
      {"tvo cat CRT.TVO WINDOW.PAS ", {}},
      {"tvo cat NOSUCH.TVO ", {}},
      {"tvo add CRT.TVO n", {"notes.txt"}},
      {"tvo test CRT.TVO ", {"CRT.TVO", "ODD.TVO", "out"}},
      {"tvo cat ODD.TVO ", {"$(>PWNED).PAS", "A LONG NAME.PAS"}},
      {"tvo delete ODD.TVO A", {"A LONG NAME.PAS"}},
      // Option values.
      {"tvo extract -d ", {"out"}},
      {"tvo add --key ", {"auto"}},
      {"tvo add --subject ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Complete(root, c.line), c.expected) << c.line;
  }
  EXPECT_FALSE(fs::exists(root + "PWNED")) << "a stored name was run as a command";
}

// Stored names complete from what is typed in any case, as masks match;
// a packet path holding spaces, quoted or escaped, completes and is read.
TEST(TvoCompletion, StoredNamesInAnyCaseAndPacketPathsWithSpaces) {
  tavo::archive::testing::TempFolder dir;
  const std::string root = dir.host("");
  fs::create_directory(root + "my packets");
  tavo::archive::testing::WriteFileBytes(root + "window.pas", "window\n");
  tavo::archive::testing::WriteFileBytes(root + "winter.c", "winter\n");
  ASSERT_EQ(
      Shell("cd " + Quote(root) + " && " + Tvo() + " add 'my packets/CRT.TVO' window.pas winter.c"),
      0);
  struct Case {
    Words words;
    Words expected;
  };
  const Case cases[] = {
      {{"tvo", "cat", "my\\ packets/CRT.TVO", "win"}, {"WINDOW.PAS", "WINTER.C"}},
      {{"tvo", "x", "'my packets/CRT.TVO'", "wind"}, {"WINDOW.PAS"}},
      {{"tvo", "delete", "\"my packets/CRT.TVO\"", "W"}, {"WINDOW.PAS", "WINTER.C"}},
      {{"tvo", "list", "my"}, {"my packets"}},
      {{"tvo", "list", "my\\ packets/"}, {"my packets/CRT.TVO"}},
      {{"tvo", "l", "'my packets'/"}, {"my packets/CRT.TVO"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompleteWords(root, c.words), c.expected) << c.words[2] << " " << c.words.back();
  }
}

}  // namespace
