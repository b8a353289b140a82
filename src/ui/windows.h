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
// Shadow types.
inline constexpr int kShadowNone = 11;
inline constexpr int kShadowRight = 12;
inline constexpr int kShadowLeft = 13;
// Closing effects.
inline constexpr int kEffectAnimated = 20;
inline constexpr int kEffectNone = 21;
// Style 11 in an entry marks a dialog.
inline constexpr int kStyleDialog = 11;
// Lit edges of a panel.
inline constexpr int kEdgeTopLeft = 7;
inline constexpr int kEdgeBottomRight = 8;

struct WindowEntry {
  // The box (frame included), at least one row and one column.
  Rect box;
  // A dialog's outer frame height; for OpenWindow its height as asked.
  int outer_height = 0;
  std::uint8_t fill_attr = 0x07;
  std::uint8_t frame_attr = 0x07;
  int style = 0;
  int shadow = kShadowNone;
  int effect = kEffectNone;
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
// Black frame characters on the fill colour; one lit edge pair (7 top and
// left, 8 bottom and right). Effect 21 draws at once, any other explodes.
void DrawPanel(Console& con, const Rect& box, std::uint8_t attr, int style, int effect, int edge);
// The shadow of `box`.
void DrawShadow(Console& con, const Rect& box, std::uint8_t shadow_attr, int type);
void ExplodeBox(Console& con, const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
                int style);
// One animation step in milliseconds.
int AnimationStepMs(const Console& con);

class WindowStack {
 public:
  // Starts as InitWindows(07h, false).
  explicit WindowStack(Console& con);

  void InitWindows(std::uint8_t attr, bool clear);
  // `box` is the window's frame (or, for a dialog, its inner panel); one
  // with a top or left below 1 is moved to 1, a height or width below 1 is
  // raised to 1, as the entry records them, but drawn as given.
  void OpenWindow(const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr, int style,
                  int shadow, int effect);
  void OpenFramedWindow(const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr, int style,
                        int shadow, int effect, int edge);
  void OpenDialog(const Rect& box, int outer_height, std::uint8_t attr, int shadow, int effect);
  void CloseWindow();
  void CloseWindowPlain();
  void CloseAllWindows();
  void CloseAllPlain();
  void ClearWindow();
  // where 5: bottom row, else top; align 7 left, 8 right, else centred.
  void WriteEdge(int where, int align, std::uint8_t attr, std::string_view text);
  // shift 1: one row up, 2: one row down.
  void WriteEdgeShifted(int where, int align, int shift, std::uint8_t attr, std::string_view text);
  int WindowLeft() const;
  int WindowRight() const;
  int WindowTop() const;
  int WindowBottom() const;
  void ApplyWindow(const WindowEntry& entry);
  // The area a window and its shadow cover (not yet clipped to the screen).
  Rect SaveAreaOf(const WindowEntry& entry) const;

  // A one-line notice in a framed, right-shadowed box from `at`; the caller
  // closes it with CloseWindowPlain.
  void NoticeBox(Pos at, std::uint8_t fill_attr, std::uint8_t frame_attr, std::uint8_t text_attr,
                 std::string_view text);
  void CentredNotice(std::uint8_t fill_attr, std::uint8_t frame_attr, std::uint8_t text_attr,
                     std::string_view text);

  int Count() const { return count_; }
  const WindowEntry& Top() const { return entries_[static_cast<std::size_t>(count_)]; }
  const WindowEntry& Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  Console& Con() { return con_; }

 private:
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
