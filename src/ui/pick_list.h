// The pick list: one item of a list chosen in a window, the list scrolling
// under a highlighted bar, left with Enter (choose) or Esc (give up).
// One column, vertical order; no mouse and no search by typed letters.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/screen.h"
#include "ui/windows.h"

namespace tavo::ui {

class Ui;

// The text of item n (1..Count); may hold "~" for in-line highlights.
using ItemTextFn = std::function<std::string(int)>;

// [0] ordinary item, [1] frame and scroll indicator, [2] title, [3] chosen
// item, [4] second in-line highlight, [5] first in-line highlight.
struct PickColours {
  std::array<std::uint8_t, 6> c{};
};
void MakePickColours(PickColours& colours, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2,
                     std::uint8_t a3, std::uint8_t a4, std::uint8_t a5);

// Pick commands.
enum PickCommand : std::uint8_t {
  kPickNone = 0,
  kPickChar = 1,
  kPickUp = 2,
  kPickDown = 3,
  kPickPageUp = 4,
  kPickPageDown = 5,
  kPickLeft = 6,
  kPickRight = 7,
  kPickEsc = 8,
  kPickEnter = 9,
  kPickLeave10 = 10,
  kPickLeave11 = 11,
  kPickHelp = 12,
  kPickFirst = 13,
  kPickLast = 14,
  kPickMouse = 15,
  // Left on a key of the caller's own (see PickKeyFn).
  kPickKey = 16,
};

// Window kinds: 0 the current window, 11 a dialog, 12 a 3-D single-line
// frame, anything else a window with that frame style.
inline constexpr int kPickKindNoWindow = 0;
inline constexpr int kPickKindDialog = 11;
inline constexpr int kPickKindFramed = 12;

// What a key of the caller's own does in a list: nothing (the key table takes
// it as usual), an action done with the list still shown (the caller may open
// boxes and windows over it; the list is drawn again afterwards), or the end
// of the list.
enum class PickKeyAction { kNotMine, kDone, kLeave };
// Sees every key (the first of a two-key sequence) before the key table does,
// with the item under the bar.
using PickKeyFn = std::function<PickKeyAction(KeyWord key, int chosen)>;

// Shows `count` items in the rectangle `area` (its frame included; a top or
// left below 1 is raised to 1) and lets the user move.
// Returns false (nothing shown, the window stack as before) for an empty list
// or a rectangle without item rows. Otherwise `choice` is the item under the
// bar on leaving and ui.pick_exit_command the command that left (8 Esc,
// 9 Enter, 10, 11 Space). `choice` on entry is the starting item (0 or above
// count: item 1).
bool PickFromList(Ui& ui, const ItemTextFn& item_text, int count, const Rect& area,
                  const PickColours& colours, std::string_view title, ShadowType shadow, int kind,
                  int& choice);
// The same with keys of the caller's own: a key `on_key` answers kLeave for
// leaves the list with kPickKey, the key in ui.pick_exit_key.
bool PickFromList(Ui& ui, const ItemTextFn& item_text, int count, const Rect& area,
                  const PickColours& colours, std::string_view title, ShadowType shadow, int kind,
                  int& choice, const PickKeyFn& on_key);

}  // namespace tavo::ui
