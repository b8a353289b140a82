// Colour sets: nine text attributes that every window, box and line of the
// program takes its colours from (entries 1 to 9), the seven stored sets and
// the current one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavo::env {

struct ColorSet {
  std::array<std::uint8_t, 9> attrs{};
  // Entry 1..9.
  std::uint8_t operator[](int entry) const { return attrs[static_cast<std::size_t>(entry - 1)]; }
  bool operator==(const ColorSet&) const = default;
};

// What each entry of a colour set colours: ColorSet and CurrentColors take
// these as their entry numbers.
enum ColorRole : int {
  kColorWindow = 1,       // windows and dialogs: the inside, the frame, plain text
  kColorNoticeFrame = 2,  // the frame of a notice
  kColorStrong = 3,       // the stronger text in a window, the progress bar
  kColorTitle = 4,        // titles on window edges
  kColorMessage = 5,      // the text of notices and message boxes, prompt titles
  kColorList = 6,         // pick lists: items, frame, in-line highlights
  kColorInput = 7,        // input fields
  kColorError = 8,        // the fatal box and error boxes
  kColorChosen = 9,       // the chosen item of a pick list
};

enum class ColorSetId { kLightGray, kBlue, kCyan, kGreen, kMagenta, kRed, kMonochrome };

inline constexpr ColorSet kLightGraySet{{0x78, 0x78, 0x70, 0x7F, 0x7E, 0x2F, 0x3F, 0x38, 0x3F}};
inline constexpr ColorSet kBlueSet{{0x1F, 0x1F, 0x13, 0x1F, 0x1E, 0x7F, 0x78, 0x38, 0x3F}};
inline constexpr ColorSet kCyanSet{{0x3F, 0x3F, 0x31, 0x3F, 0x3E, 0x7F, 0x78, 0x38, 0x3F}};
inline constexpr ColorSet kGreenSet{{0x2F, 0x2F, 0x20, 0x2F, 0x2E, 0x7F, 0x78, 0x28, 0x2F}};
inline constexpr ColorSet kMagentaSet{{0x5F, 0x5F, 0x50, 0x5F, 0x5E, 0x7F, 0x78, 0x38, 0x3F}};
inline constexpr ColorSet kRedSet{{0x4F, 0x4F, 0x47, 0x4F, 0x4E, 0x7F, 0x78, 0x38, 0x3F}};
inline constexpr ColorSet kMonochromeSet{{0x70, 0x7F, 0x70, 0x7F, 0x7E, 0x0F, 0x7F, 0x7E, 0x7F}};

const ColorSet& StoredColorSet(ColorSetId id);

// The set a settings value names: "LIGHTGRAY", "BLUE", "CYAN", "RED",
// "GREEN" or "MAGENTA" (upper case, whole value); nothing for any other text.
// The monochrome set has no name.
std::optional<ColorSetId> ColorSetByName(std::string_view name);

// The name written back for `set`: the stored set whose entry 1 equals the
// set's entry 1, tested in the order LIGHTGRAY, BLUE, CYAN, RED, MAGENTA,
// GREEN; empty when none matches (the monochrome set).
std::string_view ColorSetNameOf(const ColorSet& set);

// True for a monochrome display: adapter kinds 3, 5 and 7 (EGA, VGA, MCGA
// with a monochrome display) or video mode 7.
bool IsMonochromeDisplay(int adapter_kind, int video_mode);

// The current colour set. Starts as LIGHTGRAY.
class CurrentColors {
 public:
  const ColorSet& Set() const { return set_; }
  std::uint8_t operator[](int entry) const { return set_[entry]; }
  // Makes `requested` current, or the monochrome set on a monochrome display.
  void Select(const ColorSet& requested, bool monochrome_display) {
    set_ = monochrome_display ? kMonochromeSet : requested;
  }

 private:
  ColorSet set_ = kLightGraySet;
};

}  // namespace tavo::env
