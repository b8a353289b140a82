// The codec's figures beside its peers, measured in the same run, rounds
// taken in turn (ours, then the peer), medians shown:
//
//   unpack      `tvo test` (every item unpacked, its CRC-16 checked) against
//               `lhasa t` of an LHA archive holding the same "-lh1-" streams
//               (it checks the CRC-16 too): 10 MB of text in one item, the
//               same text in 545 items, 10 MB of files from /usr/lib in one
//               item each. Goal: at least 2.5 times as fast.
//   pack        packing the 10 MB of text from its file (bench_lzhuf encode)
//               against `gzip -6`. Goals: at most 1.6 times gzip's time on
//               one core, faster than gzip on two.
//   add         `tvo add` of the 545 files on all cores against the same on
//               one core. Goal: a speed-up of at least 0.7 times the cores
//               (as many as there are items at most).
//   tiny items  `tvo test` of 100,000 items of a few dozen bytes (in four
//               packets). Goal: at most 3 us an item.
//
// Each line is measured on one core (taskset to one processor the benchmark
// may use, the last one unless TAVO_BENCH_CPU names another) and on all the
// processors it may use.
//
// Usage: bench_codec APP_DIR BENCH_DIR [WORK_DIR] [ROUNDS]
//   APP_DIR holds the built tvo, BENCH_DIR bench_lzhuf; WORK_DIR (default:
//   the system's temporary directory) gets the files, removed at the end;
//   ROUNDS (default 7). The exit status is 0 unless something failed to run
//   (goals not met are shown in the table, not in the status).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/packet_archive.h"
#include "common/host_files.h"
#include "measure.h"
#include "platform/host_drive.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tavo::bench::LoadAverage;
using tavo::bench::Median;
using tavo::bench::Seconds;
using tavo::bench::Spawn;
using tavo::testing::ReadFileBytes;
using tavo::testing::WriteFileBytes;

constexpr std::size_t kTextBytes = 10 * 1024 * 1024;
constexpr int kTextItems = 545;
constexpr int kTinyItems = 100000;
constexpr int kTinyPackets = 4;  // a packet counts at most 65,535 items

// The processors this process may use.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  if (cpus.empty()) cpus.push_back(0);
  return cpus;
}

void Must(int status, const std::string& what) {
  if (status != 0) {
    std::fprintf(stderr, "bench_codec: %s failed (%d)\n", what.c_str(), status);
    std::exit(1);
  }
}

// 10 MB of C headers (those under /usr/include, in path order, repeated
// while there are fewer), as the lzhuf section has always packed.
std::string HeaderText() {
  std::vector<fs::path> headers;
  std::error_code ec;
  for (fs::recursive_directory_iterator it("/usr/include", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".h") headers.push_back(it->path());
  }
  std::sort(headers.begin(), headers.end());
  std::string text;
  for (const fs::path& h : headers) {
    text += ReadFileBytes(h);
    if (text.size() >= kTextBytes) break;
  }
  if (text.empty()) text = "procedure Demo; begin WriteLn(1); end;\r\n";
  while (text.size() < kTextBytes) text += text;
  text.resize(kTextBytes);
  return text;
}

