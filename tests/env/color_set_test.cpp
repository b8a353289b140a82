/*
 * Checks that the six named color sets are found by name, hold the expected entries and give their
 * names back, and that the current colors can switch sets. A name leads to an id and the id to the
 * stored set. Selecting a set also takes a monochrome flag; when it is true, kMonochromeSet is
 * used in place of the set asked for.
 */
#include "env/color_set.h"

#include <gtest/gtest.h>

namespace tavo::env {
namespace {

TEST(ColorSetTest, NamesAndWrittenNames) {
  struct Case {
    const char* name;
    ColorSetId id;
    std::uint8_t entry1, entry3, entry8;
  };
  const Case cases[] = {
      {"LIGHTGRAY", ColorSetId::kLightGray, 0x78, 0x70, 0x38},
      {"BLUE", ColorSetId::kBlue, 0x1F, 0x13, 0x38},
      {"CYAN", ColorSetId::kCyan, 0x3F, 0x31, 0x38},
      {"GREEN", ColorSetId::kGreen, 0x2F, 0x20, 0x28},
      {"MAGENTA", ColorSetId::kMagenta, 0x5F, 0x50, 0x38},
      {"RED", ColorSetId::kRed, 0x4F, 0x47, 0x38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ColorSetByName(c.name), c.id);
    const ColorSet& set = StoredColorSet(c.id);
    EXPECT_EQ(set[1], c.entry1);
    EXPECT_EQ(set[3], c.entry3);
    EXPECT_EQ(set[8], c.entry8);
    EXPECT_EQ(ColorSetNameOf(set), c.name);
  }
  EXPECT_EQ(ColorSetByName("blue"), std::nullopt);  // callers upper-case first
  EXPECT_EQ(ColorSetByName("MONOCHROME"), std::nullopt);
  EXPECT_EQ(ColorSetNameOf(kMonochromeSet), "");
}

TEST(ColorSetTest, CurrentSetStartsLightGrayAndHonoursMonochrome) {
  CurrentColors colors;
  EXPECT_EQ(colors.Set(), kLightGraySet);
  EXPECT_EQ(colors[4], 0x7F);
  colors.Select(kBlueSet, false);
  EXPECT_EQ(colors[1], 0x1F);
  colors.Select(kBlueSet, IsMonochromeDisplay(5, 3));
  EXPECT_EQ(colors.Set(), kMonochromeSet);
  for (int kind : {3, 5, 7}) EXPECT_TRUE(IsMonochromeDisplay(kind, 3)) << kind;
  for (int kind : {0, 1, 2, 4, 6, 8}) EXPECT_FALSE(IsMonochromeDisplay(kind, 3)) << kind;
  // Kind 6 is refused above with 3 as the second argument, so here the 7 alone turns the answer to
  // true.
  EXPECT_TRUE(IsMonochromeDisplay(6, 7));
}

}  // namespace
}  // namespace tavo::env
