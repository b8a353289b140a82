// The viewer's line file on a big text file, beside `wc -l` on the same file.
//
//   bench_viewer FILE [MEGABYTES [crlf|lf]]
//
// Makes FILE (text with CR LF or LF line ends, MEGABYTES, default 60, CR LF)
// when it does not exist, then prints: the time to open it (the scan that
// counts its lines and builds the index) and the time of `wc -l` (best of
// several warm runs each), their ratio; the blocks read by a jump to the last
// line; the index size; the peak resident size of this process before and
// after.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "viewer/line_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void MakeFile(const std::string& path, long megabytes, const std::string& line_end) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(1);
  const std::string words[] = {"procedure",   "begin", "end;", "var",    "integer",
                               "WriteLn",     "(x)",   "if",   "then",   "else",
                               "{ comment }", ":=",    "0",    "Result", "string[80]"};
  const long target = megabytes * 1000 * 1000;
  long written = 0;
  std::string line;
  while (written < target) {
    line.clear();
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      line += words[rng() % 15];
      line += ' ';
    }
    line += line_end;
    out << line;
    written += static_cast<long>(line.size());
  }
}

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double RunWc(const std::string& path) {
  const auto start = Clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string arg0 = "wc", arg1 = "-l", arg2 = path;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) {
    std::perror("wc");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_viewer FILE [MEGABYTES]\n");
    return 1;
  }
  const std::string path = argv[1];
  const long megabytes = argc > 2 ? std::atol(argv[2]) : 60;
  const std::string line_end = argc > 3 && std::string(argv[3]) == "lf" ? "\n" : "\r\n";
  if (!std::filesystem::exists(path)) MakeFile(path, megabytes, line_end);
  const auto size = std::filesystem::file_size(path);
  const long rss_before = PeakRssKb();

  constexpr int kRuns = 7;
  std::vector<double> open_times, wc_times;
  std::int32_t lines = 0;
  int index_entries = 0;
  std::uint64_t jump_reads = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    auto lf = tavo::viewer::LineFile::Open(path, 8192);
    open_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!lf || (lf->Status() != 0 && lf->Status() != tavo::viewer::kLineEof)) {
      std::fprintf(stderr, "bench_viewer: cannot open %s\n", path.c_str());
      return 1;
    }
    lines = lf->LineCount();
    index_entries = lf->IndexEntries();
    const auto reads = lf->Blocks().block_reads;
    lf->FetchLine(lf->LineCount());
    jump_reads = lf->Blocks().block_reads - reads;
    wc_times.push_back(RunWc(path));
  }
  const double open_best = *std::min_element(open_times.begin(), open_times.end());
  const double wc_best = *std::min_element(wc_times.begin(), wc_times.end());
  const long rss_after = PeakRssKb();

  std::printf("file                 %s (%.1f MB, %d lines, %s)\n", path.c_str(),
              static_cast<double>(size) / 1e6, lines, line_end == "\n" ? "LF" : "CR LF");
  std::printf("open (scan + index)  %.1f ms   best of %d\n", open_best * 1e3, kRuns);
  std::printf("wc -l                %.1f ms   best of %d\n", wc_best * 1e3, kRuns);
  std::printf("ratio open / wc -l   %.2f   (goal: at most 2.00) %s\n", open_best / wc_best,
              open_best <= 2 * wc_best ? "ok" : "MISSED");
  std::printf("jump to last line    %llu block read(s)   (goal: at most 1) %s\n",
              static_cast<unsigned long long>(jump_reads), jump_reads <= 1 ? "ok" : "MISSED");
  std::printf("index                %d entries, %zu bytes; buffer 8192 bytes\n", index_entries,
              static_cast<std::size_t>(index_entries) * sizeof(tavo::viewer::LineIndexEntry));
  std::printf("peak resident size   %ld KB before opening, %ld KB after (growth %ld KB)\n",
              rss_before, rss_after, rss_after - rss_before);
  return 0;
}
