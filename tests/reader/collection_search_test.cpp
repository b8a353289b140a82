/*
 * Packs small packets into a temporary folder, searches them and compares hits, faults and
 * progress calls with lists worked out beforehand. The fixture writes the texts as source files,
 * lets the archive pack them and returns the packet's host path, and the tests hand those paths to
 * the searches in an order they choose. Hits are compared as whole lists, so their order counts as
 * much as their presence. Later tests damage packets byte by byte, stop or abort a search from its
 * progress callback, and take away processors or thread starts, expecting the same hits. The
 * processor mask and the start limit outlast a search, so the tests that change them put them
 * back.
 */
#include "reader/collection_search.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/packet_archive.h"
#include "common/packet_fixture.h"
#include "platform/host_drive.h"
#include "platform/workers.h"

namespace tavo::reader {
namespace {

using archive::testing::ItemSample;
using archive::testing::PacketBytes;
using archive::testing::ReadFileBytes;
using archive::testing::SnippetText;
using archive::testing::TempFolder;
using archive::testing::WriteFileBytes;

// Filled by position in the tests. The fields are all strings, so swapping two of them still
// compiles and only shows up as wrong hits.
struct Snippet {
  std::string stored, subject, from, keywords, text;
};

// Packets of a small collection, packed (LZHUF) by the archive as the
// packet tool packs them.
class CollectionSearchTest : public ::testing::Test {
 protected:
  // Returns the path even when packing failed, because a fatal ASSERT cannot be used in a function
  // that returns a value. A failure is recorded here and the test goes on.
  std::string Pack(const std::string& packet, const std::vector<Snippet>& snippets) {
    const std::string path = dir.host(packet);
    archive::PacketArchive archive;
    archive.SetOptions(archive::kOptionNameOnly);
    // Points into the caller's snippets, which outlive the archive calls below. Stored names must
    // be unique within a packet: a repeated one would overwrite both its source file and its entry
    // here.
    std::map<std::string, const Snippet*> by_name;
    archive::NamedFileList files;
    for (const Snippet& s : snippets) {
      WriteFileBytes(src.host(s.stored), s.text);
      files.push_back({platform::LiteralPath(src.host(s.stored)), s.stored});
      by_name[s.stored] = &s;
    }
    // Set before AddFileList, which adds the items whose headers it fills. The lookup goes by
    // stored name, and at() throws for a name that was not in the list instead of packing an item
    // with empty fields.
    archive.SetHeaderFiller([&](archive::ItemHeader& h) {
      const Snippet& s = *by_name.at(h.StoredName.Text());
      h.Subject.Assign(s.subject);
      h.From.Assign(s.from);
      h.Keywords.Assign(s.keywords);
      h.PacketName.Assign(packet);
      // DOS date: years since 1980 from bit 9, the month from bit 5, the day in the low five bits.
      // 15, 2 and 1 give 7745, which the search must show as "1995-02-01".
      h.FileDate = (15 << 9) | (2 << 5) | 1;  // 1 Feb 1995
    });
    archive.StartNewPacket(platform::LiteralPath(path));
    archive.AddFileList(files);
    EXPECT_EQ(archive.ArchiveStatus, 0) << packet;
    return path;
  }

  // "A.TVO/0002.PAS" for each hit, with "+text" for a hit in the text.
  static std::vector<std::string> Names(const std::vector<SearchHit>& hits) {
    std::vector<std::string> names;
    for (const SearchHit& h : hits) {
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
      const std::string file = h.packet.substr(h.packet.rfind('/') + 1);
      names.push_back(file + "/" + h.stored_name + (h.in_text ? "+text" : ""));
    }
    return names;
  }

