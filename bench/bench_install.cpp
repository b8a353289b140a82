// Installing a release of 1,000 items into a collection of 60 packets of
// 2 MB, against copying every touched packet once into a new file flushed to
// the disk (what any crash-safe rewrite of those packets costs), round by
// round in one run. Then the same release installed item by item (one
// rewrite per added item), whose packets must be byte for byte the same, and
// the copies such rewrites make (each packet copied once per item).
//
// Usage: bench_install APP_DIR [WORK_DIR] [ROUNDS]
//   APP_DIR holds the built tvo and tavo-update; WORK_DIR (default: the
//   system's temporary directory) is where drive C: is laid out; ROUNDS
//   (default 5) installs and copies; a fourth argument --install-only
//   leaves out everything after the rounds (for profiling). Exit status 0 when the packets agree
//   and the median install is within 2 times the median copy.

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
  std::vector<double> installs, copies;
  std::map<std::string, std::string> batched;
  for (int round = 0; round < rounds; ++round) {
    restore();
    installs.push_back(install({}));
    if (round == 0) batched = packets();
    copies.push_back(copy_once());
    std::printf(
        "install: round %d: install %6.3f s, one flushed copy of the %d packets %6.3f s, ratio "
        "%.2f  (load %s)\n",
        round + 1, installs.back(), kPackets, copies.back(), installs.back() / copies.back(),
        LoadAverage(1).c_str());
  }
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
  std::printf("install: item by item (one rewrite per item)     %8.3f s  ratio %.2f; packets %s\n",
              item_by_item, item_by_item / copy_s, same ? "byte for byte the same" : "DIFFER");
  std::printf("install: read+write per item, %zu bytes %8.3f s  install/that %.2f\n", copied,
              per_item[0], install_s / per_item[0]);
  std::printf("install: the same, each file fsync'd             %8.3f s  install/that %.2f\n",
              per_item[1], install_s / per_item[1]);
  fs::current_path(base);
  return same && install_s <= 2 * copy_s ? 0 : 1;
}
