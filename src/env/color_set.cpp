/*
 * Converts between the ids, settings names and attributes of the stored colour sets. A name
 * becomes an id in ColorSetByName, and StoredColorSet turns that into attributes; ColorSetNameOf
 * goes from attributes straight back to a name. Nothing here changes the current set.
 */
#include "env/color_set.h"

namespace tavo::env {

const ColorSet& StoredColorSet(ColorSetId id) {
  switch (id) {
    case ColorSetId::kLightGray: return kLightGraySet;
    case ColorSetId::kBlue: return kBlueSet;
    case ColorSetId::kCyan: return kCyanSet;
    case ColorSetId::kGreen: return kGreenSet;
    case ColorSetId::kMagenta: return kMagentaSet;
    case ColorSetId::kRed: return kRedSet;
    case ColorSetId::kMonochrome: return kMonochromeSet;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return kLightGraySet;
}

std::optional<ColorSetId> ColorSetByName(std::string_view name) {
  if (name == "LIGHTGRAY") return ColorSetId::kLightGray;
  if (name == "BLUE") return ColorSetId::kBlue;
  if (name == "CYAN") return ColorSetId::kCyan;
  if (name == "RED") return ColorSetId::kRed;
  if (name == "GREEN") return ColorSetId::kGreen;
  if (name == "MAGENTA") return ColorSetId::kMagenta;
  return std::nullopt;
}

std::string_view ColorSetNameOf(const ColorSet& set) {
  struct Named {
    const ColorSet* set;
    std::string_view name;
  };
  static constexpr Named kOrder[] = {
      {&kLightGraySet, "LIGHTGRAY"}, {&kBlueSet, "BLUE"},   {&kCyanSet, "CYAN"}, {&kRedSet, "RED"},
      {&kMagentaSet, "MAGENTA"},     {&kGreenSet, "GREEN"},
  };
  for (const Named& n : kOrder) {
    // Entry 1 differs among the six named sets, so it alone identifies them: 0x4F gives RED even
    // if other entries were changed.
    if ((*n.set)[1] == set[1]) return n.name;
  }
  return {};
}

bool IsMonochromeDisplay(int adapter_kind, int video_mode) {
  return adapter_kind == 3 || adapter_kind == 5 || adapter_kind == 7 || video_mode == 7;
}

}  // namespace tavo::env
