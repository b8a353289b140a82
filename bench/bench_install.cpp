// Installing a release of 1,000 items into a collection of 60 packets of
// 2 MB, against copying every touched packet once into a new file flushed to
// the disk (what any crash-safe rewrite of those packets costs), round by
// round in one run. Then the same release installed item by item (one
// rewrite per added item), whose packets must be byte for byte the same, and
// the copies such rewrites make (each packet copied once per item).
//
// The install as a user sees it is timed too: the bundled installer in a
// real terminal (a tmux pane of its own, 80x25), from the Enter at the path
// prompt until the pane shows the release notes, rounds taken in turn with
// the headless install and the copy.
//
// Usage: bench_install APP_DIR [WORK_DIR] [ROUNDS]
//   APP_DIR holds the built tvo and tavo-update; WORK_DIR (default: the
//   system's temporary directory) is where drive C: is laid out; ROUNDS
//   (default 5) installs and copies; a fourth argument --install-only
//   leaves out everything after the rounds (for profiling). Exit status 0 when the packets agree
//   and the median installs, headless and in the terminal, are within 2 times the median copy.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "collection.h"
#include "common/host_files.h"
#include "installer/installer_program.h"
#include "measure.h"
#include "platform/console.h"
#include "platform/host_drive.h"
#include "ui/screen.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tavo::bench::CopyByReadWrite;
using tavo::bench::kPacketBytes;
using tavo::bench::kPackets;
using tavo::bench::LoadAverage;
using tavo::bench::Median;
using tavo::bench::Quote;
using tavo::bench::Run;
using tavo::bench::Seconds;
using tavo::bench::SnippetText;
using tavo::testing::ReadFileBytes;
using tavo::testing::WriteFileBytes;

constexpr int kReleaseItems = 1000;

// Reads a file and writes its bytes to a new one that takes its name, as a
// rewrite copies them.
std::size_t CopyFile(const std::string& from, const std::string& to, bool flush,
                     std::size_t piece) {
  const std::size_t total = CopyByReadWrite(from, to, flush, piece);
  std::rename(to.c_str(), from.c_str());
  return total;
}

