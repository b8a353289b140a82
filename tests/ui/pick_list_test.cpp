#include "ui/pick_list.h"

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace tavo::ui {
namespace {

struct PickCase {
  const char* name;
  int count;
  int start;
  std::vector<int> keys;  // KeyCodes, ending with a key that leaves
  int choice;
  int command;
  int top;  // item in the first row on leaving
};

constexpr int kCtrlQ = 17;
constexpr int kCharFF = 0x1FF;  // the character FFh (not an extended key)
// A window of rows 5..12: six item rows.
const PickCase kCases[] = {
    {"wrap: Up on item 1 of 3", 3, 1, {kKeyUp, 27}, 3, 8, 1},
    {"wrap: Down on item 3 of 3", 3, 3, {kKeyDown, 13}, 1, 9, 1},
    {"wrap: PgDn on item 1 of 3", 3, 1, {kKeyPgDn, 13}, 3, 9, 1},
    {"wrap: PgDn on the last item", 3, 3, {kKeyPgDn, 13}, 1, 9, 1},
    {"Down from item 6 of 10 scrolls", 10, 6, {kKeyDown, 13}, 7, 9, 2},
    {"Down on item 10 of 10 stays", 10, 10, {kKeyDown, 24, 13}, 10, 9, 5},
    {"Up on item 1 of 10 stays", 10, 1, {kKeyUp, 13}, 1, 9, 1},
    {"PgDn from item 1 of 20", 20, 1, {kKeyPgDn, 13}, 7, 9, 2},
    {"PgDn then PgUp", 20, 1, {kKeyPgDn, kKeyPgUp, 13}, 1, 9, 1},
    {"Ctrl-C and Ctrl-R page", 20, 1, {3, 3, 18, 13}, 7, 9, 7},
    {"Ctrl-Q C is End", 20, 4, {kCtrlQ, 'C', 13}, 20, 9, 15},
    {"Ctrl-Q r is Home", 20, 15, {kCtrlQ, 'r', 13}, 1, 9, 1},
    {"Ctrl-Q Ctrl-R is Home", 20, 15, {kCtrlQ, 18, 13}, 1, 9, 1},
    {"Ctrl-Q and another key do nothing", 20, 5, {kCtrlQ, 'x', 13}, 5, 9, 1},
    {"End and Home", 20, 1, {kKeyEnd, kKeyUp, 13}, 19, 9, 15},
    {"WordStar keys", 10, 5, {5, 23, 26, 26, 26, 19, 4, 4, 13}, 7, 9, 2},
    {"plain characters and F1 do nothing", 10, 2, {'a', kKeyF1, 127, 13}, 2, 9, 1},
    {"Space leaves with 11", 10, 2, {' '}, 2, 11, 1},
    {"character FFh leaves with 10", 10, 2, {kCharFF}, 2, 10, 1},
    {"start 0 is item 1", 10, 0, {13}, 1, 9, 1},
    {"start past the end is item 1", 10, 11, {13}, 1, 9, 1},
    {"start below the first page", 20, 12, {13}, 12, 9, 7},
};

std::string Item(int n) { return "item " + std::to_string(n); }

// Keeps the screen as last shown, which is the list as it stood when the
// key that left it was read.
struct LastScreenBackend : platform::HeadlessBackend {
  std::vector<platform::Cell> shown;
  void Present(const std::vector<platform::Cell>& cells, platform::Pos, std::uint16_t,
               bool) override {
    shown = cells;
  }
  std::string Row(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(shown[(row - 1) * 80 + c - 1].ch);
    return s;
  }
};

TEST(PickListTest, KeyScripts) {
  for (const PickCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* backend = new LastScreenBackend();
    platform::Console con{std::unique_ptr<platform::ConsoleBackend>(backend)};
    Ui ui{con};
    for (int k : c.keys) {
      backend->PushKeys({k == kCharFF ? CharKey(0xFF) : KeyWordFor(static_cast<std::uint8_t>(k))});
    }
    PickColours colours;
    MakePickColours(colours, 0x70, 0x70, 0x7E, 0x3F, 0x0F, 0x0F);
    int choice = c.start;
    const auto before = con.Cells();
    ASSERT_TRUE(PickFromList(ui, Item, c.count, Rect{5, 10, 12, 40}, colours, " List ",
                             ShadowType::Left, kPickKindFramed, choice));
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(ui.pick_exit_command, c.command);
    EXPECT_EQ(ui.windows.Count(), 0);
    EXPECT_TRUE(con.Cells() == before);
    EXPECT_TRUE(backend->ScriptEmpty());
    // Item rows 6..11 from column 11; the chosen one highlighted.
    std::string top_text = Item(c.top);
    top_text.resize(29, ' ');
    EXPECT_EQ(backend->Row(6, 11, 29), top_text);
    EXPECT_EQ(backend->shown[(5 + c.choice - c.top) * 80 + 10].attr, 0x3F);
  }
}

// Keys of the caller's own: an action with the list still up (the list is
// drawn again over whatever the action showed), a key that leaves, and the
// keys the caller leaves to the table.
TEST_F(UiFixture, PickListCallerKeysActInPlaceOrLeave) {
  PickColours colours;
  MakePickColours(colours, 0x70, 0x70, 0x7E, 0x3F, 0x0F, 0x0F);
  std::vector<int> acted;
  PickKeyFn on_key = [&](KeyWord key, int chosen) {
    const int ch = key & 0xFF;
    if (ch == 'x') {
      acted.push_back(chosen);
      con.PutText({6, 11}, 0x07, "scribbled over the list");
      return PickKeyAction::kDone;
    }
    return ch == 's' ? PickKeyAction::kLeave : PickKeyAction::kNotMine;
  };
  Keys({kKeyDown, 'x', kKeyDown, 'x', 's'});
  int choice = 1;
  ASSERT_TRUE(PickFromList(ui, Item, 10, Rect{5, 10, 12, 40}, colours, " List ", ShadowType::None,
                           kPickKindFramed, choice, on_key));
  EXPECT_EQ(acted, (std::vector<int>{2, 3}));
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(ui.pick_exit_command, kPickKey);
  EXPECT_EQ(ui.pick_exit_key, CharKey('s'));
  EXPECT_EQ(ui.windows.Count(), 0);

  // After the action the list is whole again, waiting for the next key.
  Keys({'x'});
  choice = 1;
  EXPECT_THROW(PickFromList(ui, Item, 10, Rect{5, 10, 12, 40}, colours, " List ", ShadowType::None,
                            kPickKindFramed, choice, on_key),
               platform::HeadlessOutOfKeys);
  EXPECT_EQ(Text(6, 11, 6), "item 1");
  ui.windows.CloseAllPlain();
}

TEST_F(UiFixture, PickListIndicatorAndCutItems) {
  PickColours colours;
  MakePickColours(colours, 0x70, 0x71, 0x7E, 0x3F, 0x0F, 0x0F);
  ItemTextFn text = [](int n) { return n == 2 ? std::string(40, 'x') : Item(n); };
  int choice = 5;
  // Ten items in six rows, started on item 5 then moved to the end.
  Keys({kKeyDown, kKeyEnd});
  EXPECT_THROW(PickFromList(ui, text, 10, Rect{5, 10, 12, 40}, colours, " List ", ShadowType::Left,
                            kPickKindFramed, choice),
               platform::HeadlessOutOfKeys);
  EXPECT_EQ(Text(12, 26, 13), " \x18  for more ");
  EXPECT_EQ(con.At({12, 26}).attr, 0x71);
  EXPECT_EQ(Text(6, 11, 6), "item 5");
  ui.windows.CloseAllPlain();

  // Interior of 10 columns: the short form, four characters ending at X2 - 2.
  choice = 1;
  EXPECT_THROW(PickFromList(ui, text, 10, Rect{5, 10, 12, 21}, colours, "", ShadowType::None,
                            kPickKindFramed, choice),
               platform::HeadlessOutOfKeys);
  EXPECT_EQ(Text(12, 16, 5), "  \x19 \xC4");
  EXPECT_EQ(Text(7, 11, 11), std::string(10, 'x') + "\xB3");  // item 2 cut to the field
  ui.windows.CloseAllPlain();
}

TEST_F(UiFixture, PickListTildeHighlights) {
  PickColours colours;
  MakePickColours(colours, 0x70, 0x70, 0x7E, 0x3F, 0x0E, 0x0F);
  ItemTextFn text = [](int n) { return n == 1 ? std::string("~A~bc") : std::string("~D~ef"); };
  int choice = 1;
  EXPECT_THROW(PickFromList(ui, text, 2, Rect{5, 10, 12, 40}, colours, "", ShadowType::None,
                            kPickKindFramed, choice),
               platform::HeadlessOutOfKeys);
  // Chosen item: one attribute; ordinary item: the part after "~" in colour [5].
  EXPECT_EQ(Text(6, 11, 3), "Abc");
  EXPECT_EQ(con.At({6, 11}).attr, 0x3F);
  EXPECT_EQ(con.At({6, 12}).attr, 0x3F);
  EXPECT_EQ(Text(7, 11, 3), "Def");
  EXPECT_EQ(con.At({7, 11}).attr, 0x0F);
  EXPECT_EQ(con.At({7, 12}).attr, 0x70);
  ui.windows.CloseAllPlain();
}

TEST_F(UiFixture, PickListInTheCurrentWindow) {
  ui.windows.OpenWindow(Rect::Sized({3, 5}, 12, 40), 0x1F, 0x1F, 4, ShadowType::None,
                        CloseEffect::None);
  const int before = ui.windows.Count();
  PickColours colours;
  MakePickColours(colours, 0x2F, 0x70, 0x7E, 0x3F, 0x0F, 0x0F);
  int choice = 2;
  Keys({kKeyDown, 13});
  ASSERT_TRUE(PickFromList(ui, Item, 5, Rect{3, 5, 10, 44}, colours, " Pick ", ShadowType::None,
                           kPickKindNoWindow, choice));
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(ui.windows.Count(), before);
  // The title sits on the top edge of the window the list was drawn in.
  EXPECT_EQ(Text(3, 22, 6), " Pick ");
  EXPECT_EQ(con.At({3, 22}).attr, 0x7E);
  // Left by clearing the window in the list's ordinary colour.
  EXPECT_EQ(Text(5, 6, 6), "      ");
  EXPECT_EQ(con.current_attr, 0x2F);
  EXPECT_EQ(con.At({5, 6}).attr, 0x1F);
}

TEST_F(UiFixture, EmptyPickListIsNotShown) {
  PickColours colours;
  MakePickColours(colours, 0x70, 0x70, 0x7E, 0x3F, 0x0F, 0x0F);
  const auto before = con.Cells();
  int choice = 1;
  EXPECT_FALSE(PickFromList(ui, Item, 0, Rect{5, 10, 12, 40}, colours, " List ", ShadowType::Left,
                            kPickKindFramed, choice));
  EXPECT_FALSE(PickFromList(ui, Item, 5, Rect{5, 10, 6, 40}, colours, " List ", ShadowType::Left,
                            kPickKindDialog, choice));
  EXPECT_EQ(ui.windows.Count(), 0);
  EXPECT_TRUE(con.Cells() == before);
}

}  // namespace
}  // namespace tavo::ui
