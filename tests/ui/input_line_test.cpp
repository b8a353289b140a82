#include "ui/input_line.h"

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace tavo::ui {
namespace {

struct EditCase {
  const char* name;
  std::string start;
  // Number of characters taken from the default mask, and so the width of the field.
  int mask_len;
  CharClass char_class;
  std::vector<int> keys;  // KeyCodes; the script ends with a terminator
  std::string result;
  int end_key;
  int refusals;
};

// Control keys have the letter's place in the alphabet as code: 4 is Ctrl-D, 18 Ctrl-R, 19 Ctrl-S
// and 25 Ctrl-Y. Ctrl-F goes to the end of the text.
const int kF = 6;  // Ctrl-F
// clang-format off
const EditCase kEditCases[] = {
    {"first key replaces the text", "C:\\DATA", 43, CharClass::Any, {'D', 13}, "D", 13, 0},
    {"insert after Right", "C:\\DATA", 43, CharClass::Any, {kKeyRight, 'D', 13}, "CD:\\DATA", 13, 0},
    {"Ctrl-D moves like Right", "abc", 43, CharClass::Any, {4, 4, 'X', 13}, "abXc", 13, 0},
    {"Ctrl-R brings the start back, cursor at the start", "abc", 43, CharClass::Any,
     {'x', 'y', 18, kKeyDel, 13}, "bc", 13, 0},
    {"after Ctrl-R the first key replaces again", "abc", 43, CharClass::Any, {'x', 18, 'z', 13}, "z",
     13, 0},
    {"CharClass 2 upper-cases as typed", "", 43, CharClass::Upper, {'c', ':', '\\', 't', 0x82, 13},
     "C:\\T\x90", 13, 0},
    {"CharClass 4 refuses a plus sign", "", 43, CharClass::Integer, {'1', '+', '-', '2', 13}, "1-2",
     13, 1},
    {"CharClass 1 refuses digits", "", 43, CharClass::Letters, {'a', '1', ' ', 'B', 13}, "a B", 13, 1},
    {"CharClass 3 lower-cases capitals", "", 43, CharClass::Lower, {'A', 'b', 13}, "ab", 13, 0},
    {"full field refuses", "", 3, CharClass::Any, {'a', 'b', 'c', 'd', 13}, "abc", 13, 1},
    {"a text longer than the field keeps its tail", "abcdef", 4, CharClass::Any,
     {kKeyRight, 'X', 13}, "aXbcdef", 13, 0},
    {"backspace and delete", "abcd", 43, CharClass::Any,
     {kKeyEnd, kKeyBackspace, kKeyHome, kKeyDel, 13}, "bc", 13, 0},
    {"left from the end, then type", "abcd", 43, CharClass::Any, {kF, kKeyLeft, 19, 'X', 13}, "abXcd",
     13, 0},
    {"Ctrl-Y empties", "abcd", 43, CharClass::Any, {25, 13}, "", 13, 0},
    {"Esc ends with the edited text", "abc", 43, CharClass::Any, {kKeyRight, 'Z', 27}, "aZbc", 27, 0},
    {"Down ends the edit", "abc", 43, CharClass::Any, {kKeyDown}, "abc", kKeyDown, 0},
    {"other keys are ignored", "abc", 43, CharClass::Any, {kKeyF1, kKeyUp, 13}, "abc", 13, 0},
};
// clang-format on

struct EditLineTest : UiFixture {};

TEST_F(EditLineTest, KeyScripts) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case starts the bell count at zero and keeps unread keys from reaching
    // the next case.
    UiRig rig;
    for (int k : c.keys) rig.Keys({k});
    std::string value = c.start;
    const std::uint8_t end =
        EditLine(rig.ui, value, {10, 5}, CharRange(32, 255), CharsOf({13, 27, kKeyDown}), 0x3F,
                 rig.ui.default_mask.substr(0, static_cast<std::size_t>(c.mask_len)), c.char_class);
    EXPECT_EQ(value, c.result);
    EXPECT_EQ(end, c.end_key);
    EXPECT_EQ(rig.backend->bells, c.refusals);
    // Keys left over would mean that the edit ended before its last key.
    EXPECT_TRUE(rig.backend->ScriptEmpty());
    // The field shows the result, padded to the mask.
    std::string shown = c.result;
    // This also cuts: "aXbcdef" in a field of 4 is shown as "aXbc", although the value keeps its
    // seven characters.
    shown.resize(static_cast<std::size_t>(c.mask_len), ' ');
    EXPECT_EQ(rig.Text(10, 5, c.mask_len), shown);
  }
}

TEST_F(EditLineTest, FullValueDropsItsLastCharacterOnInsert) {
  std::string value(43, 'a');
  // The last character differs from the rest so that its loss can be seen. 'X' goes in at the
  // second place, 'z' falls off, and the length stays 43.
  value[42] = 'z';
  Keys({kKeyRight, 'X', 13});
  EditLine(ui, value, {10, 5}, CharRange(32, 127), CharsOf({13}), 0x3F,
           ui.default_mask.substr(0, 43), CharClass::Any);
  EXPECT_EQ(value, "aX" + std::string(41, 'a'));
}

