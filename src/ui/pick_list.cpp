/*
 * Shows a list of items and moves a bar over it until a key ends the choice. PickFromList opens
 * the window that `kind` asks for, runs one PickEngine, and hands back the item number in `choice`
 * and the way out in ui.pick_exit_command. The engine draws what has changed, waits for a key,
 * offers it to the caller's function and then turns it into a command. The position is kept as
 * top_, the first item shown, and row_, the bar's row on the page, both counted from 1.
 */
#include "ui/pick_list.h"

#include <algorithm>

#include "support/strings.h"
#include "ui/ui.h"
#include "ui/windows.h"

namespace tavo::ui {

// c[0] paints the window and the plain items, c[1] the frame and the more-items mark, c[2] the
// title, c[3] the chosen item, c[4] and c[5] the marked parts of the others.
void MakePickColours(PickColours& colours, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2,
                     std::uint8_t a3, std::uint8_t a4, std::uint8_t a5) {
  colours.c = {a0, a1, a2, a3, a4, a5};
}

namespace {

constexpr std::uint8_t kScanUp = 72, kScanDown = 80, kScanPgUp = 73, kScanPgDn = 81, kScanLeft = 75,
                       kScanRight = 77, kScanF1 = 59, kScanHome = 71, kScanEnd = 79;

// Extended keys match by scan code.
std::uint8_t CommandForScan(std::uint8_t scan) {
  switch (scan) {
    case kScanUp: return kPickUp;
    case kScanDown: return kPickDown;
    case kScanPgUp: return kPickPageUp;
    case kScanPgDn: return kPickPageDown;
    case kScanLeft: return kPickLeft;
    case kScanRight: return kPickRight;
    case kScanF1: return kPickHelp;
    case kScanHome: return kPickFirst;
    case kScanEnd: return kPickLast;
    default: return kPickNone;
  }
}

// Other keys match by character; 0 for no match.
std::uint8_t CommandForChar(std::uint8_t ch) {
  switch (ch) {
    case 5:
    case 23: return kPickUp;  // Ctrl-E, Ctrl-W
    case 24:
    case 26: return kPickDown;     // Ctrl-X, Ctrl-Z
    case 18: return kPickPageUp;   // Ctrl-R
    case 3: return kPickPageDown;  // Ctrl-C
    case 19: return kPickLeft;     // Ctrl-S
    case 4: return kPickRight;     // Ctrl-D
    case 27: return kPickEsc;
    case 13: return kPickEnter;
    case 0xFF: return kPickLeave10;
    case ' ': return kPickLeave11;
    default: return kPickNone;
  }
}

constexpr std::uint8_t kCtrlQ = 17;

}  // namespace

namespace {

// The command that begins with the key `k` (reading the second key of a
// two-key sequence).
std::uint8_t CommandOf(Console& con, KeyWord k) {
  const auto ch = static_cast<std::uint8_t>(k & 0xFF);
  // A low byte of 0 marks an extended key with its scan code in the high byte: 0x4800 is scan code
  // 72, which is Up.
  if (ch == 0) return CommandForScan(static_cast<std::uint8_t>(k >> 8));
  if (ch == kCtrlQ) {
    // The second key: upper-cased, "A".."_" taken as the control code.
    const KeyWord k2 = WaitKeyWord(con);
    std::uint8_t c2 = static_cast<std::uint8_t>(k2 & 0xFF);
    if (c2 == 0) return kPickNone;
    c2 = support::ToUpperChar(c2);
    if (c2 >= 'A' && c2 <= '_') c2 = static_cast<std::uint8_t>(c2 - 64);
    if (c2 == 18) return kPickFirst;  // Ctrl-Q Ctrl-R
    if (c2 == 3) return kPickLast;    // Ctrl-Q Ctrl-C
    return kPickNone;
  }
  // The table goes first, so the space bar and code 0xFF leave the list and are not reported as
  // kPickChar.
  const std::uint8_t cmd = CommandForChar(ch);
  if (cmd != kPickNone) return cmd;
  return ch >= 32 && ch != 127 ? kPickChar : kPickNone;
}

// Keeps references to the two functions it is given, so both must live until Run returns. top_
// runs from 1 to max_top_ and row_ from 1 to visible_, which needs at least one visible row;
// PickFromList checks that before Start.
class PickEngine {
 public:
  // `area` with its top and left raised to at least 1.
  PickEngine(Ui& ui, const ItemTextFn& item_text, int count, const Rect& area,
             const PickColours& colours, const PickKeyFn& on_key)
      : ui_(ui),
        con_(ui.con),
        item_text_(item_text),
        count_(count),
        colours_(colours),
        on_key_(on_key),
        area_(area) {
    w_ = area_.Width();
    h_ = area_.Height();
    f_ = w_ - 2;
    // A row is padded by character count, and a pair of tildes takes no cell, so the text may be
    // two characters longer. The first item decides this for the whole list.
    if (count_ > 0 && item_text_(1).find('~') != std::string::npos) f_ += 2;
    visible_ = std::min(h_ - 2, count_);
    // 20 items in 6 rows give 15, the top at which item 20 is in the last row. A list that fits
    // whole has 1 here, and only such a list wraps around.
    max_top_ = count_ - visible_ + 1;
    wrap_ = max_top_ == 1;
  }

