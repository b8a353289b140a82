/*
 * Turns file specifications into masks, tests item names against them and expands them into the
 * files they name. A mask has one of two forms: AddMask splits its text into directory, name and
 * extension, which MatchPart compares place by place, while AddNameMask keeps one pattern that
 * MatchWhole runs over the whole name. MatchMask chooses by IsWhole. Mask texts, and the names
 * given to MatchAnyMask, pass through Normalise first, so the matching itself compares plain
 * bytes.
 */
#include "archive/file_mask.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "platform/dos_error.h"
#include "platform/host_drive.h"
#include "support/strings.h"

namespace tavo::archive {

namespace {
constexpr std::size_t kNamePlaces = 8;
constexpr std::size_t kExtPlaces = 3;

std::string Normalise(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return support::ToUpperText(text);
}

// A "*" at place i makes places i to `places` (at least) "?" and ends the pattern there; the
// pattern is then open.
std::string ExpandStar(const std::string& pattern, std::size_t places, bool& open) {
  std::size_t star = pattern.find('*');
  if (star == std::string::npos) return pattern;
  open = true;
  std::string out = pattern.substr(0, star);
  out.resize(std::max(places, star + 1), '?');
  return out;
}
}  // namespace

// The dot is sought in the last part alone, so "C:\A.B\C" has no extension. The extension keeps
// its dot: "A." gives "." where "A" gives nothing.
NameParts SplitNameView(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  const std::string_view last = path.substr(start);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return {path.substr(0, start), last, {}};
  return {path.substr(0, start), last.substr(0, dot), last.substr(dot)};
}

// `path` must not be one of the three outputs: the parts are views into it and would change with
// the first assignment.
void SplitName(const std::string& path, std::string& dir, std::string& name, std::string& ext) {
  const NameParts parts = SplitNameView(path);
  dir = parts.dir;
  name = parts.name;
  ext = parts.ext;
}

bool AddMask(const std::string& mask_text, MaskList& list, bool expand) {
  std::string text =
      Normalise(mask_text.substr(0, std::min(mask_text.size(), platform::kMaxDosPath)));
  FileMask mask;
  std::string ext;
  SplitName(text, mask.Dir, mask.NamePattern, ext);
  if (expand) {
    // An empty part stands for a star, so ".PAS" and "*.PAS" give the same mask.
    if (mask.NamePattern.empty()) mask.NamePattern = "*";
    if (ext.empty()) {
      ext = "*";
    } else {
      // An extension left empty here is not open, so the mask takes only names without an
      // extension.
      ext.erase(0, 1);  // the dot; "." alone leaves nothing
    }
    mask.NamePattern = ExpandStar(mask.NamePattern, kNamePlaces, mask.NameOpen);
    ext = ExpandStar(ext, kExtPlaces, mask.ExtOpen);
  } else if (!ext.empty()) {
    ext.erase(0, 1);
  }
  mask.ExtPattern = ext;
  try {
    list.push_back(std::move(mask));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void AddNameMask(const std::string& mask_text, MaskList& list) {
  FileMask mask;
  mask.IsWhole = true;
  // As a pattern "*.*" would demand a dot and miss names that have none.
  mask.Whole = mask_text == "*.*" ? "*" : Normalise(mask_text);
  list.push_back(std::move(mask));
}

namespace {
// `pattern` against all of `name`: "*" any run, "?" one character. After a
// mismatch the last "*" takes one character more, so the walk stays linear
// in the name for each star.
bool MatchWhole(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // For "ABAC" against "*AC" the star first takes nothing and "A" matches, but "B" is not "C";
      // the star then takes "A", then "AB", and the rest "AC" matches.
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchPart(const std::string& part, const std::string& pattern, bool open) {
  if (!open && part.size() > pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = i < part.size() ? part[i] : '\0';
    if (pattern[i] != '?' && pattern[i] != c) return false;
  }
  return true;
}
}  // namespace

bool MatchMask(const std::string& name, const FileMask& mask) {
  if (mask.IsWhole) return MatchWhole(name, mask.Whole);
  std::string dir, base, ext;
  SplitName(name, dir, base, ext);
  if (!ext.empty()) ext.erase(0, 1);
  // A mask without a directory accepts the name in any directory; otherwise the directories must
  // be equal, as wildcards have no meaning in them.
  if (!mask.Dir.empty() && mask.Dir != dir) return false;
  return MatchPart(base, mask.NamePattern, mask.NameOpen) &&
         MatchPart(ext, mask.ExtPattern, mask.ExtOpen);
}

bool MatchAnyMask(const std::string& name, const MaskList& list) {
  if (list.empty()) return true;
  // Done once here, because MatchMask expects a normalised name and runs for each mask.
  std::string normal = Normalise(name);
  return std::any_of(list.begin(), list.end(),
                     [&](const FileMask& mask) { return MatchMask(normal, mask); });
}

// Appends to `files`. A missing directory is noted and the remaining masks are still expanded,
// whereas a mask that finds nothing ends the call at once and leaves the files found so far in the
// list.
int ExpandMasks(const MaskList& masks, MaskList& files) {
  constexpr std::uint8_t kFileKinds = platform::kAttrReadOnly | platform::kAttrArchive;
  int status = 0;
  for (const FileMask& mask : masks) {
    if (!mask.Dir.empty()) {
      std::uint8_t attributes = 0;
      if (!platform::GetAttributes(mask.Dir, attributes) ||
          !(attributes & platform::kAttrDirectory)) {
        status = platform::kDosPathNotFound;
        continue;
      }
    }
    // The directory search reads "?" as one character or none, and "*" as
    // any rest.
    std::string pattern = mask.NamePattern + (mask.NameOpen ? "*" : "");
    if (!mask.ExtPattern.empty() || mask.ExtOpen)
      pattern += "." + mask.ExtPattern + (mask.ExtOpen ? "*" : "");
    std::vector<platform::DirEntry> found = platform::FindEntries(mask.Dir + pattern, kFileKinds);
    if (found.empty()) return platform::kDosFileNotFound;
    for (const platform::DirEntry& entry : found) {
      // Found names are added unexpanded, so each becomes an exact mask from which MaskFileName
      // can rebuild the path.
      if (!AddMask(mask.Dir + entry.name, files, false)) {
        // This also drops entries the caller had in the list before the call.
        files.clear();
        return 8;
      }
    }
  }
  return status;
}

void SortMasks(MaskList& list) {
  auto key = [](const FileMask& m) { return std::tie(m.Dir, m.NamePattern, m.ExtPattern); };
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::size_t smallest = i;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      // The strict comparison keeps the earliest of equal keys.
      if (key(list[j]) < key(list[smallest])) smallest = j;
    }
    if (smallest != i) std::swap(list[i], list[smallest]);
  }
}

std::string MaskFileName(const FileMask& mask) {
  // On the host a name without extension has no trailing dot.
  if (mask.ExtPattern.empty()) return mask.Dir + mask.NamePattern;
  return mask.Dir + mask.NamePattern + "." + mask.ExtPattern;
}

}  // namespace tavo::archive
