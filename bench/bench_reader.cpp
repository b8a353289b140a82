// The collection reader's work on a generated collection of 60 packets of
// 2 MB (6,000 snippets), each beside its peer measured in the same run:
//
//   text search    finding a text in every snippet's text (all of them
//                  unpacked), against `tvo test` of the same packets in one
//                  process, which unpacks every item too. Also on one
//                  processor only. Goal: at most 1.5 times `tvo test`.
//   header search  finding a text in every header, against `tvo list` of
//                  each packet. Goal: at most 2 times.
//   klipad         the reader itself on the headless screen: from its start
//                  to the packet list (every packet's title and count) against
//                  `tvo list` of each packet, and on to the first packet's
//                  snippet list against that and `tvo list` of the packet;
//                  also the step between the two against `tvo list` of the
//                  packet. Goal: each at most 2 times.
//
// Usage: bench_reader APP_DIR [WORK_DIR] [ROUNDS]
//   APP_DIR holds the built tvo; WORK_DIR (default: the system's temporary
//   directory) gets the collection, removed at the end; ROUNDS (default 5).
// Every figure is the median of the rounds, with the packets in the page
// cache for both sides (they were just written). Exit status 0 when every
// goal is met (the one-processor figures are shown only) and the searches
// found what they should.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collection.h"
#include "common/host_files.h"
#include "measure.h"
#include "platform/console.h"
#include "platform/processors.h"
#include "reader/collection_search.h"
#include "reader/reader_program.h"
#include "ui/screen.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tavo::bench::LoadAverage;
using tavo::bench::Median;
using tavo::bench::Seconds;
using tavo::bench::Spawn;

// Processor time used so far by this process (all its threads) and by its
// children that have ended.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// Median wall and processor times of our side and of the peer, their rounds
// taken in turn so that both see the same load.
struct Figures {
  double ours = 0, theirs = 0, ours_cpu = 0, theirs_cpu = 0;
};
Figures Pair(int rounds, const std::function<void()>& ours, const std::function<void()>& theirs) {
  std::vector<double> w[2], c[2];
  for (int r = 0; r < rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      const int who = side == 0 ? RUSAGE_SELF : RUSAGE_CHILDREN;
      const double c0 = CpuSeconds(who);
      const auto t0 = Clock::now();
      (side == 0 ? ours : theirs)();
      w[side].push_back(Seconds(Clock::now() - t0));
      c[side].push_back(CpuSeconds(who) - c0);
    }
  }
  return {Median(w[0]), Median(w[1]), Median(c[0]), Median(c[1])};
}

bool Report(const char* what, const Figures& f, const char* peer, double goal, bool cpu = false) {
  const double ratio = f.ours / f.theirs;
  std::printf("reader: %-36s %8.4f s  %-30s %8.4f s  ratio %.3f (goal <= %.1f)%s\n", what, f.ours,
              peer, f.theirs, ratio, goal, ratio <= goal ? "" : "  MISSED");
  if (cpu) {
    std::printf("reader: %-36s %8.4f s  %-30s %8.4f s  (processor time)\n", "", f.ours_cpu, "",
                f.theirs_cpu);
  }
  return ratio <= goal;
}

