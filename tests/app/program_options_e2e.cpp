// --help and --version of both programs, run without a terminal (a new
// session, standard input from /dev/null, output into a pipe), as a packager's
// script or a user's `tavo-update --version | head` runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/packet_fixture.h"
#include "common/release_fixture.h"

namespace {

using tavo::installer::testing::Quote;
using tavo::installer::testing::Shell;

// The version line a program prints: NAME, a space and three numbers.
bool IsVersionLine(const std::string& out, const std::string& name) {
  const std::string prefix = name + " ";
  if (out.compare(0, prefix.size(), prefix) != 0 || out.empty() || out.back() != '\n') return false;
  int numbers = 0;
  bool in_number = false;
  for (std::size_t i = prefix.size(); i + 1 < out.size(); ++i) {
    const char c = out[i];
    if (c >= '0' && c <= '9') {
      if (!in_number) ++numbers;
      in_number = true;
    } else if (c == '.' && in_number) {
      in_number = false;
    } else {
      return false;
    }
  }
  return numbers == 3 && in_number;
}

TEST(ProgramOptions, AnswerWithoutATerminalAndInstallNothing) {
  struct Case {
    const char* command;
    int exit_code;
    const char* version_of;  // the output is this program's version line
    std::vector<std::string>
        contains;  // else: texts the output (stdout and stderr) holds, in this order
  };
  const Case cases[] = {
      {"tavo-update --version", 0, "tavo-update", {}},
      {"tavo-update --help",
       0,
       nullptr,
       {"tavo-update: ", "Usage: tavo-update [OPTIONS]", "--version", "NEWFOR.311"}},
      {"tavo-update -h", 0, nullptr, {"tavo-update: ", "Usage: tavo-update"}},
      {"tavo-update --install",
       1,
       nullptr,
       {"tavo-update: ", "--install", "Run 'tavo-update --help'"}},
      {"tavo-update NEWFOR.311", 1, nullptr, {"tavo-update: ", "NEWFOR.311"}},
      {"tvo --version", 0, "tvo", {}},
      {"tvo --help", 0, nullptr, {"tvo: ", "Usage: tvo", "--version"}},
  };
  for (const Case& c : cases) {
    tavo::archive::testing::TempFolder dir;
    std::string out;
    const int code = Shell("cd " + Quote(dir.host()) + " && setsid -w " +
                               std::string(TAVO_BIN_DIR) + "/" + c.command + " </dev/null",
                           &out);
    EXPECT_EQ(code, c.exit_code) << c.command << "\n" << out;
    if (c.version_of != nullptr) {
      EXPECT_TRUE(IsVersionLine(out, c.version_of)) << c.command << " printed:\n" << out;
    } else {
      EXPECT_EQ(out.compare(0, c.contains[0].size(), c.contains[0]), 0)
          << c.command << " printed:\n"
          << out;
      std::size_t at = 0;
      for (const std::string& text : c.contains) {
        at = out.find(text, at);
        EXPECT_NE(at, std::string::npos) << c.command << " does not say " << text << ":\n" << out;
        if (at == std::string::npos) break;
      }
    }
    EXPECT_TRUE(dir.Names().empty()) << c.command << " left files behind";
  }
}

}  // namespace
