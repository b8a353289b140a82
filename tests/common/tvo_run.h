// Running the built tvo as a user runs it: in a directory, with standard
// input given, its output and exit code read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::archive::testing {

struct Ran {
  int exit_code = -1;
  std::string out, err;
};

struct How {
  std::string input;               // standard input
  bool unprivileged = false;       // run as "nobody" when started as root
  std::string locale = "C.UTF-8";  // LC_ALL of the run
  std::uint64_t address_space =
      0;  // bytes of address space the run may take (ulimit -v); 0: no limit
};

// The exit code of a run that could not give up root.
inline constexpr int kCannotDropRoot = 126;

// Runs tvo with `args` in `dir`; stdout and stderr go to files so that
// neither pipe can fill up.
Ran Tvo(const std::string& dir, std::vector<std::string> args, const How& how = {});

// The lines of a text, each without its "\n".
std::vector<std::string> Lines(const std::string& text);

}  // namespace tavo::archive::testing
