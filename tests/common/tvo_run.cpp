/*
 * Runs tvo in a forked child whose standard streams are files in the run's directory, then
 * collects exit code and output once the child has ended. Those files have fixed names, so runs in
 * one directory must not overlap.
 */
#include "common/tvo_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "common/packet_fixture.h"

namespace tavo::archive::testing {

namespace {
// Takes ownership of the descriptor and closes it. If the open failed, read fails on -1 and the
// text is empty.
std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}
}  // namespace

Ran Tvo(const std::string& dir, std::vector<std::string> args, const How& how) {
  const std::string out_name = dir + "/.out", err_name = dir + "/.err", in_name = dir + "/.in";
  WriteFileBytes(in_name, how.input);
  pid_t child = fork();
  if (child == 0) {
    // The names opened below begin with `dir`, so a relative `dir` would no longer resolve after
    // this.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(in_name.c_str(), O_RDONLY);
    int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("LC_ALL", how.locale.c_str(), 1);
    if (how.address_space != 0) {
      const rlimit limit{how.address_space, how.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    // Root goes last, since descriptors already open stay usable; the group goes before the user,
    // who could not change it afterwards.
    if (how.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(kCannotDropRoot);
    }
    ExecTvo(std::move(args));
  }
  Ran run;
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_code = ExitCodeOf(status);
  run.out = Slurp(open(out_name.c_str(), O_RDONLY));
  run.err = Slurp(open(err_name.c_str(), O_RDONLY));
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  unlink(in_name.c_str());
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text ended by a newline counts: "a\nb" gives just "a".
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

}  // namespace tavo::archive::testing
