// The collection as the reader shows it: the packets of one directory, each
// with its title and item count or the reason it cannot be read, the lines of
// the packet and snippet lists, the sort orders, and the names extracted
// snippets are written under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/item_node.h"

namespace tavo::reader {

// One packet file of the collection.
struct PacketEntry {
  std::string file_name;     // the host name, as found
  std::string path;          // the host path
  std::string title;         // the trailer's title (code page 437)
  int count = 0;             // items whose headers could be read
  std::uint16_t status = 0;  // 0, or why the packet cannot be read
};

// Reads a packet's headers and trailer. A packet that cannot be read keeps
// the status of the first failure (a damaged header, a missing trailer, a
// file that is not a packet); the items read before the damage are counted.
PacketEntry ReadPacketEntry(const std::string& host_path);

// The packet files ("*.TVO" in any case) of a host directory, in byte order
// of name, each read by ReadPacketEntry. `dir_found` tells whether the
// directory could be read at all.
std::vector<PacketEntry> ReadCollection(const std::string& host_dir, bool* dir_found = nullptr);

// The host paths of the packets that could be read.
std::vector<std::string> ReadablePackets(const std::vector<PacketEntry>& packets);

// Widths of the list lines: the inside of a list window across the screen.
inline constexpr int kLineWidth = 78;

// "CRT.TVO      CRT snippets ...    12 snippets", or the status text in place
// of title and count.
std::string PacketLine(const PacketEntry& entry);
// A size as the six columns of the lists show it: bytes up to 999999, then
// whole kilobytes up to 99999K ("8221K"), then whole megabytes ("4096M").
std::string SizeText(std::uint32_t size);
// The stored name as the reader shows it. Of two items of one stored name
// the name means the later; an earlier one is shown with its number in the
// packet (`earlier_number`, not 0): "0001.PAS #1".
std::string ShownName(const archive::ItemHeader& header, int earlier_number = 0);
// Shown name, subject, from, date (YYYY-MM-DD) and size.
std::string SnippetLine(const archive::ItemHeader& header, int earlier_number = 0);
// A hit of a search: packet file name, stored name, subject, from and size.
std::string HitLine(const std::string& packet_name, const std::string& stored_name,
                    const std::string& subject, const std::string& from, std::uint32_t size);
// A DOS packed date as YYYY-MM-DD.
std::string DateText(std::uint16_t dos_date);

// The names of the sort orders: "NUMBER", "FROM", "SUBJECT", "DATE".
const char* SortOrderName(std::uint8_t order);
// The order that follows: NUMBER, FROM, SUBJECT, DATE, NUMBER ...
std::uint8_t NextSortOrder(std::uint8_t order);

// The place of every node of `items` (read in any order) in its packet,
// counted from 1 in file order, by the offset of its packed data.
std::vector<int> FileNumbers(const archive::ItemList& items);

// The name of an extracted snippet: its number in the packet, zero-filled to
// four digits, and the TEXTEXT extension ("0007.PAS"; no dot for an empty
// extension).
std::string ExtractFileName(int number, const std::string& text_ext);

}  // namespace tavo::reader
