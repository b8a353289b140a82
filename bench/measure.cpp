/*
 * Helpers for timing, load figures, running a program and copying a file, each usable alone; the
 * copy's buffer is the only state kept between calls.
 */
#include "measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace tavo::bench {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With four values this takes index 2, the third smallest.
  return v[v.size() / 2];
}

std::string LoadAverage(int figures) {
  std::ifstream in("/proc/loadavg");
  std::string all, one;
  // Stops at the first failed read, so an unreadable file gives an empty string.
  for (int i = 0; i < figures && in >> one; ++i) all += (i > 0 ? " " : "") + one;
  return all;
}

int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the spawn; the cast only meets the
  // char* signature.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t CopyByReadWrite(const std::string& from, const std::string& to, bool flush,
                            std::size_t piece) {
  // Kept between calls, so only the first copy pays for the allocation; concurrent calls would
  // share it.
  static std::vector<char> buffer(65536);
  piece = std::min(piece, buffer.size());
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(in, buffer.data(), piece)) > 0) {
    // A short write counts as a failure too.
    if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
      std::perror(to.c_str());
      std::exit(1);
    }
    total += static_cast<std::size_t>(n);
  }
  // Must come before the close, while the descriptor is still valid.
  if (flush) ::fsync(out);
  ::close(in);
  ::close(out);
  return total;
}

}  // namespace tavo::bench