  int Visible() const { return visible_; }

  void Start(int choice) {
    if (choice < 1 || choice > count_) choice = 1;
    top_ = 1;
    if (choice < top_) top_ = choice;
    // Choice 10 with 6 rows gives top_ 5 and row_ 6, so the item starts in the last row.
    if (choice >= top_ + visible_) top_ = choice - visible_ + 1;
    row_ = choice - top_ + 1;
  }

  int Chosen() const { return top_ + row_ - 1; }

  std::uint8_t Run() {
    int drawn_top = -1;
    int drawn_chosen = 0;
    for (;;) {
      // Scrolling redraws all rows; a move inside the page redraws just the old and the new item.
      // The starting -1 matches no top_, so the first pass draws everything.
      if (top_ != drawn_top) {
        for (int r = 1; r <= visible_; ++r) DrawItem(top_ + r - 1, r);
        DrawIndicator();
        drawn_top = top_;
      } else {
        if (drawn_chosen != Chosen()) DrawItem(drawn_chosen, drawn_chosen - top_ + 1);
        DrawItem(Chosen(), row_);
      }
      drawn_chosen = Chosen();
      const KeyWord key = WaitKeyWord(con_);
      // The caller's function sees a key before it becomes a command. For Ctrl-Q it gets only the
      // first key; CommandOf reads the second itself.
      if (on_key_) {
        const PickKeyAction action = on_key_(key, Chosen());
        if (action == PickKeyAction::kLeave) {
          ui_.pick_exit_key = key;
          return kPickKey;
        }
        if (action == PickKeyAction::kDone) {
          // Whatever the action showed over the list is gone: all of it again.
          con_.HiddenCursor();
          drawn_top = -1;
          continue;
        }
      }
      const std::uint8_t cmd = CommandOf(con_, key);
      switch (cmd) {
        case kPickEsc:
        case kPickEnter:
        case kPickLeave10:
        case kPickLeave11: return cmd;
        case kPickUp:
        case kPickLeft: Up(); break;
        case kPickDown:
        case kPickRight: Down(); break;
        case kPickPageUp: PageUp(); break;
        case kPickPageDown: PageDown(); break;
        case kPickFirst:
          top_ = 1;
          row_ = 1;
          break;
        case kPickLast:
          top_ = max_top_;
          row_ = visible_;
          break;
        default: break;  // help is empty here; characters do not search
      }
    }
  }

 private:
  void Up() {
    if (row_ > 1) {
      --row_;
    } else if (top_ > 1) {
      --top_;
    } else if (wrap_) {
      top_ = max_top_;
      row_ = visible_;
    }
  }

  void Down() {
    if (row_ < visible_) {
      ++row_;
    } else if (top_ < max_top_) {
      ++top_;
    } else if (wrap_) {
      top_ = 1;
      row_ = 1;
    }
  }

  void PageUp() {
    if (top_ > 1) {
      // Goes back by visible_ items unless the start stops it: with 6 rows, top_ 10 and row_ 4 the
      // bar goes from item 13 to item 7, now in the first row.
      top_ = std::max(1, top_ - (visible_ - row_ + 1));
      row_ = 1;
    } else if (row_ > 1) {
      row_ = 1;
    } else if (wrap_) {
      top_ = max_top_;
      row_ = visible_;
    }
  }

  void PageDown() {
    if (top_ < max_top_) {
      // Goes on by visible_ items unless the end stops it: with 6 rows, top_ 3 and row_ 4 it moves
      // from item 6 to item 12.
      top_ = std::min(top_ + row_, max_top_);
      row_ = visible_;
    } else if (row_ < visible_) {
      row_ = visible_;
    } else if (wrap_) {
      top_ = 1;
      row_ = 1;
    }
  }

