// The manual pages as man shows them: rendered without a warning, with the
// sections a reader looks for, and describing every command and option that
// the programs' --help lists.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "common/release_fixture.h"

namespace {

using tavo::installer::testing::Quote;
using tavo::installer::testing::Shell;

std::string Page(const std::string& name) { return std::string(TAVO_BUILD_DIR) + "/doc/" + name; }
std::string Program(const std::string& name) { return std::string(TAVO_BIN_DIR) + "/" + name; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The page as man prints it to a pipe: plain text, 80 columns.
std::string Rendered(const std::string& page) {
  std::string out;
  EXPECT_EQ(Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " + Quote(page) + " 2>/dev/null", &out), 0)
      << page;
  return out;
}

// The lines of one section: from its heading to the next heading.
std::string Section(const std::string& rendered, const std::string& heading) {
  std::string text;
  bool in = false;
  for (const std::string& line : Lines(rendered)) {
    const bool is_heading = !line.empty() && line[0] != ' ';
    if (is_heading)
      in = line == heading;
    else if (in)
      text += line + "\n";
  }
  return text;
}

// The names in one section of a --help text ("Options", "Subcommands"): the
// first column of each entry, its comma-separated names one by one.
std::vector<std::string> HelpNames(const std::string& command, const std::string& section) {
  std::string help;
  EXPECT_EQ(Shell(command + " --help </dev/null", &help), 0) << command;
  std::vector<std::string> names;
  bool in = false;
  for (const std::string& line : Lines(help)) {
    if (line == section + ":") {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      // An entry's first line; a wrapped description goes on indented further.
      std::istringstream words(line);
      std::string first;
      words >> first;
      std::istringstream parts(first);
      for (std::string name; std::getline(parts, name, ',');) names.push_back(name);
    }
  }
  EXPECT_FALSE(names.empty()) << command << " --help has no " << section << " section:\n" << help;
  return names;
}

// True when `text` holds `word` as a whole word (TAVO_LPT2 in "TAVO_LPT1,
// TAVO_LPT2", but TAVO not in TAVO_DRIVE_C).
bool HasWord(const std::string& text, const std::string& word) {
  auto is_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !is_word(text[at - 1])) && (end == text.size() || !is_word(text[end])))
      return true;
  }
  return false;
}

TEST(ManualPage, RendersWithoutWarnings) {
  ASSERT_EQ(Shell("command -v man"), 0) << "man is not installed (scripts/deps.sh installs man-db)";
  for (const char* page : {"tvo.1", "tavo-update.1", "klipad.1"}) {
    std::string warnings;
    // The check Debian's package checker makes: groff's warnings on, output dropped.
    Shell("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
              Quote(Page(page)) + " 2>&1 >/dev/null",
          &warnings);
    EXPECT_EQ(warnings, "") << page;
  }
}

TEST(ManualPage, HasTheSectionsAReaderLooksFor) {
  struct Case {
    const char* page;
    std::vector<std::string> sections;
    std::vector<std::string> files = {"KLIPAD.INI", "TAVO9502.DDD", "NEWFOR.311"};
  };
  const std::vector<std::string> common = {"NAME",     "SYNOPSIS",    "DESCRIPTION", "OPTIONS",
                                           "KEYS",     "ENVIRONMENT", "FILES",       "EXIT STATUS",
                                           "EXAMPLES", "SEE ALSO"};
  std::vector<std::string> tvo_sections = common;
  tvo_sections.push_back("COMMANDS");
  const Case cases[] = {{"tvo.1", tvo_sections},
                        {"tavo-update.1", common},
                        {"klipad.1", common, {"KLIPAD.INI", "*.TVO"}}};
  for (const Case& c : cases) {
    const std::string text = Rendered(Page(c.page));
    for (const std::string& heading : c.sections) {
      EXPECT_NE(Section(text, heading), "") << c.page << " has no section " << heading << ":\n"
                                            << text;
    }
    const std::string environment = Section(text, "ENVIRONMENT");
    for (const char* name : {"TAVO", "TAVO_DRIVE_C", "TAVO_LPT1", "TAVO_LPT2", "TAVO_LPT3"}) {
      EXPECT_TRUE(HasWord(environment, name)) << c.page << ": " << name;
    }
    const std::string files = Section(text, "FILES");
    for (const std::string& name : c.files) {
      EXPECT_NE(files.find(name), std::string::npos) << c.page << ": " << name;
    }
    // Every key of the viewer's command loop, and Esc, which leaves it.
    const std::string keys = Section(text, "KEYS");
    for (const char* key :
         {"F1", "PgUp", "PgDn", "Home", "End", "Ctrl-Left", "Ctrl-Right", "Esc"}) {
      EXPECT_NE(keys.find(key), std::string::npos) << c.page << ": key " << key;
    }
    for (const char* letter : {"F", "C", "N", "A", "H", "S", "P", "T"}) {
      EXPECT_NE(keys.find(std::string("\n       ") + letter + "  "), std::string::npos)
          << c.page << ": key " << letter;
    }
  }
}

