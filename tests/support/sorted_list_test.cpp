/*
 * Builds small lists with ListInit and ListAdd, then checks the order of the nodes and the Head,
 * Tail, Current and Count fields. ListInit comes first because it fixes the element size and the
 * comparison kind that later adds depend on. Text elements travel as length-prefixed blocks and
 * numbers as raw little-endian bytes. Walking once from Head and once from Tail checks the Next
 * and Prev links separately. The memory test also changes a platform figure held outside the list,
 * and puts it back when done.
 */
#include "support/sorted_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory.h"

namespace tavo::support {
namespace {

// A length-prefixed string in a block big enough for any element size used here.
struct Str {
  // ListAdd gets a bare pointer without a length, so the block must be at least as long as the
  // list's element size; the largest used is 80, in the memory test. Zero filling gives the bytes
  // after the text a defined value.
  std::uint8_t bytes[80] = {};
  explicit Str(const std::string& s) {
    // The length takes byte 0 and the text follows, so a text may have at most 79 characters.
    // "ABC" becomes 3, 'A', 'B', 'C' and then zeros.
    bytes[0] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) bytes[i + 1] = static_cast<std::uint8_t>(s[i]);
  }
};

std::string Text(const ListNode* node) {
  // Data[0] tells how many bytes to take, so no closing zero is needed.
  return std::string(reinterpret_cast<const char*>(node->Data.get()) + 1, node->Data[0]);
}

std::vector<std::string> Forward(const SortedList& list) {
  std::vector<std::string> out;
  for (const ListNode* n = list.Head; n != nullptr; n = n->Next) out.push_back(Text(n));
  return out;
}

std::vector<std::string> Backward(const SortedList& list) {
  std::vector<std::string> out;
  for (const ListNode* n = list.Tail; n != nullptr; n = n->Prev) out.push_back(Text(n));
  return out;
}

SortedList& AddAll(SortedList& list, const std::vector<std::string>& items, int mode) {
  for (const auto& s : items) {
    // The block dies at the end of each pass, yet the tests read the text later, so the list has
    // to hold its own copy of the bytes.
    Str e(s);
    ListAdd(list, e.bytes, mode, 0);
  }
  return list;
}

using V = std::vector<std::string>;

TEST(SortedList, AscendingStringsBothWays) {
  SortedList list;
  ListInit(list, 8, kCompareString);
  AddAll(list, {"B", "A", "C"}, kAddSorted);
  EXPECT_EQ(Forward(list), (V{"A", "B", "C"}));
  EXPECT_EQ(Backward(list), (V{"C", "B", "A"}));
  EXPECT_EQ(list.Count, 3u);
  // Current stays on the node added last, which is what the modes relative to Current build on.
  EXPECT_EQ(Text(list.Current), "C");

  SortedList prefixes;
  ListInit(prefixes, 8, kCompareString);
  // A prefix sorts before the longer text, and 'B' (42h) before 'a' (61h), so case counts. As a
  // signed character E1h would be -31 and come first.
  AddAll(prefixes, {"B", "ABC", "AB", "\xe1", "a"}, 1);
  EXPECT_EQ(Forward(prefixes), (V{"AB", "ABC", "B", "a", "\xe1"}));  // bytes unsigned
}

TEST(SortedList, EqualElementsGoBeforeTheirEquals) {
  SortedList list;
  ListInit(list, 8, kCompareString);
  // Only the tag tells the three equal elements apart. Each goes in front of the equals already
  // there: 1, then 2 1, then 3 2 1.
  for (int tag = 1; tag <= 3; ++tag) {
    Str e("X");
    ListAdd(list, e.bytes, kAddSorted, tag);
  }
  std::vector<int> tags;
  for (const ListNode* n = list.Head; n != nullptr; n = n->Next) tags.push_back(n->Tag);
  EXPECT_EQ(tags, (std::vector<int>{3, 2, 1}));
}

TEST(SortedList, NumericKinds) {
  auto order = [](std::uint8_t kind, std::vector<std::vector<std::uint8_t>> items) {
    SortedList list;
    // The first item sets the element size, so the items of one call must have the same length.
    ListInit(list, static_cast<std::uint16_t>(items[0].size()), kind);
    for (auto& item : items) ListAdd(list, item.data(), kAddSorted, 0);
    std::vector<std::vector<std::uint8_t>> out;
    for (const ListNode* n = list.Head; n != nullptr; n = n->Next) {
      out.emplace_back(n->Data.get(), n->Data.get() + list.ElementSize);
    }
    return out;
  };
  using B = std::vector<std::vector<std::uint8_t>>;
  // -1 and 65535 are the same 16 bits: below 0 as a signed number, above it unsigned.
  EXPECT_EQ(order(kCompareInteger, {{0, 0}, {0xFF, 0xFF}}), (B{{0xFF, 0xFF}, {0, 0}}));
  EXPECT_EQ(order(kCompareWord, {{0xFF, 0xFF}, {0, 0}}), (B{{0, 0}, {0xFF, 0xFF}}));
  // The values are 256 and 255. Comparing from the first byte would put 00h before FFh and give
  // the opposite order.
  EXPECT_EQ(order(kCompareInteger, {{0x00, 0x01}, {0xFF, 0x00}}),
            (B{{0xFF, 0x00}, {0x00, 0x01}}));  // little-endian
  EXPECT_EQ(order(kCompareByte, {{200}, {5}}), (B{{5}, {200}}));
  // 200 read as a signed byte is 200 - 256 = -56, so it goes before 5.
  EXPECT_EQ(order(kCompareShortInt, {{5}, {200}}), (B{{200}, {5}}));
  // 80h in the top byte sets the sign bit, which makes the value -2147483648.
  EXPECT_EQ(order(kCompareLongInt, {{1, 0, 0, 0}, {0, 0, 0, 0x80}}),
            (B{{0, 0, 0, 0x80}, {1, 0, 0, 0}}));

  double minus = -2.5, plus = 1.0;
  std::uint8_t a[8], b[8];
  std::memcpy(a, &plus, 8);
  std::memcpy(b, &minus, 8);
  // The result is 0 for less, 1 for equal and 2 for greater, seen from the first element: 1.0 is
  // greater than -2.5.
  EXPECT_EQ(CompareElements(kCompareReal, a, b, 8), 2);
  EXPECT_EQ(CompareElements(kCompareReal, a, a, 8), 1);
  EXPECT_EQ(CompareElements(99, a, b, 8), 0);  // an unknown kind: always "less"
}

TEST(SortedList, PositionalModes) {
  SortedList list;
  ListInit(list, 8, kCompareString);
  // The chain grows as M, A M, A B M, A B M Z, A B M Y Z. The steps can't be reordered, since
  // modes 3 and 4 place the node next to the one added just before.
  AddAll(list, {"M"}, kAddLast);
  AddAll(list, {"A"}, kAddFirst);
  AddAll(list, {"B"}, kAddAfterCurrent);  // after A
  AddAll(list, {"Z"}, kAddLast);
  AddAll(list, {"Y"}, kAddBeforeCurrent);  // before Z
  EXPECT_EQ(Forward(list), (V{"A", "B", "M", "Y", "Z"}));
  EXPECT_EQ(Backward(list), (V{"Z", "Y", "M", "B", "A"}));

  // After the last element mode 3 appends and the new node is the tail.
  AddAll(list, {"Q"}, kAddLast);
  AddAll(list, {"R"}, kAddAfterCurrent);
  EXPECT_EQ(Text(list.Tail), "R");
  EXPECT_EQ(list.Tail, list.Current);
  // Before the first element mode 4 makes the new node the head.
  AddAll(list, {"0"}, kAddFirst);
  AddAll(list, {"-"}, kAddBeforeCurrent);
  EXPECT_EQ(Text(list.Head), "-");
  EXPECT_EQ(list.Head->Prev, nullptr);
  EXPECT_EQ(list.Count, 9u);

  // An empty list has no Current to stand before or after, so these modes must all end with one
  // node that is head, tail and current at once.
  for (int mode : {0, 2, 3, 4, 5}) {
    SortedList one;
    ListInit(one, 8, kCompareString);
    AddAll(one, {"only"}, mode);
    EXPECT_EQ(one.Head, one.Tail) << mode;
    EXPECT_EQ(one.Head, one.Current) << mode;
  }
}

TEST(SortedList, HookDecidesTheOrder) {
  SortedList list;
  ListInit(list, 8, kCompareString);
  // Descending: a node "compares less" when its text is greater.
  list.CompareHook = [](const ListNode& a, const ListNode& b, int wanted) {
    // The hook is asked whether a wanted result holds, with 0 for less. Answering false to other
    // values means it never reports two nodes as equal.
    return wanted == 0 && Text(&a) > Text(&b);
  };
  AddAll(list, {"B", "A", "C"}, kAddSorted);
  EXPECT_EQ(Forward(list), (V{"C", "B", "A"}));
}

TEST(SortedList, ClearKeepsSizeAndKind) {
  SortedList list;
  ListInit(list, 8, kCompareString);
  // Set only so that the check after ListClear can show that the hook is dropped while size and
  // kind stay.
  list.CompareHook = [](const ListNode&, const ListNode&, int) { return false; };
  AddAll(list, {"A", "B", "C"}, kAddSorted);
  ListClear(list);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_EQ(list.Head, nullptr);
  EXPECT_EQ(list.Current, nullptr);
  EXPECT_EQ(list.Tail, nullptr);
  EXPECT_EQ(list.ElementSize, 8);
  EXPECT_EQ(list.CompareKind, kCompareString);
  EXPECT_FALSE(list.CompareHook);
  ListClear(list);  // on an empty list only the re-initialisation
  AddAll(list, {"D"}, kAddSorted);
  EXPECT_EQ(Forward(list), (V{"D"}));
}

TEST(SortedList, NothingEnteredWhenMemoryIsShort) {
  SortedList list;
  ListInit(list, 80, kCompareString);
  AddAll(list, {"A"}, kAddSorted);
  ListNode* before = list.Current;
  // An add needs the element size plus 1024 bytes in the largest free block. One byte less leaves
  // Count and Current as they were; exactly 1104 is enough.
  platform::SetLargestFreeBlock(80 + 1023);
  AddAll(list, {"B"}, kAddSorted);
  EXPECT_EQ(list.Count, 1u);
  EXPECT_EQ(list.Current, before);
  platform::SetLargestFreeBlock(80 + 1024);
  AddAll(list, {"C"}, kAddSorted);
  EXPECT_EQ(list.Count, 2u);
  // The figure outlives this list, so leaving it at 1104 would affect later tests in the same
  // program.
  platform::SetLargestFreeBlock(-1);
}

}  // namespace
}  // namespace tavo::support
