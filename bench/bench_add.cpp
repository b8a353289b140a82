// Adding one item to a packet of about 2 MB, beside copying that packet.
//
// The add is the whole operation as the installer runs it: open the packet,
// read its trailer, add the file (every other item copied unchanged into the
// new packet, which is flushed to disk before it takes the packet's name),
// write the trailer. The copy is the same bytes read and written once, by
// `cp` and by a plain read/write loop with and without a flush to disk. The
// flushed copy is the like-for-like peer: the add may not rename a new packet
// over the old one before its bytes are on the disk. The goal (exit status 0)
// is an add within 2 times that copy; the ratio to `cp` is shown beside it,
// and so is a flushed copy renamed over an older one, which also gives the
// old blocks back as the add does.
//
// With --tvo PATH the packet tool itself is timed too: `tvo add` of one file,
// a process started like `cp`, against `cp` (goal: within 2 times). The flush
// alone is shown against `cp` as well: `tvo add` pays it on top of a copy.
//
// Usage: bench_add [--size BYTES] [--rounds N] [--tvo PATH]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/file_mask.h"
#include "archive/packet_archive.h"
#include "common/host_files.h"
#include "common/snippet_text.h"
#include "measure.h"
#include "platform/host_drive.h"

namespace {

using tavo::bench::CopyByReadWrite;
using tavo::bench::Median;
using tavo::bench::Seconds;
using tavo::bench::Spawn;

using Clock = std::chrono::steady_clock;

using tavo::testing::WriteFileBytes;

// Lines of a made-up program with the end-of-text byte, different for every
// seed.
std::string Snippet(std::size_t size, unsigned seed) {
  return tavo::testing::SnippetText(size - 1, seed) + "\x1a";
}

// Each step is timed from a quiet disk: sync() first, outside the time. On
// ext4 a flush commits the journal, and with it the data of every file
// rewritten since the last commit: without it, the add's flush would also
// write the copy that cp left in the page cache just before.
double Time(const std::function<void()>& run) {
  sync();
  auto start = Clock::now();
  run();
  return Seconds(Clock::now() - start);
}

// What any safe replacement of a file costs: the bytes copied into a new
// file, flushed, renamed over the older copy (whose blocks are given back).
void ReplaceByCopy(const std::string& from, const std::string& to) {
  CopyByReadWrite(from, to + ".new", true);
  if (rename((to + ".new").c_str(), to.c_str()) != 0) std::abort();
}

void Cp(const std::string& from, const std::string& to) { Spawn({"cp", from, to}); }

}  // namespace

int main(int argc, char** argv) {
  std::size_t target = 2 * 1024 * 1024;
  int rounds = 15;
  std::string tvo;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) target = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--tvo") == 0) tvo = argv[i + 1];
  }
  const tavo::testing::TempFolder folder("benchadd");
  const std::string dir = folder.host();
  const std::string dos_dir = tavo::platform::DosPath(dir) + "\\";
  const std::string packet = dos_dir + "BIG.TVO";

  // Build the packet from snippets of 2 to 8 KB until it holds the target size.
  tavo::archive::PacketArchive archive;
  archive.SetOptions(tavo::archive::kOptionNameOnly);
  std::filesystem::create_directory(dir + "/src");
  tavo::archive::MaskList files;
  std::size_t packed_guess = 0;
  int items = 0;
  while (packed_guess < target) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", ++items);
    std::size_t size = 2048 + (items * 977) % 6144;
    WriteFileBytes(dir + "/src/" + name, Snippet(size, static_cast<unsigned>(items)));
    tavo::archive::AddMask(dos_dir + "SRC\\" + name, files, false);
    packed_guess += size * 27 / 100;  // SnippetText packs to about 27 %
  }
  archive.StartNewPacket(packet);
  archive.AddFiles(files);
  if (archive.ArchiveStatus != 0) {
    std::fprintf(stderr, "bench_add: building the packet failed with %u\n", archive.ArchiveStatus);
    return 1;
  }
  const std::string host_packet = dir + "/BIG.TVO";
  const auto packet_size = std::filesystem::file_size(host_packet);

  std::vector<double> add, cp, copy, copy_flush, replace, tvo_add;
  CopyByReadWrite(host_packet, dir + "/copy.replace", true);
  for (int round = 0; round < rounds; ++round) {
    char name[16];
    std::snprintf(name, sizeof name, "N%03d.PAS", round);
    WriteFileBytes(dir + "/" + name, Snippet(3000, 90000u + static_cast<unsigned>(round)));
    const std::string file = dos_dir + name;
    add.push_back(Time([&] {
      archive.OpenPacket(packet);
      tavo::archive::PacketTrailer trailer;
      archive.ReadTrailer(trailer);
      archive.AddFile(file);
      archive.OpenPacket(packet);
      archive.WriteTrailer(trailer, static_cast<std::uint16_t>(trailer.ItemCount + 1));
      archive.ClosePacket();
    }));
    if (archive.ArchiveStatus != 0) {
      std::fprintf(stderr, "bench_add: add failed with %u\n", archive.ArchiveStatus);
      return 1;
    }
    cp.push_back(Time([&] { Cp(host_packet, dir + "/copy.cp"); }));
    if (!tvo.empty()) {
      // The packet tool as a user runs it, a process like cp.
      const std::string host_file = dir + "/T" + name;
      WriteFileBytes(host_file, Snippet(3000, 70000u + static_cast<unsigned>(round)));
      int code = 0;
      tvo_add.push_back(Time([&] {
        code = Spawn({tvo, "add", host_packet, host_file, "--subject", "One more"});
      }));
      if (code != 0) {
        std::fprintf(stderr, "bench_add: tvo add failed with %d\n", code);
        return 1;
      }
    }
    copy.push_back(Time([&] { CopyByReadWrite(host_packet, dir + "/copy.loop", false); }));
    copy_flush.push_back(Time([&] { CopyByReadWrite(host_packet, dir + "/copy.flush", true); }));
    replace.push_back(Time([&] { ReplaceByCopy(host_packet, dir + "/copy.replace"); }));
  }
  const double a = Median(add), c = Median(cp), l = Median(copy), f = Median(copy_flush),
               r = Median(replace);
  std::printf("packet: %d items, %llu bytes; medians of %d rounds\n", items,
              static_cast<unsigned long long>(packet_size), rounds);
  // One line a figure: what was timed, its median, and a ratio against it.
  auto row = [](const char* what, double seconds, const char* ratio = nullptr, double value = 0,
                const char* goal = "") {
    std::printf("%-50s%8.2f ms", what, seconds * 1e3);
    if (ratio != nullptr) std::printf("  (%s %.2f%s)", ratio, value, goal);
    std::printf("\n");
  };
  row("add one item (flushed to disk before the rename):", a);
  row("read/write copy flushed to disk:", f, "add/flushed copy", a / f, ", goal <= 2");
  row("cp of the packet:", c, "add/cp", a / c);
  row("read/write copy:", l, "add/copy", a / l);
  // What a safe rewrite pays and cp does not: the new packet's bytes written
  // to the disk before it may take the packet's name.
  row("the flush alone (flushed copy - copy):", f - l, "flush/cp", (f - l) / c);
  if (!tvo_add.empty()) {
    const double t = Median(tvo_add);
    row("tvo add of one item (a process, as cp is):", t, "tvo add/cp", t / c, ", goal <= 2");
  }
  row("flushed copy renamed over an older copy:", r, "add/replace", a / r);
  return a <= 2 * f ? 0 : 1;
}
