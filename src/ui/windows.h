// Windows: a last-in-first-out stack of framed, filled, optionally shadowed
// boxes over the full screen, and the drawing primitives they are made of.
// Opening a window saves the cells it covers (shadow included, clipped at the
// screen's edges) and makes its interior the console's text window; closing
// puts the cells back.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/screen.h"

namespace tavo::ui {

inline constexpr int kMaxWindows = 30;
inline constexpr std::uint8_t kShadowAttr = 0x08;
// Where a window casts its shadow: on the cells right of and below it, or
// left of and below it, in kShadowAttr (only the attributes change).
enum class ShadowType : std::uint8_t { None = 11, Right = 12, Left = 13 };
// How a window opens and closes: growing out of its centre and shrinking
// back into it, or at once.
enum class CloseEffect : std::uint8_t { Animated = 20, None = 21 };
// The edge pair of a panel drawn lit (white characters on the fill colour):
// top and left for a raised panel, bottom and right for a sunken one, or none.
enum class LitEdges : std::uint8_t { None = 0, TopLeft = 7, BottomRight = 8 };
// A text on the top or bottom edge of a window, at its left (behind the
// corner and one more cell when it has a frame), right or centred, and
// optionally one row above or below that edge.
enum class EdgeRow : std::uint8_t { Top = 4, Bottom = 5 };
enum class EdgeAlign : std::uint8_t { Left = 7, Right = 8, Centre = 10 };
enum class EdgeShift : std::uint8_t { None = 0, Up = 1, Down = 2 };
// Style 11 in an entry marks a dialog.
inline constexpr int kStyleDialog = 11;

struct WindowEntry {
  // The box (frame included), at least one row and one column.
  Rect box;
  // A dialog's outer frame height; for OpenWindow its height as asked.
  int outer_height = 0;
  std::uint8_t fill_attr = 0x07;
  std::uint8_t frame_attr = 0x07;
  int style = 0;
  ShadowType shadow = ShadowType::None;
  CloseEffect effect = CloseEffect::None;
  // The window-relative cursor when the next window opened on top of it.
  Pos saved_cursor;
};

// Top-left, bottom-left, top-right, bottom-right, top line, bottom line,
// left side, right side.
using FrameChars = std::array<std::uint8_t, 8>;
// The characters of frame style 1..12 (style 0 and others: blanks).
const FrameChars& FrameStyleChars(int style);

// --- drawing primitives (no stack change); cells off the screen are left
// out ---
// The right edge is lowered to the screen width; the cursor goes to (1, 1)
// afterwards.
void FillRect(Console& con, const Rect& area, std::uint8_t attr, std::uint8_t ch);
void AttrRect(Console& con, const Rect& area, std::uint8_t attr);
void FrameBox(Console& con, const FrameChars& chars, const Rect& box, std::uint8_t frame_attr,
              std::uint8_t title_attr, std::string_view title);
// Nothing for a box of less than 2 x 2.
void DrawBox(Console& con, const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
             int style);
// Black frame characters on the fill colour and one lit edge pair; drawn at
// once or exploding out of its centre.
void DrawPanel(Console& con, const Rect& box, std::uint8_t attr, int style, CloseEffect effect,
               LitEdges edge);
// The shadow of `box`.
void DrawShadow(Console& con, const Rect& box, std::uint8_t shadow_attr, ShadowType type);
void ExplodeBox(Console& con, const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
                int style);
// One animation step in milliseconds.
int AnimationStepMs(const Console& con);

class WindowStack {
 public:
  // An empty stack over the whole screen, in the console's current attribute.
  explicit WindowStack(Console& con);

  // `box` is the window's frame (or, for a dialog, its inner panel); one
  // with a top or left below 1 is moved to 1, a height or width below 1 is
  // raised to 1, as the entry records them, but drawn as given.
  void OpenWindow(const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr, int style,
                  ShadowType shadow, CloseEffect effect);
  void OpenFramedWindow(const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr, int style,
                        ShadowType shadow, CloseEffect effect, LitEdges edge);
  void OpenDialog(const Rect& box, int outer_height, std::uint8_t attr, ShadowType shadow,
                  CloseEffect effect);
  void CloseWindow();
  void CloseWindowPlain();
  void CloseAllWindows();
  void CloseAllPlain();
  void ClearWindow();
  // A text on an edge of the top window (of the screen when none is open).
  void WriteEdge(EdgeRow where, EdgeAlign align, std::uint8_t attr, std::string_view text);
  void WriteEdgeShifted(EdgeRow where, EdgeAlign align, EdgeShift shift, std::uint8_t attr,
                        std::string_view text);
  // Makes the interior of `entry` the console's text window.
  void ApplyWindow(const WindowEntry& entry);

  // A one-line notice in a framed, right-shadowed box from `at`; the caller
  // closes it with CloseWindowPlain.
  void NoticeBox(Pos at, std::uint8_t fill_attr, std::uint8_t frame_attr, std::uint8_t text_attr,
                 std::string_view text);
  void CentredNotice(std::uint8_t fill_attr, std::uint8_t frame_attr, std::uint8_t text_attr,
                     std::string_view text);

  int Count() const { return count_; }
  const WindowEntry& Top() const { return entries_[static_cast<std::size_t>(count_)]; }

 private:
  // Empties the stack; with `clear`, the screen is blanked in `attr`.
  void InitWindows(std::uint8_t attr, bool clear);
  // The area a window and its shadow cover (not yet clipped to the screen).
  Rect SaveAreaOf(const WindowEntry& entry) const;
  Rect ClipArea(const Rect& a) const;
  bool Refuse();
  void RecordCursor();
  WindowEntry& TopEntry() { return entries_[static_cast<std::size_t>(count_)]; }

  Console& con_;
  int count_ = 0;
  std::array<WindowEntry, kMaxWindows + 1> entries_{};
  std::array<RectBuffer, kMaxWindows + 1> saved_{};
};

}  // namespace tavo::ui