// The entry of one command in the COMMANDS section: from the line that names
// it to the next command's line.
std::string CommandEntry(const std::string& commands, const std::string& name) {
  std::string entry;
  bool in = false;
  for (const std::string& line : Lines(commands)) {
    const bool starts_entry =
        line.size() > 7 && line.compare(0, 7, "       ") == 0 && line[7] != ' ';
    if (starts_entry)
      in = line.compare(7, name.size() + 1, name + " ") == 0 || line.substr(7) == name;
    if (in) entry += line + "\n";
  }
  return entry;
}

TEST(ManualPage, TvoPageDescribesEveryCommandAndOptionOfItsHelp) {
  const std::string text = Rendered(Page("tvo.1"));
  const std::string commands = Section(text, "COMMANDS");
  const std::string synopsis = Section(text, "SYNOPSIS");
  const std::string options = Section(text, "OPTIONS");
  for (const std::string& option : HelpNames(Program("tvo"), "Options")) {
    EXPECT_NE(options.find(option), std::string::npos) << "tvo.1 does not describe tvo " << option;
  }
  for (const std::string& command : HelpNames(Program("tvo"), "Subcommands")) {
    const std::string entry = CommandEntry(commands, command);
    EXPECT_NE(entry, "") << "tvo.1 has no entry for the command " << command << " in COMMANDS";
    EXPECT_NE(synopsis.find("tvo " + command), std::string::npos)
        << "tvo.1: no synopsis line for " << command;
    for (const std::string& option : HelpNames(Program("tvo") + " " + command, "Options")) {
      if (option == "-h" || option == "--help") continue;
      EXPECT_NE(entry.find(option), std::string::npos)
          << "tvo.1 does not describe the option " << option << " of tvo " << command << ":\n"
          << entry;
    }
  }
}

// The rules a user of other archivers must know: what a mask matches, what
// a key is taken of, how stored bytes are shown, and the short names --help
// lists beside the commands ("list, l").
TEST(ManualPage, TvoPageSaysTheMaskKeyAndEscapeRulesAndTheShortNames) {
  const std::string description = Section(Rendered(Page("tvo.1")), "DESCRIPTION");
  std::string flat;  // the words of the section on one line
  std::istringstream words(description);
  for (std::string w; words >> w;) flat += (flat.empty() ? "" : " ") + w;
  for (const char* phrase :
       {"matched against the whole stored name, in any case", "for exactly one character",
        "*.* means every name", "*IO.H selects STDIO.H and CONIO.H but not STDLIB.H",
        "up to and including the first byte 26", "one 26 appended where there is none",
        "is shown as \\xHH", "In every locale"}) {
    EXPECT_NE(flat.find(phrase), std::string::npos) << "tvo.1: " << phrase << "\n" << flat;
  }
  std::string help;
  ASSERT_EQ(Shell(Program("tvo") + " --help", &help), 0);
  int aliases = 0;
  for (const std::string& line : Lines(help)) {
    std::istringstream in(line);
    std::string name, alias;
    if (!(in >> name >> alias) || name.back() != ',') continue;
    name.pop_back();
    ++aliases;
    EXPECT_NE(flat.find(alias + " (" + name + ")"), std::string::npos)
        << "tvo.1 does not name the short name " << alias << " of " << name;
  }
  EXPECT_EQ(aliases, 6) << help;
}

TEST(ManualPage, TavoUpdateAndKlipadPagesDescribeEveryOptionOfTheirHelp) {
  for (const char* program : {"tavo-update", "klipad"}) {
    const std::string options = Section(Rendered(Page(std::string(program) + ".1")), "OPTIONS");
    for (const std::string& option : HelpNames(Program(program), "Options")) {
      EXPECT_NE(options.find(option), std::string::npos)
          << program << ".1 does not describe " << option;
    }
  }
}

TEST(ManualPage, KlipadPageNamesEveryKeyOfTheLists) {
  const std::string keys = Section(Rendered(Page("klipad.1")), "KEYS");
  for (const char* letter : {"Enter", "S", "X", "F", "T", "D", "C", "Esc"}) {
    EXPECT_NE(keys.find(std::string("\n       ") + letter), std::string::npos)
        << "klipad.1: key " << letter;
  }
}

}  // namespace
