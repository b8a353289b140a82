// Positions and rectangles on the text screen.
//
// Every operation that takes a place on the screen takes a Pos (one cell) or
// a Rect (a block of cells), always row before column, so no caller has to
// remember whether a function wants (row, col), (x, y) or (x1, y1, x2, y2).
// Rows and columns count from 1; (1, 1) is the top-left cell. A Rect is
// inclusive at both ends; one with bottom < top or right < left holds no
// cells. Neither type is clipped to the screen: the operations that take
// them say what they do with cells off the screen.
#pragma once

namespace tavo::platform {

struct Pos {
  int row = 1;
  int col = 1;
  bool operator==(const Pos&) const = default;
};

struct Rect {
  int top = 1;
  int left = 1;
  int bottom = 1;
  int right = 1;

  // The rectangle of `height` rows and `width` columns whose top-left cell is
  // `at`. Any height and width are kept as given (Height() and Width() give
  // them back), also 0 or less.
  static constexpr Rect Sized(Pos at, int height, int width) {
    return Rect{at.row, at.col, at.row + height - 1, at.col + width - 1};
  }

  constexpr int Height() const { return bottom - top + 1; }
  constexpr int Width() const { return right - left + 1; }
  constexpr Pos TopLeft() const { return Pos{top, left}; }
};

}  // namespace tavo::platform
