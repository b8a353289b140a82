// The generated collection the benchmarks work on: 60 packets of 2 MB, each
// of 100 snippets of about 20 KB of random letters and digits, made with the
// built `tvo add` as a user makes packets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::bench {

inline constexpr int kPackets = 60;
inline constexpr std::size_t kPacketBytes = 2 * 1024 * 1024;
inline constexpr int kItemsPerPacket = 100;  // items of about 20 KB make up a packet

// The text in single quotes, for the shell.
std::string Quote(const std::string& s);
// Runs a shell command with its output thrown away; ends the benchmark when
// it fails.
void Run(const std::string& command);

// Snippet `id` of about `size` bytes: "{ snippet ID }", then lines of
// letters and digits drawn at random (text that packs to about four fifths of
// its size), then the end-of-text byte 26.
std::string SnippetText(std::size_t size, int id);

// Makes the collection in `packets` (P00.TVO to P59.TVO): one packet of
// kItemsPerPacket snippets packed by `tvo` (the built tool) from files in
// `work`, copied under each name. `add_options` go to `tvo add` as they
// stand (shell words: --subject, --title, ...). Returns the packet file
// names in order.
std::vector<std::string> MakeCollection(const std::string& tvo, const std::filesystem::path& work,
                                        const std::filesystem::path& packets,
                                        const std::string& add_options = "");

}  // namespace tavo::bench
