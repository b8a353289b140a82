/*
 * Builds the benchmark packets through the shell: one base packet is packed from generated files,
 * then copied under each name. MakeCollection hands its commands to Run, so a failing one ends the
 * process.
 */
#include "collection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/host_files.h"
#include "common/snippet_text.h"

namespace fs = std::filesystem;

namespace tavo::bench {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string SnippetText(std::size_t size, int id) {
  const std::string head = "{ snippet " + std::to_string(id) + " }\r\n";
  // The min keeps the unsigned subtraction from wrapping when size is below the head's length.
  return head +
         testing::SnippetText(size - std::min(size, head.size()), static_cast<unsigned>(id),
                              testing::Packing::kPoorly) +
         '\x1a';
}

std::vector<std::string> MakeCollection(const std::string& tvo, const fs::path& work,
                                        const fs::path& packets, const std::string& add_options) {
  fs::create_directories(work);
  fs::create_directories(packets);
  std::string files;
  for (int i = 1; i <= kItemsPerPacket; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    // 2097152 * 5 / 4 / 100 gives 26214 bytes a file, about 20 KB once packed.
    testing::WriteFileBytes(work / name, SnippetText(kPacketBytes * 5 / 4 / kItemsPerPacket, i));
    files += " " + Quote((work / name).string());
  }
  const fs::path base = work / "BASE.TVO";
  Run(tvo + " add " + Quote(base.string()) + files + " --packet-name BASE.TVO " + add_options);
  Run("rm -f " + files);
  std::vector<std::string> names;
  for (int p = 0; p < kPackets; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d.TVO", p);
    names.push_back(name);
    // Throws if the name already exists, so packets must not hold an earlier collection.
    fs::copy_file(base, packets / name);
  }
  return names;
}

}  // namespace tavo::bench
