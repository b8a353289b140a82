#include "env/settings.h"

#include <algorithm>

#include "env/file_services.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "support/strings.h"

namespace tavo::env {
namespace {

constexpr std::size_t kMaxLine = 255;
constexpr const char* kSearchNotice = "..Searching for TAVO ..";
constexpr std::uint8_t kSearchNoticeAttr = 0x0F;

std::string TrimSpaces(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  // Without this return a string of blanks would reach substr with npos as its start, which
  // throws. Tabs are not trimmed.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool IsYes(const std::string& v) { return v == "YES" || v == "TRUE"; }
bool IsNo(const std::string& v) { return v == "NO" || v == "FALSE"; }

// The lines of a text file as the settings reader sees them: ended by CR LF
// (a lone LF or CR ends a line too), each cut to 255 characters, the text
// ending at the first end-of-file byte 26.
std::vector<std::string> TextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  // Set while a line has begun but not ended: "A=1", CR LF, "B=2" gives two lines, and a closing
  // CR LF adds no empty third.
  bool pending = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, which would otherwise count as an empty line.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      pending = false;
      continue;
    }
    // Characters past the limit are dropped up to the line end; they do not start a new line.
    if (line.size() < kMaxLine) line += c;
    pending = true;
  }
  if (pending) lines.push_back(line);
  return lines;
}

}  // namespace

bool UsesSettingsFile(const std::string& argument0) {
  return argument0.find("KLIP") != std::string::npos;
}