// The output of a shell command ("" when it cannot run).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Runs `command` in `dir` in a tmux server of its own and times the install
// from the Enter at the path prompt until the pane shows the release notes
// (the pane is read every 2 ms). -1 when either screen did not come.
double TerminalInstall(const fs::path& dir, const std::string& command, int round) {
  const std::string tmux = "tmux -L tavo-bench-install-" + std::to_string(::getpid()) + "-" +
                           std::to_string(round) + " ";
  Run(tmux + "-f /dev/null new-session -d -x 80 -y 25 " +
      Quote("cd " + Quote(dir.string()) + " && LANG=C.UTF-8 " + command + "; exec sleep 600"));
  auto wait_for = [&](const std::string& text, int poll_ms) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      if (Output(tmux + "capture-pane -p").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    return false;
  };
  double seconds = -1;
  if (wait_for("TAVO Files Path :", 20)) {
    const auto t0 = Clock::now();
    Run(tmux + "send-keys Enter");
    if (wait_for("NEW FOR THIS RELEASE", 2)) seconds = Seconds(Clock::now() - t0);
  }
  if (seconds < 0) {
    std::fprintf(stderr, "bench_install: the terminal shows:\n%s\n",
                 Output(tmux + "capture-pane -p").c_str());
  } else {
    Run(tmux + "send-keys Escape");
    // The program ends (and a profiler before it writes its figures).
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until &&
           Output(tmux + "display -p '#{pane_current_command}'").rfind("sleep", 0) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_install APP_DIR [WORK_DIR] [ROUNDS]\n");
    return 1;
  }
  const std::string app = argv[1];
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const bool install_only = argc > 4 && std::string(argv[4]) == "--install-only";
  const tavo::testing::TempFolder folder("bench_install_", base);
  const fs::path root = folder.path();
  const fs::path src = root / "SRC", pkt = root / "TAVO", work = root / "WORK";
  for (const auto& d : {src, pkt, work}) fs::create_directories(d);
  std::mt19937 random(1995);

  // One packet of 2 MB, copied 60 times under the collection's names.
  std::printf("install: generating %d packets of %zu bytes and a release of %d items...\n",
              kPackets, kPacketBytes, kReleaseItems);
  const std::vector<std::string> names = tavo::bench::MakeCollection(app + "/tvo", src, pkt);
  // The release: items spread over the packets in turn.
  std::vector<std::string> target_of_item;
  for (int p = 0; p < kPackets; ++p) {
    std::string files;
    for (int i = p; i < kReleaseItems; i += kPackets) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.PAS", 2000 + i);
      WriteFileBytes(src / name, SnippetText(400 + random() % 3000, 10000 + i));
      files += " " + Quote((src / name).string());
    }
    Run(app + "/tvo add " + Quote((src / "RELEASE.TVO").string()) + files + " --packet-name " +
        names[p] + " --title " + Quote("TAVO FILES AFTER : 11/27/94"));
    Run("rm -f " + files);
  }
  // The archive keeps stored-name order: item i goes to packet i mod 60.
  for (int i = 0; i < kReleaseItems; ++i) target_of_item.push_back(names[i % kPackets]);
  Run(app + "/tvo bundle " + Quote(app + "/tavo-update") + " " +
      Quote((src / "RELEASE.TVO").string()) + " -o " + Quote((work / "tavo-update").string()) +
      " --force");
  std::map<std::string, std::uintmax_t> size_before;
  for (const auto& n : names) size_before[n] = fs::file_size(pkt / n);
  const fs::path original = src / "ORIGINAL";
  fs::create_directories(original);
  for (const auto& n : names) fs::copy_file(pkt / n, original / n);
  auto restore = [&] {
    for (const auto& n : names)
      fs::copy_file(original / n, pkt / n, fs::copy_options::overwrite_existing);
  };
  auto packets = [&] {
    std::map<std::string, std::string> bytes;
    for (const auto& n : names) bytes[n] = ReadFileBytes(pkt / n);
    return bytes;
  };

  // The install, on the headless screen with Enter at the path prompt.
  setenv(tavo::platform::kDriveCSetting, root.c_str(), 1);
  setenv("TAVO", "C:\\TAVO", 1);
  fs::current_path(work);
  auto install = [&](const tavo::installer::InstallerOptions& options) {
    auto backend = std::make_unique<tavo::platform::HeadlessBackend>();
    backend->PushPause(1);  // the start-up empties the keyboard buffer
    backend->PushKeys({tavo::ui::KeyWordFor(tavo::ui::kKeyEnter)});
    tavo::platform::Console console(std::move(backend));
    const auto t0 = Clock::now();
    const int code = tavo::installer::RunInstaller(
        console, {"tavo-update", (work / "tavo-update").string()}, nullptr, options);
    const double seconds = Seconds(Clock::now() - t0);
    if (code != 0) {
      std::fprintf(stderr, "bench_install: the install ended with %d\n", code);
      std::exit(1);
    }
    return seconds;
  };

  // The peer: every touched packet copied once into a new file, flushed to
  // the disk and renamed over the packet, as a crash-safe rewrite must.
  auto copy_once = [&] {
    const auto c0 = Clock::now();
    for (const auto& n : names)
      CopyFile((pkt / n).string(), (pkt / "COPY.TMP").string(), true, 65536);
    return Seconds(Clock::now() - c0);
  };
  // In the terminal: the bundled installer as the user starts it, in a
  // folder with release notes (the headless runs have none, so they end
  // after the install).
  const fs::path notes_dir = root / "NOTES";
  fs::create_directories(notes_dir);
  WriteFileBytes(notes_dir / "NEWFOR.311", "NEW FOR THIS RELEASE\r\n");
  // (A script of its own spares quoting the settings inside tmux's command;
  // TAVO_BENCH_WRAP, when set, goes before the installer: a profiler.)
  const char* wrap = std::getenv("TAVO_BENCH_WRAP");
  WriteFileBytes(notes_dir / "run.sh", std::string(tavo::platform::kDriveCSetting) + "=" +
                                           Quote(root.string()) + " TAVO='C:\\TAVO' exec " +
                                           (wrap != nullptr ? std::string(wrap) + " " : "") +
                                           Quote((work / "tavo-update").string()) + "\n");
  const std::string terminal_command = "sh run.sh";
  const bool have_tmux = std::system("command -v tmux >/dev/null 2>&1") == 0;
  std::vector<double> installs, copies, terminal;
  std::map<std::string, std::string> batched;
  for (int round = 0; round < rounds; ++round) {
    restore();
    installs.push_back(install({}));
    if (round == 0) batched = packets();
    copies.push_back(copy_once());
    if (have_tmux) {
      restore();
      terminal.push_back(TerminalInstall(notes_dir, terminal_command, round));
      if (packets() != batched) {
        std::fprintf(stderr, "bench_install: the install in the terminal left other packets\n");
        std::exit(1);
      }
    }
    std::printf(
        "install: round %d: install %6.3f s, in the terminal %6.3f s, one flushed copy of the %d "
        "packets %6.3f s, ratios %.2f and %.2f  (load %s)\n",
        round + 1, installs.back(), have_tmux ? terminal.back() : 0.0, kPackets, copies.back(),
        installs.back() / copies.back(), have_tmux ? terminal.back() / copies.back() : 0.0,
        LoadAverage(1).c_str());
  }
  const double terminal_s = have_tmux ? Median(terminal) : 0;
  std::uintmax_t grown = 0;
  for (const auto& n : names) grown += batched[n].size() - size_before[n];
  const double install_s = Median(installs), copy_s = Median(copies);
  if (install_only) {
    fs::current_path(base);
    return 0;
  }

  // The same release installed item by item (one rewrite per added item):
  // the packets must come out byte for byte the same.
  restore();
  const double item_by_item = install({.item_by_item = true});
  const bool same = packets() == batched;

  // Today's copy figures: the packets read and written once per item, as
  // item-by-item rewrites copy them; once into the page cache, once with a
  // flush per copied file.
  double per_item[2] = {0, 0};
  std::size_t copied = 0;
  for (int flush = 0; flush < 2; ++flush) {
    const auto c0 = Clock::now();
    copied = 0;
    for (const auto& target : target_of_item)
      copied += CopyFile((pkt / target).string(), (pkt / "COPY.TMP").string(), flush != 0, 65536);
    per_item[flush] = Seconds(Clock::now() - c0);
  }
  std::printf(
      "install: %d items into %d packets of %zu bytes (grew by %ju bytes); medians of %d rounds\n",
      kReleaseItems, kPackets, kPacketBytes, grown, rounds);
  std::printf("install: tavo-update install                     %8.3f s\n", install_s);
  std::printf("install: one flushed copy of the touched packets %8.3f s  ratio %.2f (goal <= 2)\n",
              copy_s, install_s / copy_s);
  if (have_tmux) {
    std::printf(
        "install: in a terminal (tmux), Enter to the notes  %8.3f s  ratio %.2f to the copy (goal "
        "<= 2)\n",
        terminal_s, terminal_s / copy_s);
  } else {
    std::printf("install: in a terminal: no tmux, not measured\n");
  }
  std::printf("install: item by item (one rewrite per item)     %8.3f s  ratio %.2f; packets %s\n",
              item_by_item, item_by_item / copy_s, same ? "byte for byte the same" : "DIFFER");
  std::printf("install: read+write per item, %zu bytes %8.3f s  install/that %.2f\n", copied,
              per_item[0], install_s / per_item[0]);
  std::printf("install: the same, each file fsync'd             %8.3f s  install/that %.2f\n",
              per_item[1], install_s / per_item[1]);
  fs::current_path(base);
  return same && install_s <= 2 * copy_s && terminal_s <= 2 * copy_s ? 0 : 1;
}
