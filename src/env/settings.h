// The user's settings and the current colour scheme.
//
// The settings live in the text file "KLIPAD.INI", one KEY=VALUE line each.
// The file belongs to the sibling program of the collection: it is read at
// start-up and written back at exit only when the running program's name
// (argument 0) contains "KLIP". Otherwise the defaults stay and no file is
// touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "env/color_set.h"

namespace tavo::platform {
class Console;
}

namespace tavo::env {

inline constexpr const char* kSettingsFileName = "KLIPAD.INI";
inline constexpr const char* kSiblingProgramName = "KLIPAD.EXE";

// Orders of the item list.
inline constexpr std::uint8_t kSortNumber = 0;
inline constexpr std::uint8_t kSortFrom = 1;
inline constexpr std::uint8_t kSortSubject = 2;
inline constexpr std::uint8_t kSortDate = 3;

// Whether a program of this name reads and writes the settings file: its
// argument 0 contains "KLIP" (case-sensitive).
bool UsesSettingsFile(const std::string& argument0);

// What the settings need from the screen and from the rest of the program.
// Every hook may be left empty: the display facts then come from the console
// the settings were given (a colour CGA in 25 rows without one), the colours
// change without telling anyone, and no packet directory is searched.
struct SettingsHooks {
  // DisplayType of the screen layer: 0 monochrome, 1 CGA, 2 MCGA, 3 EGA, 4 VGA.
  std::function<int()> display_type;
  // Switches to 80-column colour text with the 8x8 font (43 or 50 rows).
  std::function<void()> switch_to_8x8;
  // Whether the screen uses the 8x8 font now.
  std::function<bool()> uses_8x8;
  // The monochrome rule: true when the display is a monochrome one.
  std::function<bool()> monochrome_display;
  // Tells the shared item-list object that the colours changed.
  std::function<void()> colors_changed;
  // Searches the packet directory into `dir` (used when there is no file).
  std::function<void(std::string& dir)> locate_packet_dir;
  // Where the settings file is when it is not where `settings_path` says;
  // unset: beside "KLIPAD.EXE" as a search of the drive finds it (or in the
  // root of the drive).
  std::function<std::string()> resolve_path;
};

class Settings {
 public:
  // `colors` is the program's current colour set; `console`, when given,
  // shows the search notice on its bottom row and answers for the display
  // where no hook does.
  Settings(CurrentColors& colors, SettingsHooks hooks = {}, platform::Console* console = nullptr);

  // --- the values, with their defaults ---
  std::string settings_path = kSettingsFileName;  // relative until a search finds the file
  std::string tavo_dir;                           // TAVODIR, the packet directory
  std::string extract_dir;                        // EXTRACTDIR
  std::string text_ext = "PAS";                   // TEXTEXT, up to 8 characters
  std::string printer = "LPT1";                   // PRINTER, up to 4 characters
  std::uint8_t sort_order = kSortNumber;
  bool tavo_adds = true;    // TAVOADDS
  bool show_stats = false;  // SHOWSTATS

  // Makes `set` the current colour set (the monochrome set on a monochrome
  // display) and tells the item list.
  void SetColorSet(const ColorSet& set);
  const ColorSet& Colors() const { return colors_.Set(); }
  // The set last asked for, which the file keeps: on a display that cannot
  // show it (a monochrome one) the monochrome set is current instead, and
  // the choice stays for the next session in colour.
  const ColorSet& RequestedColorSet() const { return requested_; }

  // Reads the settings file (start-up). When it cannot be found, the packet
  // directory is searched instead and nothing else changes; when it is found,
  // the defaults apply first and then every line of the file.
  void LoadSettings();
  // Writes the nine lines of the settings file (exit), replacing the old file
  // whole; comments and unknown keys of the old file are lost. 0, or the DOS
  // code of the failure: the old file then stays as it was.
  int SaveSettings();

  // LoadSettings / SaveSettings for a program named `argument0`: only when
  // that name contains "KLIP".
  void StartUp(const std::string& argument0);
  void Exit(const std::string& argument0);

  // Applies one line of the file: comments in "{...}", "[...]" and after ";"
  // removed, spaces around the line trimmed, KEY=VALUE split at the first "=",
  // both upper-cased; unknown keys are ignored.
  void ApplyLine(std::string line);

  // The nine lines the file is written with (without line ends).
  std::vector<std::string> WrittenLines() const;

 private:
  void ResolvePath();
  int DisplayType() const;
  bool MonochromeDisplay() const;
  bool Uses8x8() const;
  void SwitchTo8x8();

  CurrentColors& colors_;
  SettingsHooks hooks_;
  platform::Console* console_;
  ColorSet requested_;
  // 43/50=YES was read: kept in the file when this display has not the rows.
  bool wants_8x8_ = false;
};

// The line split of the settings file: comments removed, trimmed, split at
// the first "=" into key and value, both upper-cased. Exposed for tests.
void SplitSettingsLine(std::string line, std::string& key, std::string& value);

}  // namespace tavo::env