TEST_F(EditLineTest, TerminatorsAreUpperCasedAndAttrIsRestored) {
  con.current_attr = 0x1E;
  std::string value = "abc";
  Keys({'q'});
  // 'q' is in the allowed range too, so the test for terminators has to come before typing;
  // otherwise it would replace "abc".
  EXPECT_EQ(EditLine(ui, value, {10, 5}, CharRange(32, 127), CharsOf({'Q'}), 0x3F,
                     ui.default_mask.substr(0, 10), CharClass::Any),
            'Q');
  EXPECT_EQ(value, "abc");
  // The field's colour is used only during the edit; the caller's attribute comes back while the
  // cells keep 3Fh.
  EXPECT_EQ(con.current_attr, 0x1E);
  EXPECT_EQ(con.At({10, 5}).attr, 0x3F);
}

TEST_F(EditLineTest, TildeMaskStartsAfterTheTextAndTypingStillReplacesIt) {
  std::string value = "abc";
  std::vector<int> columns;
  ui.SetReadKeyHook([&, keys = std::vector<std::uint8_t>{'x', 'y', 'z', 13}]() mutable {
    // The column is noted before each key is handed over, so it shows where the previous key left
    // the cursor.
    columns.push_back(con.CursorColumn());
    const std::uint8_t k = keys.front();
    keys.erase(keys.begin());
    return k;
  });
  EditLine(ui, value, {10, 5}, CharRange(32, 127), CharsOf({13}), 0x3F, " ~#####", CharClass::Any);
  EXPECT_EQ(value, "xyz");
  EXPECT_EQ(backend->bells, 0);
  // After the text at first; the first key starts the field over.
  EXPECT_EQ(columns, (std::vector<int>{8, 6, 7, 8}));
}

TEST_F(EditLineTest, AllowedSetRefuses) {
  std::string value;
  Keys({'a', 0x82, 13});
  EditLine(ui, value, {10, 5}, CharRange(32, 127), CharsOf({13}), 0x3F,
           ui.default_mask.substr(0, 10), CharClass::Any);
  // 82h is 130, outside the allowed 32 to 127, so it is refused with a bell even though the class
  // is Any.
  EXPECT_EQ(value, "a");
  EXPECT_EQ(backend->bells, 1);
}

TEST_F(EditLineTest, NarrowWindowScrollsTheField) {
  // From column 2 to the right edge at 12 there is room for ten characters.
  con.SetTextWindow(Rect{1, 1, 25, 12});  // field width 10 of a 20-character mask
  std::string value;
  Type("abcdefghijklmn");
  Keys({13});
  EditLine(ui, value, {3, 2}, CharRange(32, 127), CharsOf({13}), 0x3F,
           ui.default_mask.substr(0, 20), CharClass::Any);
  EXPECT_EQ(value, "abcdefghijklmn");
  // The field shows the last nine of the 14 characters and keeps one cell free for the cursor.
  EXPECT_EQ(Text(3, 2, 10), "fghijklmn ");
}

// --- the prompt ---

struct PromptTest : UiFixture {
  std::uint8_t Prompt(std::string& value, int history_id) {
    return PromptLine(ui, value, " Search ", " Find : ", 0x70, 0x3F, 0x7E, CharClass::Any,
                      history_id);
  }
};

// The prompts take the letters of code page 437 (upper-cased by its rules
// where the field upper-cases); a text typed past the field's end is cut,
// and the prompt's caller learns so.
TEST_F(PromptTest, TakesCodePageLettersAndTellsOfACutText) {
  std::string value;
  Keys({'g', 'r', 0x94, 0xE1, 'e', 0x82, 13});  // "größe" and an e acute
  EXPECT_EQ(PromptLine(ui, value, " T ", " Path : ", 0x70, 0x3F, 0x7E, CharClass::Upper, 255), 13);
  EXPECT_EQ(value,
            "GR\x99\xE1"
            "E\x90");
  EXPECT_EQ(backend->bells, 1);  // the prompt's chirp; nothing refused
  EXPECT_FALSE(ui.edit_overflow);

  value.clear();
  Type(std::string(60, 'x'));  // the field of " Find : " holds 54
  Keys({13});
  Prompt(value, 0);
  EXPECT_EQ(value, std::string(54, 'x'));
  EXPECT_TRUE(ui.edit_overflow);
}

TEST_F(PromptTest, WithoutHistoryDownEndsAndNothingIsStored) {
  std::string value = "abc";
  Keys({13});
  EXPECT_EQ(Prompt(value, kNoHistory), 13);
  Keys({kKeyDown});
  // With no list to open, Down is passed back to the caller as the ending key.
  EXPECT_EQ(Prompt(value, kNoHistory), kKeyDown);
  EXPECT_EQ(ui.history.HistoryEntries(kNoHistory), 0);
  EXPECT_EQ(ui.windows.Count(), 0);
  EXPECT_NE(Text(15, 73, 1), "\x19");
}

