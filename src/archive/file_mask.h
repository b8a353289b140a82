// File masks: wildcard patterns for file names ("?" matches any one
// character), used to select the items of a packet and to name the files to
// add. Names and masks are compared in upper case with "\" separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::archive {

struct FileMask {
  std::string Dir;          // directory with its trailing "\" (or ":"), "" for none
  std::string NamePattern;  // name part
  std::string ExtPattern;   // extension without its dot
  // The pattern ended in "*" (or was left empty and so stands for one): past
  // its places any further characters match too, so that "*" reaches stored
  // names longer than 8.3.
  bool NameOpen = false;
  bool ExtOpen = false;
  // A mask of the tool's command line (AddNameMask): matched against the
  // whole name, `Whole` its pattern; the fields above stay empty.
  bool IsWhole = false;
  std::string Whole;

  bool operator==(const FileMask&) const = default;
};

// In list order. An empty list matches every name.
using MaskList = std::vector<FileMask>;

// Splits a name at its last "\" or ":" and at the last "." after that:
// "C:\WORK\A.PAS" gives "C:\WORK\", "A" and ".PAS".
void SplitName(const std::string& path, std::string& dir, std::string& name, std::string& ext);

// The same parts as views into `path`.
struct NameParts {
  std::string_view dir, name, ext;
};
NameParts SplitNameView(std::string_view path);

// Parses a file specification and appends one mask: "/" becomes "\", the text
// is upper-cased (code page 437). With `expand`, an empty name becomes
// "????????" and an empty extension "???", an extension "." becomes empty, and
// a "*" fills the rest of the name (to 8 places) or extension (to 3) with "?".
// Such a pattern, and an empty one it fills, is open: "*" matches the whole
// name or extension however long, "AB*" every name that starts with AB.
// False when memory runs out (nothing is appended).
bool AddMask(const std::string& mask_text, MaskList& list, bool expand);

// Appends a mask as a user of the packet tool types it, in code page 437:
// it is matched against the whole name, in any case, "*" standing for any
// run of characters (none, dots and "\" too) and "?" for exactly one; "*.*"
// is every name, as it always was. "/" is read as "\". The installer's own
// masks keep the rules of AddMask.
void AddNameMask(const std::string& mask_text, MaskList& list);

// `name` must already be upper case with "\" separators.
bool MatchMask(const std::string& name, const FileMask& mask);
// True for an empty list, else when any mask accepts the name (which is
// normalised here).
bool MatchAnyMask(const std::string& name, const MaskList& list);

// One mask per existing file (normal, read-only and archive files) that the
// masks name, in the order the directory search gives them. Returns 0, 2 when
// a mask names no file, 3 when a mask's directory does not exist, 8 when
// memory runs out.
int ExpandMasks(const MaskList& masks, MaskList& files);

// Orders by Dir, then NamePattern, then ExtPattern (byte order), by selection:
// for each place the first smallest entry of the rest is exchanged into it.
void SortMasks(MaskList& list);

// The full name a mask of an existing file stands for: Dir + name + "." + ext.
std::string MaskFileName(const FileMask& mask);

}  // namespace tavo::archive
