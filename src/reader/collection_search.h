// Finding snippets in a whole collection: a text looked for in the item
// headers of every packet, and on request in the snippet texts as well.
//
// What is searched. An item header carries three descriptive texts: the
// subject (up to 40 characters), the author ("from", up to 35) and the
// keywords (up to 70). The keywords are one free text as whoever packed the
// item typed it (words usually separated by spaces or commas); it is searched
// as it stands, like the other two, and not split into words. A header
// search looks at those three, each on its own (a match never runs from one
// into the next). A text search looks at them too and, for the items whose
// header does not match, at the snippet's bytes as they are stored
// (unpacked): tabs are not expanded, and since the text looked for holds no
// line end, no match runs over one.
//
// How texts compare. The text looked for and the texts searched are bytes in
// code page 437, compared without regard to letter case: both sides are
// taken through the code page's upper-case table (support::ToUpperChar), so
// "begin" finds "BEGIN" and "Begin", and an accented letter finds its
// capital ("é" finds "É" and "é"). An empty text finds nothing.
//
// Damage. A packet that cannot be opened, a header that fails its check and
// an item whose bytes fail their CRC-16 never stop the search and never
// hide the rest: every item that can be read is searched, and what could not
// be read is reported in SearchResult::faults, one entry per packet that did
// not open, per directory that broke off (the items behind that header are
// not reachable) and per item that did not unpack. A damaged item is not a
// hit by its text (its header still is, when it matches).
//
// Order. Hits come in collection order: the packets in the order given,
// within a packet the items in file order. The texts are unpacked on several
// threads when the machine has the processors; the order of hits and the
// calls of the progress callback are the same as on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/item_node.h"

namespace tavo::reader {

struct SearchHit {
  std::string packet;               // host path of the packet
  std::string stored_name;          // as stored, code page 437
  std::string subject, from, date;  // date as the lists show it (DateText)
  std::uint32_t size = 0;           // unpacked bytes of the snippet
  // The item as the packet's directory gives it (header and DataPos): what
  // unpacking it for the viewer or for extraction needs.
  archive::ItemNode node;
  int number = 0;                 // the item's place in its packet, from 1, in file order
  bool in_text = false;           // found in the snippet's text, not in its header
  bool earlier_namesake = false;  // a later item of its packet bears its stored name
};

// An item, a header or a packet that could not be read.
struct SearchFault {
  std::string packet;  // host path of the packet
  // 0: the packet as a whole (it did not open); else the number of the item
  // whose header (`stored_name` empty) or data failed.
  int number = 0;
  std::string stored_name;
  std::uint16_t status = 0;  // the archive status code
  // "CRT.TVO: item 0003.PAS: Bad CRC, file is probably corrupted",
  // "CRT.TVO: header of item 4: Bad archive file format", "DOS.TVO: File not found".
  std::string Text() const;
};

struct SearchResult {
  std::vector<SearchHit> hits;
  std::vector<SearchFault> faults;
  std::size_t items = 0;     // items read from the directories
  std::size_t searched = 0;  // items looked at before the end or the stop
  bool stopped = false;      // the progress callback asked to stop
};

// Called after each item of a text search with the items done and the items
// in all; false stops the search.
using SearchProgress = std::function<bool(std::size_t done, std::size_t total)>;

enum class SearchScope { kHeaders, kTexts };

// The whole search: the headers, or the headers and the texts. Progress is
// called (with kTexts only) on the calling thread, once after each item, in
// collection order; after a stop the result holds the hits of the items done.
SearchResult SearchCollection(const std::vector<std::string>& packets, std::string_view text,
                              SearchScope scope, const SearchProgress& progress = {});

// Headers only: subjects, authors (from) and keywords; case-insensitive.
std::vector<SearchHit> SearchHeaders(const std::vector<std::string>& packets,
                                     std::string_view text);
// Also the texts: unpacks every item; progress(done, total) after each item;
// returning false stops.
std::vector<SearchHit> SearchTexts(const std::vector<std::string>& packets, std::string_view text,
                                   const std::function<bool(std::size_t, std::size_t)>& progress);

}  // namespace tavo::reader
