// Small packets made by the tests: stored items built byte by byte, and whole
// packet files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/item_header.h"
#include "common/host_files.h"
#include "common/snippet_text.h"

namespace tavo::archive::testing {

using tavo::testing::ReadFileBytes;
using tavo::testing::SnippetText;
using tavo::testing::TempFolder;
using tavo::testing::WriteFileBytes;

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

// In a forked child: replaces the process by the built tvo with `args`
// (exit code 127 when that fails).
[[noreturn]] void ExecTvo(std::vector<std::string> args);
// A waitpid status as an exit code, or 128 + signal.
int ExitCodeOf(int status);
// The built tvo started with `args` in `dir`, its standard output and error
// written to the files `out` and `err`; the child's pid.
int StartTvo(const std::string& dir, std::vector<std::string> args,
             const std::string& out = "/dev/null", const std::string& err = "/dev/null");
// Waits for the child `pid`: its exit code, or 128 + signal.
int WaitForExit(int pid);

}  // namespace tavo::archive::testing