TEST_F(PromptTest, HistoryStoresAndOffersEntries) {
  std::string value;
  for (const char* t : {"alpha", "beta", "gamma"}) {
    value.clear();
    Type(t);
    Keys({13});
    EXPECT_EQ(Prompt(value, 1), 13);
  }
  EXPECT_EQ(ui.history.HistoryEntries(1), 3);
  // Entry 0 is the newest, so the order is gamma, beta, alpha.
  EXPECT_EQ(ui.history.HistoryEntry(1, 0), "gamma");

  // Down opens the list on the newest; Down again and Enter takes "beta".
  value = "x";
  // One Enter both takes the entry and ends the prompt; a second read would find the script empty
  // and throw.
  Keys({kKeyDown, kKeyDown, 13});
  EXPECT_EQ(Prompt(value, 1), 13);
  EXPECT_EQ(value, "beta");
  EXPECT_EQ(ui.history.HistoryEntries(1), 3);  // a chosen entry is not stored again
  EXPECT_EQ(ui.windows.Count(), 0);

  // Esc in the list goes back to the prompt with the edited text.
  value = "x";
  // The first Esc closes only the list, the second ends the prompt.
  Keys({kKeyRight, 'y', kKeyDown, 27, 27});
  EXPECT_EQ(Prompt(value, 1), 27);
  EXPECT_EQ(value, "xy");

  // Space leaves the list with command 11: the prompt ends with Down.
  value = "x";
  Keys({kKeyDown, ' '});
  EXPECT_EQ(Prompt(value, 1), kKeyDown);
  EXPECT_EQ(ui.pick_exit_command, 11);

  // An id without entries: the list is not shown, Down ends the prompt.
  Keys({kKeyDown});
  EXPECT_EQ(Prompt(value, 2), kKeyDown);
}

TEST_F(PromptTest, HistoryListScreen) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, 0xB1);
  // DIR10 is added last and so heads the list; two steps down from it reach DIR8.
  for (int i = 1; i <= 10; ++i) ui.history.AddToHistory(1, "C:\\TAVO\\DIR" + std::to_string(i));
  std::string value = "C:\\";
  // Down opens the list; two steps down; then the script runs out with the list shown.
  Keys({kKeyDown, kKeyDown, kKeyDown});
  EXPECT_THROW(Prompt(value, 1), platform::HeadlessOutOfKeys);
  EXPECT_TRUE(Matches("history_list"));
  EXPECT_EQ(Text(15, 73, 1), "\x19");  // entries exist: arrow on the right edge
}

// --- the history pool ---

TEST(HistoryPoolTest, DuplicatesAndCapacity) {
  HistoryPool pool;
  pool.AddToHistory(1, "same");
  pool.AddToHistory(2, "same");
  pool.AddToHistory(1, "other");
  // Adding a text again moves it to the front instead of storing it twice, and only within its own
  // id. The empty text below is not stored at all.
  pool.AddToHistory(1, "same");
  pool.AddToHistory(1, "");
  EXPECT_EQ(pool.HistoryEntries(1), 2);
  EXPECT_EQ(pool.HistoryEntry(1, 0), "same");
  EXPECT_EQ(pool.HistoryEntry(1, 1), "other");
  // An index past the last entry gives an empty text.
  EXPECT_EQ(pool.HistoryEntry(1, 2), "");
  EXPECT_EQ(pool.HistoryEntries(2), 1);
  pool.AddToHistory(1, "Same");  // case counts
  EXPECT_EQ(pool.HistoryEntries(1), 3);

  // Fill: 1 + n * (97 + 3) bytes; the pool holds 10 entries of 97 characters.
  HistoryPool full;
  for (int i = 0; i < 10; ++i)
    full.AddToHistory(3, std::string(96, 'a') + static_cast<char>('0' + i));
  // Each entry takes its length and 3 bytes more, so ten of them make 1 + 10 * 100.
  EXPECT_EQ(full.UsedBytes(), 1001);
  full.AddToHistory(4, std::string(20, 'n'));  // 1001 + 23 reaches 1024: the oldest goes
  EXPECT_EQ(full.HistoryEntries(3), 9);
  // Entry 8 is now the oldest of id 3. It ends in '1', so the one ending in '0' was dropped,
  // though the new text has another id.
  EXPECT_EQ(full.HistoryEntry(3, 8), std::string(96, 'a') + '1');
  EXPECT_EQ(full.HistoryEntry(4, 0), std::string(20, 'n'));
  // The pool holds 1001 + 23 - 100 = 924 bytes, and this text needs 253 more, 1177 in all.
  // Dropping one entry leaves 1077, still too many, so a second goes and 977 remain.
  full.AddToHistory(4, std::string(250, 'b'));
  EXPECT_LT(full.UsedBytes(), HistoryPool::kPoolBytes);
  EXPECT_EQ(full.HistoryEntries(3), 7);
}

}  // namespace
}  // namespace tavo::ui