void SplitSettingsLine(std::string line, std::string& key, std::string& value) {
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  // Comments: ";" and "[" open one, "]" closes it, like "{" and "}". Each
  // round removes an opening brace, so the loop ends; a "}" with no "{"
  // before it stays in the line.
  for (char& c : line) {
    if (c == ';' || c == '[') c = '{';
    if (c == ']') c = '}';
  }
  for (auto open = line.find('{'); open != std::string::npos; open = line.find('{')) {
    const auto close = line.find('}', open);
    line.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  line = TrimSpaces(line);
  const auto eq = line.find('=');
  // Without "=" the whole line becomes the key and the value is empty. Spaces beside the "=" stay:
  // "SORT =DATE" gives the key "SORT ", which ApplyLine does not know.
  key = support::ToUpperText(line.substr(0, eq));
  value = eq == std::string::npos ? "" : support::ToUpperText(line.substr(eq + 1));
}

Settings::Settings(CurrentColors& colors, SettingsHooks hooks, platform::Console* console)
    : colors_(colors), hooks_(std::move(hooks)), console_(console), requested_(colors.Set()) {}

int Settings::DisplayType() const {
  if (hooks_.display_type) return hooks_.display_type();
  return console_ != nullptr ? console_->DisplayType() : 1;
}

bool Settings::MonochromeDisplay() const {
  if (hooks_.monochrome_display) return hooks_.monochrome_display();
  return console_ != nullptr && console_->Monochrome();
}

bool Settings::Uses8x8() const {
  if (hooks_.uses_8x8) return hooks_.uses_8x8();
  return console_ != nullptr && console_->Font8x8Active();
}

void Settings::SwitchTo8x8() {
  if (hooks_.switch_to_8x8) {
    hooks_.switch_to_8x8();
  } else if (console_ != nullptr) {
    console_->SetFont8x8(true);
  }
}

void Settings::SetColorSet(const ColorSet& set) {
  requested_ = set;
  colors_.Select(set, MonochromeDisplay());
  if (hooks_.colors_changed) hooks_.colors_changed();
}

void Settings::ApplyLine(std::string line) {
  std::string key, value;
  SplitSettingsLine(std::move(line), key, value);
  if (key.empty()) return;
  if (key == "COLOR") {
    if (auto id = ColorSetByName(value)) SetColorSet(StoredColorSet(*id));
  } else if (key == "43/50") {
    wants_8x8_ = IsYes(value);
    if (wants_8x8_ && DisplayType() >= 3) SwitchTo8x8();
  } else if (key == "TAVOADDS") {
    if (IsNo(value)) tavo_adds = false;
  } else if (key == "SHOWSTATS") {
    if (IsYes(value)) show_stats = true;
  } else if (key == "SORT") {
    switch (value.empty() ? '\0' : value[0]) {
      case 'D': sort_order = kSortDate; break;
      case 'F': sort_order = kSortFrom; break;
      case 'N': sort_order = kSortNumber; break;
      case 'S': sort_order = kSortSubject; break;
      default: break;
    }
  } else if (key == "TEXTEXT") {
    if (!value.empty()) text_ext = value.substr(0, 8);
  } else if (key == "PRINTER") {
    if (!value.empty()) printer = value.substr(0, 4);
  } else if (key == "TAVODIR") {
    tavo_dir = IsDirectory(value) ? value.substr(0, platform::kMaxDosPath) : platform::CurrentDir();
  } else if (key == "EXTRACTDIR") {
    extract_dir =
        IsDirectory(value) ? value.substr(0, platform::kMaxDosPath) : platform::CurrentDir();
  }
}

void Settings::ResolvePath() {
  if (hooks_.resolve_path) {
    settings_path = hooks_.resolve_path();
    return;
  }
  // Not found, the join names the file in the root of the current drive.
  settings_path = platform::FullPath(JoinPath(FindFile(kSiblingProgramName), kSettingsFileName));
}

void Settings::LoadSettings() {
  // Both directories get a value before the search, so they are set even when no file turns up.
  tavo_dir = platform::CurrentDir();
  extract_dir = tavo_dir;
  if (!FileExists(settings_path)) {
    // Shown at once: the search of the drive that follows may take a while.
    if (console_ != nullptr) {
      console_->PutText({console_->Rows(), 1}, kSearchNoticeAttr, kSearchNotice);
      console_->Present();
    }
    ResolvePath();
  }
  if (!FileExists(settings_path)) {
    if (hooks_.locate_packet_dir) hooks_.locate_packet_dir(tavo_dir);
    return;
  }
  // Defaults come before the file is opened and its lines applied; a file that exists but cannot
  // be opened leaves them in force.
  SetColorSet(kCyanSet);
  tavo_adds = true;
  show_stats = false;
  text_ext = "PAS";
  printer = "LPT1";
  sort_order = kSortNumber;

  platform::DosFile file;
  if (file.Open(settings_path, platform::DosFile::Mode::kRead) != 0) return;
  std::string bytes;
  char piece[4096];
  for (;;) {
    std::size_t got = 0;
    // A read error ends the loop like the end of the file, and the lines read so far still apply.
    if (file.Read(piece, sizeof piece, got) != 0 || got == 0) break;
    bytes.append(piece, got);
  }
  file.Close();
  for (const std::string& line : TextLines(bytes)) ApplyLine(line);
}

std::vector<std::string> Settings::WrittenLines() const {
  static const char* const kSortNames[] = {"NUMBER", "FROM", "SUBJECT", "DATE"};
  // What the display could not show is written as it was asked for.
  const bool font_8x8 = Uses8x8() || wants_8x8_;
  auto yes_no = [](bool b) { return std::string(b ? "YES" : "NO"); };
  return {
      "COLOR=" + std::string(ColorSetNameOf(requested_)),
      "43/50=" + yes_no(font_8x8),
      "SORT=" + std::string(kSortNames[sort_order & 3]),
      "TEXTEXT=" + text_ext,
      "EXTRACTDIR=" + AddBackslash(extract_dir),
      "PRINTER=" + printer,
      "TAVODIR=" + AddBackslash(tavo_dir),
      "TAVOADDS=" + yes_no(tavo_adds),
      "SHOWSTATS=" + yes_no(show_stats),
  };
}

int Settings::SaveSettings() {
  if (!FileExists(settings_path)) ResolvePath();
  std::string text;
  for (const std::string& line : WrittenLines()) text += line + "\r\n";
  // The new file is written under a work name beside the old one and then
  // renamed over it: the settings on disk are always a whole file, old or new.
  // A host path given literally is split at its last "/".
  const auto cut = settings_path.find_last_of(platform::IsLiteralPath(settings_path) ? "/" : "\\:");
  const std::string work =
      (cut == std::string::npos ? std::string() : settings_path.substr(0, cut + 1)) + "KLIPAD.$$$";
  platform::DeleteFile(work);
  // The work file goes should a signal end the program at once.
  const platform::RemovalOnSignal removal(platform::HostPath(work));
  platform::DosFile file;
  if (const int code = file.CreateNew(work); code != 0) return code;
  int code = file.Write(text.data(), text.size());
  if (code == 0) code = file.Flush();
  if (const int closed = file.Close(); code == 0) code = closed;
  if (code == 0) code = platform::RenameFile(work, settings_path, true);
  if (code != 0) platform::DeleteFile(work);
  return code;
}

void Settings::StartUp(const std::string& argument0) {
  if (UsesSettingsFile(argument0)) LoadSettings();
}

void Settings::Exit(const std::string& argument0) {
  if (UsesSettingsFile(argument0)) SaveSettings();
}

}  // namespace tavo::env