  void DrawItem(int n, int r) {
    std::string text = n <= count_ ? item_text_(n) : std::string();
    text.resize(static_cast<std::size_t>(std::max(f_, 0)), ' ');
    const bool chosen = n == Chosen();
    const std::uint8_t attr = chosen ? colours_.c[3] : colours_.c[0];
    std::replace(text.begin(), text.end(), '~', '\x01');
    const Pos at{area_.top + r, area_.left + 1};
    if (text.find_first_of("\x01\x02") != std::string::npos) {
      const std::uint8_t attrs[4] = {attr, chosen ? attr : colours_.c[5],
                                     chosen ? attr : colours_.c[4], attr};
      con_.PutFlexText(at, attrs, text);
    } else {
      con_.PutText(at, attr, text);
    }
    if (chosen) SetCursorAt(con_, at);
  }

  void DrawIndicator() {
    if (visible_ >= count_ || w_ - 2 <= 5) return;
    std::string s = " ";
    s += top_ == 1 ? ' ' : '\x18';
    s += top_ == max_top_ ? ' ' : '\x19';
    // Both forms end at right - 2: 13 characters from right - 14, or 4 from right - 5.
    if (w_ - 2 > 14) {
      s += " for more ";
      con_.PutText({area_.bottom, area_.right - 14}, colours_.c[1], s);
    } else {
      s += ' ';
      con_.PutText({area_.bottom, area_.right - 5}, colours_.c[1], s);
    }
  }

  Ui& ui_;
  Console& con_;
  const ItemTextFn& item_text_;
  int count_;
  PickColours colours_;
  const PickKeyFn& on_key_;
  Rect area_;
  int w_, h_, f_;
  int visible_, max_top_;
  bool wrap_;
  int top_ = 1, row_ = 1;
};

}  // namespace

bool PickFromList(Ui& ui, const ItemTextFn& item_text, int count, const Rect& area,
                  const PickColours& colours, std::string_view title, ShadowType shadow, int kind,
                  int& choice) {
  // The temporary lives until the call returns, which covers the reference the engine keeps; being
  // empty, it is not called.
  return PickFromList(ui, item_text, count, area, colours, title, shadow, kind, choice,
                      PickKeyFn{});
}

bool PickFromList(Ui& ui, const ItemTextFn& item_text, int count, const Rect& area,
                  const PickColours& colours, std::string_view title, ShadowType shadow, int kind,
                  int& choice, const PickKeyFn& on_key) {
  Console& con = ui.con;
  WindowStack& ws = ui.windows;
  const Rect box{std::max(area.top, 1), std::max(area.left, 1), area.bottom, area.right};
  PickEngine engine(ui, item_text, count, box, colours, on_key);
  const int h = box.Height();

  const int before = ws.Count();
  if (kind == kPickKindDialog) {
    ws.OpenDialog(box, h + 2, colours.c[0], shadow, CloseEffect::Animated);
    if (!title.empty())
      ws.WriteEdgeShifted(EdgeRow::Top, EdgeAlign::Centre, EdgeShift::Up, colours.c[2], title);
  } else if (kind == kPickKindFramed) {
    ws.OpenFramedWindow(box, colours.c[0], colours.c[1], 3, shadow, CloseEffect::Animated,
                        LitEdges::BottomRight);
    if (!title.empty()) ws.WriteEdge(EdgeRow::Top, EdgeAlign::Centre, colours.c[2], title);
  } else {
    // Without a window of its own the title goes on the edge of the window
    // the list is drawn in.
    if (kind != kPickKindNoWindow) {
      ws.OpenWindow(box, colours.c[0], colours.c[1], kind, shadow, CloseEffect::Animated);
    }
    if (!title.empty()) ws.WriteEdge(EdgeRow::Top, EdgeAlign::Centre, colours.c[2], title);
  }
  // Compared with the count before, so that close shuts a window only if one was really added
  // here.
  const bool opened = ws.Count() > before;

  auto close = [&] {
    if (kind == kPickKindNoWindow) {
      con.current_attr = colours.c[0];
      ws.ClearWindow();
    } else if (opened) {
      ws.CloseWindowPlain();
    }
  };

  // Nothing can be chosen: `choice` and ui.pick_exit_command keep their old values, so callers
  // must test the result first.
  if (count <= 0 || engine.Visible() <= 0) {
    close();
    return false;
  }
  std::uint16_t pos = 0, shape = 0;
  con.GetCursorState(pos, shape);
  engine.Start(choice);
  con.HiddenCursor();
  const std::uint8_t cmd = engine.Run();
  // Written after Esc too; pick_exit_command tells whether the item was really taken.
  choice = engine.Chosen();
  ui.pick_exit_command = cmd;
  con.SetCursorState(pos, shape);
  close();
  return true;
}

}  // namespace tavo::ui
