// Small packets made by the tests: a temporary directory, stored items built
// byte by byte, and whole packet files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/item_header.h"

namespace tavo::archive::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& host() const { return host_; }
  std::string host(const std::string& name) const { return host_ + "/" + name; }
  // The DOS path of the directory (with a trailing "\") or of a name in it.
  std::string dos(const std::string& name = "") const;
  // The names in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string host_;
};

std::string ReadHost(const std::string& path);
void WriteHost(const std::string& path, const std::string& bytes);
bool HostExists(const std::string& path);

// Descriptive fields of a made-up item.
struct ItemSample {
  std::string name;
  std::string data;
  std::string subject = "A SNIPPET";
  std::string from = "ANN AUTHOR";
  std::uint16_t date = (15 << 9) | (2 << 5) | 1;  // 1 Feb 1995
  char method = kMethodStored;                    // the data is written as it is whatever the digit
};

// A header with every field filled and its checksum and CRC-16 right.
ItemHeader MakeHeader(const ItemSample& item);
// Header bytes and data of one item.
std::string ItemBytes(const ItemSample& item);
// The trailer bytes with the system's banner.
std::string TrailerBytes(const std::string& title, std::uint16_t count);
// Items, EndMarker and trailer (count = number of items).
std::string PacketBytes(const std::vector<ItemSample>& items,
                        const std::string& title = "TEST PACKET");
// Items named 0001.PAS .. NNNN.PAS with distinct texts.
std::vector<ItemSample> NumberedItems(int count, int first = 1);
// A text of `size` bytes that packs well (lines of a made-up program).
std::string SnippetText(std::size_t size, unsigned seed = 1);

// In a forked child: replaces the process by the built tvo with `args`
// (exit code 127 when that fails).
[[noreturn]] void ExecTvo(std::vector<std::string> args);
// A waitpid status as an exit code, or 128 + signal.
int ExitCodeOf(int status);

}  // namespace tavo::archive::testing