// The reader (klipad) on the headless screen, on the collection in `dir`,
// from its start until it waits for a key beyond `keys`: with none, the
// packet list is on the screen; after Enter, the first packet's snippets.
// Gives the screen's rows as text.
std::string ReaderScreen(const std::string& dir, const std::string& settings,
                         const std::vector<std::uint8_t>& keys) {
  auto backend = std::make_unique<tavo::platform::HeadlessBackend>();
  backend->PushPause(1);  // the start-up empties the keyboard buffer
  for (std::uint8_t k : keys) {
    backend->PushKeys({tavo::ui::KeyWordFor(k)});
    backend->PushPause(1);
  }
  tavo::platform::Console console(std::move(backend));
  std::string last_words;
  try {
    tavo::reader::RunReader(console, {"klipad", dir}, &last_words, {settings});
    std::fprintf(stderr, "bench_reader: the reader ended before its screen: %s\n",
                 last_words.c_str());
    std::exit(1);
  } catch (const tavo::platform::HeadlessOutOfKeys&) {
  }
  std::string text;
  for (const tavo::platform::Cell& cell : console.Cells()) text += static_cast<char>(cell.ch);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_reader APP_DIR [WORK_DIR] [ROUNDS]\n");
    return 1;
  }
  const std::string app = argv[1];
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const tavo::testing::TempFolder folder("bench_reader_", base);
  const fs::path root = folder.path();
  const std::string tvo = app + "/tvo";

  std::printf("reader: generating %d packets of %zu bytes...\n", tavo::bench::kPackets,
              tavo::bench::kPacketBytes);
  const std::vector<std::string> names = tavo::bench::MakeCollection(
      tvo, root / "SRC", root / "TAVO",
      "--subject 'Window shadows' --from 'Ann Author' --keywords 'CRT, WINDOW' --title "
      "'CRT snippets'");
  std::vector<std::string> packets;
  for (const std::string& n : names) packets.push_back((root / "TAVO" / n).string());
  std::printf("reader: %zu packets, %d processors, load average %s, %d rounds\n", packets.size(),
              static_cast<int>(tavo::platform::ProcessorCount()), LoadAverage(2).c_str(), rounds);
  bool ok = true;

  // --- text search
  // "{ snippet 50 }" heads item 50 of each packet: 60 hits.
  std::vector<std::string> test_args = {tvo, "test"};
  test_args.insert(test_args.end(), packets.begin(), packets.end());
  std::size_t hits = 0;
  int test_status = 0;
  auto text_search = [&] {
    hits = tavo::reader::SearchTexts(packets, "SNIPPET 50 }", [](std::size_t, std::size_t) {
             return true;
           }).size();
  };
  auto tvo_test = [&] { test_status = Spawn(test_args); };
  ok = Report("text search (all texts unpacked)", Pair(rounds, text_search, tvo_test),
              "tvo test of the packets", 1.5, true) &&
       ok;
  if (hits != packets.size() || test_status != 0) {
    std::fprintf(stderr, "bench_reader: the text search found %zu (not %zu), tvo test gave %d\n",
                 hits, packets.size(), test_status);
    ok = false;
  }
  {
    // On one processor, no threads beside this one: the unpacking and the
    // search alone against tvo's unpacking. Shown, not held to the goal: on
    // one shared processor the wall times follow the machine's load, and the
    // processor times tell.
    cpu_set_t saved, one;
    sched_getaffinity(0, sizeof saved, &saved);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
    Report("text search, one processor", Pair(rounds, text_search, tvo_test),
           "tvo test, one processor", 1.5, true);
    sched_setaffinity(0, sizeof saved, &saved);
  }

  // --- tvo list of every packet is the peer of the packet list and the
  // header search; of one packet, of the snippet list.
  auto list_all = [&] {
    for (const std::string& p : packets) Spawn({tvo, "list", p});
  };
  auto list_one = [&] { Spawn({tvo, "list", packets[0]}); };

  // --- header search
  std::size_t header_hits = 0;
  auto header_search = [&] {
    header_hits = tavo::reader::SearchHeaders(packets, "ann author").size();
  };
  ok = Report("header search", Pair(rounds, header_search, list_all), "tvo list of each packet",
              2) &&
       ok;
  if (header_hits != packets.size() * tavo::bench::kItemsPerPacket) {
    std::fprintf(stderr, "bench_reader: the header search found %zu\n", header_hits);
    ok = false;
  }

  // --- klipad's first screens: the packet list (every packet's title and
  // count), then Enter: the first packet's snippets in the settings' order.
  const std::string dir = (root / "TAVO").string(), settings = (root / "KLIPAD.INI").string();
  std::string screen;
  auto packet_list = [&] { screen = ReaderScreen(dir, settings, {}); };
  auto snippet_list = [&] { screen = ReaderScreen(dir, settings, {tavo::ui::kKeyEnter}); };
  const Figures to_packets = Pair(rounds, packet_list, list_all);
  ok = Report("klipad: start to the packet list", to_packets, "tvo list of each packet", 2) && ok;
  if (screen.find(" Packets : 60 ") == std::string::npos ||
      screen.find("CRT snippets") == std::string::npos) {
    std::fprintf(stderr, "bench_reader: no packet list of 60 packets on the screen\n");
    ok = false;
  }
  const Figures to_snippets = Pair(rounds, snippet_list, [&] {
    list_all();
    list_one();
  });
  ok = Report("klipad: start to a snippet list", to_snippets, "tvo list of each, then of P00", 2) &&
       ok;
  if (screen.find(" P00.TVO : 100 snippets : SORT=NUMBER ") == std::string::npos) {
    std::fprintf(stderr, "bench_reader: no snippet list of P00.TVO on the screen\n");
    ok = false;
  }
  // The step from the packet list to the snippet list alone.
  std::vector<double> one;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    list_one();
    one.push_back(Seconds(Clock::now() - t0));
  }
  ok = Report("klipad: packet list to snippet list",
              {.ours = to_snippets.ours - to_packets.ours, .theirs = Median(one)},
              "tvo list of P00", 2) &&
       ok;

  std::printf("reader: load average after %s\n", LoadAverage(2).c_str());
  return ok ? 0 : 1;
}