  // Sources and packets lie apart. Each Pack call may reuse names such as 0001.PAS in src, since
  // the earlier packet already holds its own copy.
  TempFolder dir, src;
};

TEST_F(CollectionSearchTest, FindsInHeadersAndTextsWithoutRegardToCase) {
  // A match that runs over the decoder's first piece of 4096 bytes.
  std::string sorting = SnippetText(9000, 5);
  // Bytes 4090 to 4098: "QuickS" ends the first piece and "ort" begins the next. A search that
  // looks at each piece alone would miss it.
  sorting.replace(4090, 9, "QuickSort");
  const std::vector<std::string> packets = {
      Pack("A.TVO", {{"0001.PAS", "Window shadows", "Ann Author", "CRT, WINDOW",
                      "uses Crt;\r\nbegin ClrScr; end.\r\n\x1a"},
                     {"0002.PAS", "Mouse cursor", "Bob", "mouse int33",
                      "{ \x90"
                      "cran noir }\r\n\x1a"}}),  // "Écran" in code page 437
      Pack("B.TVO", {{"0001.PAS", "Sorting", "ann", "", sorting + "\x1a"}}),
  };
  // A stored ("-tv0-") item beside the packed ones.
  ItemSample stored{"0001.PAS", "Stored TEXT here\r\n\x1a"};
  // "Kept as it is" is in the subject only and "Stored TEXT" in the text only, so the two searches
  // can be told apart on this item too.
  stored.subject = "Kept as it is";
  stored.from = "Carl";
  WriteFileBytes(dir.host("C.TVO"), PacketBytes({stored}));
  std::vector<std::string> all = packets;
  all.push_back(dir.host("C.TVO"));

  struct Case {
    std::string text;
    std::vector<std::string> headers, texts;
  };
  // The text search looks at the headers as well, so a header match stands in both lists, without
  // "+text". An empty search text finds nothing. The literals are split after \x90 and \x82
  // because the "c" that follows would be read as another hex digit.
  const std::vector<Case> cases = {
      {"ann", {"A.TVO/0001.PAS", "B.TVO/0001.PAS"}, {"A.TVO/0001.PAS", "B.TVO/0001.PAS"}},
      {"WiNdOw", {"A.TVO/0001.PAS"}, {"A.TVO/0001.PAS"}},
      {"INT33", {"A.TVO/0002.PAS"}, {"A.TVO/0002.PAS"}},  // keywords only
      {"clrscr", {}, {"A.TVO/0001.PAS+text"}},
      {"quicksort", {}, {"B.TVO/0001.PAS+text"}},
      {"\x82"
       "cran",
       {},
       {"A.TVO/0002.PAS+text"}},  // "écran" finds "Écran"
      {"stored text", {}, {"C.TVO/0001.PAS+text"}},
      {"kept as", {"C.TVO/0001.PAS"}, {"C.TVO/0001.PAS"}},
      {"shadows, Ann", {}, {}},  // never from one field into the next
      {"nowhere at all", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(SearchHeaders(all, c.text)), c.headers) << c.text;
    EXPECT_EQ(Names(SearchTexts(all, c.text, {})), c.texts) << c.text;
  }

  const std::vector<SearchHit> hits = SearchHeaders(all, "mouse");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].packet, packets[0]);
  EXPECT_EQ(hits[0].subject, "Mouse cursor");
  EXPECT_EQ(hits[0].from, "Bob");
  EXPECT_EQ(hits[0].date, "1995-02-01");
  // 14 characters from brace to brace, CR and LF, and the closing 0x1A: the size counts the end
  // mark too.
  EXPECT_EQ(hits[0].size, 17u);
  // Numbers count from 1 in packet order.
  EXPECT_EQ(hits[0].number, 2);
  EXPECT_EQ(hits[0].node.Header.StoredName.Text(), "0002.PAS");
}