// Regular files of 18 KB to 1 MB from /usr/lib, in path order, up to 10 MB
// in all, copied under short names into `dir`; their paths.
std::vector<std::string> LibraryFiles(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::uintmax_t>> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator
           it("/usr/lib", fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::uintmax_t size = it->file_size(ec);
    if (!ec && size > 18 * 1024 && size < 1024 * 1024) found.emplace_back(it->path(), size);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> files;
  std::uintmax_t total = 0;
  for (const auto& [path, size] : found) {
    if (total + size > kTextBytes) break;
    char name[16];
    std::snprintf(name, sizeof name, "L%03zu.BIN", files.size() + 1);
    WriteFileBytes(dir / name, ReadFileBytes(path));
    files.push_back((dir / name).string());
    total += size;
  }
  return files;
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One line of the table: a command of ours and, unless empty, its peer,
// each to be run on one core and on all.
struct Line {
  std::string work;
  std::vector<std::string> ours;
  std::vector<std::string> peer;
  std::string peer_name;
  // The goal's text and whether the figures meet it (ours, peer or the
  // one-core figure, cores).
  std::string goal;
  std::function<bool(double ours, double peer, double one_core, unsigned cores)> met;
  std::string (*ratio)(double ours, double peer, double one_core, unsigned cores);
  // A file the command makes anew: removed before each run, outside the time.
  std::string made = {};
};

// A line's times, round by round: [0] ours, [1] the peer's.
struct Times {
  std::vector<double> one[2], all[2];
};

std::string Faster(double ours, double peer, double, unsigned) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2fx faster", peer / ours);
  return text;
}
std::string Slower(double ours, double peer, double, unsigned) {
  char text[48];
  std::snprintf(text, sizeof text, ours > peer ? "%.2fx slower" : "%.2fx faster",
                ours > peer ? ours / peer : peer / ours);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_codec APP_DIR BENCH_DIR [WORK_DIR] [ROUNDS]\n");
    return 2;
  }
  const std::string tvo = std::string(argv[1]) + "/tvo";
  const std::string lzhuf = std::string(argv[2]) + "/bench_lzhuf";
  const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
  const tavo::testing::TempFolder folder("bench_codec_", base);
  const fs::path root = folder.path();
  const std::vector<int> cpus = AllowedCpus();
  const unsigned cores = static_cast<unsigned>(cpus.size());
  const char* chosen = std::getenv("TAVO_BENCH_CPU");
  const std::string one_cpu = chosen != nullptr ? chosen : std::to_string(cpus.back());
  const std::string two_cpus =
      cpus.size() >= 2 ? std::to_string(cpus[cpus.size() - 2]) + "," + one_cpu : one_cpu;

  std::printf("codec: making the files...\n");
  std::fflush(stdout);
  const std::string text = HeaderText();
  const fs::path text_file = root / "text.txt";
  WriteFileBytes(text_file, text);
  fs::create_directories(root / "t545");
  fs::create_directories(root / "lib");
  std::vector<std::string> pieces;
  for (int i = 0; i < kTextItems; ++i) {
    // Cut as `split -n`: the first pieces one byte longer.
    const std::size_t from = kTextBytes * i / kTextItems, to = kTextBytes * (i + 1) / kTextItems;
    char name[16];
    std::snprintf(name, sizeof name, "T%03d.TXT", i);
    WriteFileBytes(root / "t545" / name, text.substr(from, to - from));
    pieces.push_back((root / "t545" / name).string());
  }
  const std::vector<std::string> lib = LibraryFiles(root / "lib");
  struct Set {
    std::string name;
    std::vector<std::string> files;
  };
  const std::vector<Set> sets = {{"T1", {text_file.string()}}, {"T545", pieces}, {"LIB", lib}};
  for (const Set& s : sets) {
    const std::string packet = (root / (s.name + ".TVO")).string();
    const std::string archive = (root / (s.name + ".LZH")).string();
    Must(Spawn(Cat({tvo, "add", packet}, s.files)), "tvo add " + s.name);
    Must(Spawn(Cat({lzhuf, "archive-files", archive}, s.files)), "bench_lzhuf archive-files");
    Must(Spawn({"lhasa", "t", archive}), "lhasa t " + s.name + ".LZH");
  }
  // The tiny items: a line or two of Pascal each, packed as tvo add packs.
  for (int p = 0; p < kTinyPackets; ++p) {
    std::vector<std::string> texts;
    tavo::archive::NamedFileList files;
    const int per_packet = kTinyItems / kTinyPackets;
    texts.reserve(per_packet);
    for (int i = 0; i < per_packet; ++i) {
      const int n = p * per_packet + i;
      texts.push_back("procedure P" + std::to_string(n) + "; begin WriteLn(" +
                      std::to_string(n * 7919 % 100000) + "); end;\r\n" +
                      (n % 3 == 0 ? "{ the same again: }\r\n" : ""));
    }
    for (int i = 0; i < per_packet; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "S%06d.PAS", p * per_packet + i);
      files.push_back({name, name, &texts[static_cast<std::size_t>(i)]});
    }
    tavo::archive::PacketArchive archive;
    archive.StartNewPacket(
        tavo::platform::LiteralPath((root / ("TINY" + std::to_string(p) + ".TVO")).string()));
    archive.AddFileList(files);
    Must(archive.ArchiveStatus, "making the tiny packets");
  }
  std::vector<std::string> tiny_packets;
  for (int p = 0; p < kTinyPackets; ++p)
    tiny_packets.push_back((root / ("TINY" + std::to_string(p) + ".TVO")).string());
  const std::string added = (root / "ADDED.TVO").string();

  const auto within = [](double limit) {
    return [limit](double ours, double peer, double, unsigned) { return ours * limit <= peer; };
  };
  std::vector<Line> lines;
  const char* unpack_names[] = {"unpack 10 MB text, 1 item", "unpack 10 MB text, 545 items",
                                "unpack 10 MB /usr/lib, N items"};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    std::string work = unpack_names[i];
    if (i == 2) work = "unpack 10 MB /usr/lib, " + std::to_string(lib.size()) + " items";
    lines.push_back({work,
                     {tvo, "test", (root / (sets[i].name + ".TVO")).string()},
                     {"lhasa", "t", (root / (sets[i].name + ".LZH")).string()},
                     "lhasa t",
                     ">= 2.5x faster",
                     within(2.5),
                     Faster});
  }
  lines.push_back({"pack 10 MB text",
                   {lzhuf, "encode", text_file.string()},
                   {"gzip", "-6", "-c", text_file.string()},
                   "gzip -6",
                   "1 core: <= 1.6x slower",
                   [](double ours, double peer, double, unsigned) { return ours <= 1.6 * peer; },
                   Slower});
  lines.push_back({"tvo add of 545 files",
                   Cat({tvo, "add", added}, pieces),
                   {},
                   "",
                   ">= 0.7 x cores speed-up",
                   [](double ours, double, double one_core, unsigned n) {
                     return one_core / ours >= 0.7 * std::min<unsigned>(n, kTextItems);
                   },
                   nullptr,
                   added});
  lines.push_back({"tvo test of 100,000 tiny items",
                   Cat({tvo, "test"}, tiny_packets),
                   {},
                   "",
                   "<= 3 us an item",
                   [](double ours, double, double, unsigned) { return ours / kTinyItems <= 3e-6; },
                   nullptr});

  auto pinned = [](const std::string& cpu_list, const std::vector<std::string>& command) {
    return Cat({"taskset", "-c", cpu_list}, command);
  };
  auto timed = [](const std::vector<std::string>& command) {
    const auto t0 = Clock::now();
    Must(Spawn(command), command.size() > 3 ? command[3] : command[0]);
    return Seconds(Clock::now() - t0);
  };
  std::vector<Times> times(lines.size());
  std::vector<double> pack_two[2];
  std::printf("codec: %d rounds, ours then the peer in each; 1 core is processor %s\n", rounds,
              one_cpu.c_str());
  std::fflush(stdout);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const Line& line = lines[l];
      for (int side = 0; side < 2; ++side) {
        const std::vector<std::string>& command = side == 0 ? line.ours : line.peer;
        if (command.empty()) continue;
        const auto run = [&](const std::vector<std::string>& c) {
          std::error_code ec;
          if (!line.made.empty()) fs::remove(line.made, ec);
          return timed(c);
        };
        times[l].one[side].push_back(run(pinned(one_cpu, command)));
        times[l].all[side].push_back(run(command));
        if (line.work == "pack 10 MB text")
          pack_two[side].push_back(run(pinned(two_cpus, command)));
      }
    }
  }

  std::printf("codec: medians of %d rounds; load average %s, %u processors\n", rounds,
              LoadAverage(3).c_str(), cores);
  std::printf("codec: %-34s %-7s %9s %9s  %-22s %-24s %s\n", "work", "cores", "ours s", "peer s",
              "ratio", "goal", "met");
  auto row = [&](const std::string& work, const std::string& on, double ours, double peer,
                 const std::string& ratio, const std::string& goal, bool met, bool judged) {
    char peer_text[16] = "";
    if (peer > 0) std::snprintf(peer_text, sizeof peer_text, "%9.4f", peer);
    std::printf("codec: %-34s %-7s %9.4f %9s  %-22s %-24s %s\n", work.c_str(), on.c_str(), ours,
                peer_text, ratio.c_str(), goal.c_str(), judged ? (met ? "yes" : "NO") : "");
  };
  const std::string all_text = std::to_string(cores);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    const Times& t = times[l];
    const double one_ours = Median(t.one[0]), all_ours = Median(t.all[0]);
    const double one_peer = t.one[1].empty() ? 0 : Median(t.one[1]);
    const double all_peer = t.all[1].empty() ? 0 : Median(t.all[1]);
    if (line.work == "tvo add of 545 files") {
      char ratio[48];
      std::snprintf(ratio, sizeof ratio, "%.2fx (1 core: %.3f s)", one_ours / all_ours, one_ours);
      row(line.work, "1", one_ours, 0, "", "", false, false);
      row(line.work, all_text, all_ours, 0, ratio,
          line.goal + " (" +
              std::to_string(0.7 * std::min<unsigned>(cores, kTextItems)).substr(0, 4) + "x)",
          line.met(all_ours, 0, one_ours, cores), true);
      continue;
    }
    if (line.work == "tvo test of 100,000 tiny items") {
      for (int on = 0; on < 2; ++on) {
        const double s = on == 0 ? one_ours : all_ours;
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f us an item", s / kTinyItems * 1e6);
        row(line.work, on == 0 ? "1" : all_text, s, 0, ratio, line.goal, line.met(s, 0, 0, cores),
            true);
      }
      continue;
    }
    if (line.work == "pack 10 MB text") {
      row(line.work, "1", one_ours, one_peer, Slower(one_ours, one_peer, 0, 1), line.goal,
          line.met(one_ours, one_peer, 0, 1), true);
      const double two_ours = Median(pack_two[0]), two_peer = Median(pack_two[1]);
      row(line.work, "2", two_ours, two_peer, Slower(two_ours, two_peer, 0, 2),
          "2 cores: faster than gzip", two_ours < two_peer, true);
      row(line.work, all_text, all_ours, all_peer, Slower(all_ours, all_peer, 0, cores), "", false,
          false);
      continue;
    }
    row(line.work, "1", one_ours, one_peer, line.ratio(one_ours, one_peer, 0, 1), line.goal,
        line.met(one_ours, one_peer, 0, 1), true);
    row(line.work, all_text, all_ours, all_peer, line.ratio(all_ours, all_peer, 0, cores),
        line.goal, line.met(all_ours, all_peer, 0, cores), true);
  }
  return 0;
}
