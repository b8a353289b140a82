#include "collection.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace tavo::bench {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string SnippetText(std::mt19937& random, std::size_t size, int id) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
  std::string text = "{ snippet " + std::to_string(id) + " }\r\n";
  while (text.size() < size) {
    for (int i = 0; i < 70; ++i) text += kChars[random() % 63];
    text += "\r\n";
  }
  return text + '\x1a';
}

std::vector<std::string> MakeCollection(const std::string& tvo, const fs::path& work,
                                        const fs::path& packets, std::mt19937& random,
                                        const std::string& add_options) {
  fs::create_directories(work);
  fs::create_directories(packets);
  std::string files;
  for (int i = 1; i <= kItemsPerPacket; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    std::ofstream(work / name, std::ios::binary)
        << SnippetText(random, kPacketBytes * 5 / 4 / kItemsPerPacket, i);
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
    fs::copy_file(base, packets / name);
  }
  return names;
}

}  // namespace tavo::bench