TEST_F(CollectionSearchTest, ADamagedPacketIsSearchedAsFarAsItReadsAndReported) {
  // "Needle" stands at the end of each text, so a hit shows that the item was unpacked to its last
  // bytes.
  std::vector<Snippet> snippets;
  for (int i = 1; i <= 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    snippets.push_back({name, "Subject " + std::to_string(i), "Ann", "",
                        SnippetText(3000, i) + " Needle\r\n\x1a"});
  }
  const std::string sound = Pack("A.TVO", snippets);
  // Item 2's packed bytes damaged: it fails its CRC-16.
  const std::string crc = Pack("B.TVO", snippets);
  std::string bytes = ReadFileBytes(crc);
  {
    archive::PacketArchive archive;
    archive::ItemList list;
    archive.OpenPacket(platform::LiteralPath(crc), platform::DosFile::Mode::kRead);
    archive.ReadDirectory(list, {});
    // Fatal, because the steps below dereference the second and third nodes.
    ASSERT_EQ(list.Count(), 4);
    // One bit flipped inside the packed data of item 2. The length stays the same, so items 3 and
    // 4 are still found where the directory says.
    bytes[std::next(list.Nodes.begin())->DataPos + 100] ^= 0x20;
    WriteFileBytes(crc, bytes);
    // Item 3's header checksum broken in the next packet: the directory ends there.
    bytes = ReadFileBytes(sound);
    // The position was read from B.TVO but is used on the bytes of A.TVO. It fits because both
    // packets hold the same snippets and their names are equally long.
    bytes[std::next(list.Nodes.begin(), 2)->DataPos - 150] ^= 0x01;
  }
  const std::string broken = dir.host("C.TVO");
  WriteFileBytes(broken, bytes);
  const std::string garbage = dir.host("D.TVO");
  WriteFileBytes(garbage, std::string(3000, 'x'));
  const std::string missing = dir.host("E.TVO");

  // The sound packet comes last, so its hits show that the search goes on past each kind of fault.
  // Hits and faults must follow this order, not the order of names.
  const std::vector<std::string> packets = {garbage, crc, missing, broken, sound};
  const SearchResult texts = SearchCollection(packets, "needle", SearchScope::kTexts);
  EXPECT_EQ(Names(texts.hits),
            (std::vector<std::string>{
                "B.TVO/0001.PAS+text", "B.TVO/0003.PAS+text", "B.TVO/0004.PAS+text",
                "C.TVO/0001.PAS+text", "C.TVO/0002.PAS+text", "A.TVO/0001.PAS+text",
                "A.TVO/0002.PAS+text", "A.TVO/0003.PAS+text", "A.TVO/0004.PAS+text"}));
  std::vector<std::string> faults;
  for (const SearchFault& f : texts.faults) faults.push_back(f.Text());
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "D.TVO: Not an LZH file",
                        "B.TVO: item 0002.PAS: Bad CRC, file is probably corrupted",
                        "E.TVO: File not found",
                        "C.TVO: header of item 3: Bad archive file format",
                    }));
  // 4 items of B.TVO, 2 of C.TVO before its broken header and 4 of A.TVO. The item with the bad
  // CRC counts as searched although it gives a fault and no hit.
  EXPECT_EQ(texts.items, 10u);
  EXPECT_EQ(texts.searched, 10u);
  EXPECT_FALSE(texts.stopped);

  // The headers of the same: everything readable, the same packets reported
  // but the item whose data is damaged (its header is whole).
  const SearchResult headers = SearchCollection(packets, "subject 2", SearchScope::kHeaders);
  EXPECT_EQ(Names(headers.hits),
            (std::vector<std::string>{"B.TVO/0002.PAS", "C.TVO/0002.PAS", "A.TVO/0002.PAS"}));
  EXPECT_EQ(headers.faults.size(), 3u);
}

