// --help and --version of both programs, run without a terminal (a new
// session, standard input from /dev/null, output into a pipe), as a packager's
// script or a user's `tavo-update --version | head` runs them.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/packet_fixture.h"
#include "common/release_fixture.h"

namespace {

using tavo::installer::testing::Quote;
using tavo::installer::testing::Shell;

TEST(ProgramOptions, AnswerWithoutATerminalAndInstallNothing) {
  struct Case {
    const char* command;
    int exit_code;
    const char* output;  // a regular expression the whole output (stdout and stderr) must match
  };
  const Case cases[] = {
      {"tavo-update --version", 0, R"(tavo-update \d+\.\d+\.\d+\n)"},
      {"tavo-update --help", 0, R"(tavo-update: [^\n]*\nUsage: tavo-update \[OPTIONS\][\s\S]*--version[\s\S]*NEWFOR\.311[\s\S]*)"},
      {"tavo-update -h", 0, R"(tavo-update: [^\n]*\nUsage: tavo-update[\s\S]*)"},
      {"tavo-update --install", 1, R"(tavo-update: [^\n]*--install[\s\S]*Run 'tavo-update --help'[^\n]*\n)"},
      {"tavo-update NEWFOR.311", 1, R"(tavo-update: [^\n]*NEWFOR\.311[\s\S]*)"},
      {"tvo --version", 0, R"(tvo \d+\.\d+\.\d+\n)"},
      {"tvo --help", 0, R"(tvo: [^\n]*\nUsage: tvo[\s\S]*--version[\s\S]*)"},
  };
  for (const Case& c : cases) {
    tavo::archive::testing::TempDir dir;
    std::string out;
    const int code = Shell("cd " + Quote(dir.host()) + " && setsid -w " + std::string(TAVO_BIN_DIR) + "/" + c.command +
                               " </dev/null",
                           &out);
    EXPECT_EQ(code, c.exit_code) << c.command << "\n" << out;
    EXPECT_TRUE(std::regex_match(out, std::regex(c.output))) << c.command << " printed:\n" << out;
    EXPECT_TRUE(dir.Names().empty()) << c.command << " left files behind";
  }
}

}  // namespace
