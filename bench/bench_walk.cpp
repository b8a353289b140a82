// The whole-drive directory walk against `find DIR -xdev -type d` on the same
// generated tree, in the same run.
//
//   bench_walk [--dirs N] [--rounds R] [--keep DIR]
//
// Makes a tree of N directories (100,000 by default) in a temporary directory,
// times R rounds of each (find's output goes to /dev/null), prints the median
// times and their ratio, and removes the tree again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/host_files.h"
#include "env/dir_tree.h"
#include "measure.h"

extern char** environ;

namespace {

using tavo::bench::Median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A tree of about `total` directories: 10 at the top, 100 under each of those,
// the rest spread evenly beneath them, with names of mixed case.
long MakeTree(const std::string& root, long total) {
  long made = 0;
  const int top = 10, mid = 100;
  long leaves_each = std::max<long>(0, (total - top - top * mid + top * mid - 1) / (top * mid));
  char path[4096];
  for (int a = 0; a < top; ++a) {
    std::snprintf(path, sizeof path, "%s/Group%02d", root.c_str(), a);
    if (mkdir(path, 0755) == 0) ++made;
    for (int b = 0; b < mid; ++b) {
      std::snprintf(path, sizeof path, "%s/Group%02d/set%03d", root.c_str(), a, b);
      if (mkdir(path, 0755) == 0) ++made;
      for (long c = 0; c < leaves_each; ++c) {
        std::snprintf(path, sizeof path, "%s/Group%02d/set%03d/d%03ld", root.c_str(), a, b, c);
        if (mkdir(path, 0755) == 0) ++made;
      }
    }
  }
  return made;
}

double RunFind(const std::string& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string d = dir;
  char arg0[] = "find", xdev[] = "-xdev", type[] = "-type", dtype[] = "d";
  char* argv[] = {arg0, d.data(), xdev, type, dtype, nullptr};
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
    std::perror("find");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double RunWalk(std::uint32_t& count) {
  auto start = Clock::now();
  tavo::env::DirTree tree;
  tree.Start();
  count = tree.List().Count;
  auto end = Clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long dirs = 100000;
  int rounds = 5;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dirs" && i + 1 < argc) {
      dirs = std::atol(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_walk [--dirs N] [--rounds R] [--keep DIR]\n");
      return 2;
    }
  }

  std::optional<tavo::testing::TempFolder> folder;  // the tree, when not kept
  std::string root;
  if (keep.empty()) {
    folder.emplace("tavo-walk-");
    root = folder->host();
  } else {
    fs::create_directories(keep);
    root = fs::canonical(keep).string();
  }
  auto gen_start = Clock::now();
  long made = MakeTree(root, dirs);
  double gen_ms = std::chrono::duration<double, std::milli>(Clock::now() - gen_start).count();
  setenv("TAVO_DRIVE_C", root.c_str(), 1);
  if (chdir(root.c_str()) != 0) return 1;

  // One round of each first, to fill the caches alike.
  std::uint32_t count = 0;
  RunFind(root);
  RunWalk(count);
  std::vector<double> find_ms, walk_ms;
  for (int r = 0; r < rounds; ++r) {
    find_ms.push_back(RunFind(root));
    walk_ms.push_back(RunWalk(count));
  }
  double f = Median(find_ms), w = Median(walk_ms);
  std::printf("tree: %ld directories made in %.0f ms under %s\n", made + 1, gen_ms, root.c_str());
  std::printf("walk: %u directories listed\n", count);
  std::printf("find -xdev -type d: median %8.1f ms over %d rounds\n", f, rounds);
  std::printf("drive walk (DirTree): median %8.1f ms over %d rounds\n", w, rounds);
  std::printf("ratio walk/find: %.2f (goal: at most 1.20) %s\n", w / f,
              w / f <= 1.2 ? "met" : "NOT met");

  if (chdir("/") != 0) return 1;
  return 0;
}