TEST_F(CollectionSearchTest, ProgressStepsThroughEveryItemInOrderAndStops) {
  // Three packets of 30 items; every seventh item holds the text, item 10
  // of each packet only in its subject.
  std::vector<std::string> packets, expected;
  // Runs on across the packets from 0 to 89, so the text falls on different items in each: 1, 8,
  // 15, 22, 29 in the first, 6, 13, 20, 27 in the second and 4, 11, 18, 25 in the third. None of
  // them is item 10.
  int n = 0;
  for (const char* packet : {"P1.TVO", "P2.TVO", "P3.TVO"}) {
    std::vector<Snippet> snippets;
    for (int i = 1; i <= 30; ++i, ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.PAS", i);
      const bool in_text = n % 7 == 0, in_header = i == 10;
      snippets.push_back({name, in_header ? "About Target" : "Other", "Ann", "",
                          SnippetText(2000 + 37 * i, n) + (in_text ? "target" : "") + "\x1a"});
      if (in_header || in_text)
        expected.push_back(std::string(packet) + "/" + name + (in_header ? "" : "+text"));
    }
    packets.push_back(Pack(packet, snippets));
  }

  std::vector<std::pair<std::size_t, std::size_t>> steps;
  const SearchResult all = SearchCollection(packets, "TARGET", SearchScope::kTexts,
                                            [&](std::size_t done, std::size_t total) {
                                              // No lock guards the vector, so the calls must come
                                              // one at a time, and the counts must rise by one
                                              // however the items are shared out among threads.
                                              steps.emplace_back(done, total);
                                              return true;
                                            });
  EXPECT_EQ(Names(all.hits), expected);
  ASSERT_EQ(steps.size(), 90u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].first, i + 1);
    EXPECT_EQ(steps[i].second, 90u);
  }

  // Stopped after item 40: the hits of the first 40 items, no more calls.
  steps.clear();
  const SearchResult part =
      SearchCollection(packets, "target", SearchScope::kTexts, [&](std::size_t done, std::size_t) {
        steps.emplace_back(done, 0);
        // False at item 40 ends the search, yet that item still counts and its hits would be kept.
        return done < 40;
      });
  EXPECT_TRUE(part.stopped);
  EXPECT_EQ(part.searched, 40u);
  EXPECT_EQ(steps.size(), 40u);
  // Six hits in P1.TVO (five texts and the subject of item 10), then items 6 and 10 of P2.TVO,
  // which are items 36 and 40 of the whole.
  EXPECT_EQ(Names(part.hits), std::vector<std::string>(expected.begin(), expected.begin() + 8));
  EXPECT_EQ(SearchTexts(packets, "target", [](std::size_t done, std::size_t) { return done < 40; })
                .size(),
            8u);

  // A callback that leaves by an exception (the program ending) takes the
  // search with it, threads and all.
  EXPECT_THROW(
      SearchTexts(packets, "target",
                  [](std::size_t, std::size_t) -> bool { throw std::runtime_error("end"); }),
      std::runtime_error);

  // On one processor (no threads) the same hits.
  cpu_set_t saved, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  CPU_ZERO(&one);
  // Takes the first processor this thread may already use. Processor 0 may be outside the allowed
  // set, and asking for it alone would then fail.
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::vector<SearchHit> single = SearchTexts(packets, "target", {});
  // Restored before the check, so the following tests get their processors back whatever the hits
  // are.
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(Names(single), expected);
}

TEST_F(CollectionSearchTest, ThreadsThatFailToStartLeaveTheSearchToTheOthers) {
  // Two packets of 12 items, every fifth holding the text: units enough for
  // several threads.
  std::vector<std::string> packets, expected;
  // Counts on over both packets: the text is in items 1, 6 and 11 of the first and 4 and 9 of the
  // second.
  int n = 0;
  for (const char* packet : {"P1.TVO", "P2.TVO"}) {
    std::vector<Snippet> snippets;
    for (int i = 1; i <= 12; ++i, ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.PAS", i);
      const bool in_text = n % 5 == 0;
      snippets.push_back(
          {name, "Other", "Ann", "", SnippetText(3000 + 41 * i, n) + (in_text ? "target" : "")});
      if (in_text) expected.push_back(std::string(packet) + "/" + name + "+text");
    }
    packets.push_back(Pack(packet, snippets));
  }
  // None started: this thread searches everything; one or two: they do.
  for (int allowed : {0, 1, 2}) {
    SCOPED_TRACE(allowed);
    platform::LimitWorkerStartsForTest(allowed);
    std::size_t calls = 0;
    const SearchResult result =
        SearchCollection(packets, "target", SearchScope::kTexts, [&](std::size_t, std::size_t) {
          // A plain counter is enough only while the calls do not overlap and have ended when the
          // search returns.
          ++calls;
          return true;
        });
    // Lifts the limit again, which would otherwise hold for the searches of later tests.
    platform::LimitWorkerStartsForTest(-1);
    EXPECT_EQ(Names(result.hits), expected);
    EXPECT_EQ(result.searched, 24u);
    // One call for each of the 2 x 12 items, also when no thread started and the caller does the
    // work.
    EXPECT_EQ(calls, 24u);
  }
}

}  // namespace
}  // namespace tavo::reader
