#include "reader/reader_program.h"

#include <cstdio>
#include <memory>

#include "archive/item_list.h"
#include "env/color_set.h"
#include "env/packet_dir.h"
#include "env/settings.h"
#include "errors/screen_program.h"
#include "errors/status_text.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/memory.h"
#include "reader/browser.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/ui.h"
#include "viewer/text_scroller.h"

namespace tavo::reader {

namespace {
constexpr const char* kSettingsDir = "/tavo/";
// The box that tells of a failed settings save: where the reader's boxes
// are, in their error colour.
constexpr int kSaveBoxRow = 12;
constexpr int kSaveBoxCol = 3;

// The host form of a directory the settings name in DOS form.
std::string HostDir(const std::string& dos_dir) {
  // Trailing slashes are dropped down to a lone "/", which has to stay because it is the root:
  // "/data/tavo//" becomes "/data/tavo".
  std::string host = platform::HostPath(dos_dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// The DOS form the settings keep a host directory in; "" when it has none.
std::string DosDir(const std::string& host_dir) {
  const std::string abs = platform::AbsoluteHostPath(host_dir);
  if (abs.empty()) return {};
  std::string dos = platform::DosPath(abs);
  if (dos.empty()) return {};
  dos = support::AddBackslash(dos);
  // A DOS form that leads to another directory (a name differing only in
  // case from its neighbour's) is no form of this one.
  if (dos.size() > platform::kMaxDosPath || !platform::SameFile(platform::HostPath(dos), abs))
    return {};
  return dos;
}

}  // namespace

std::string DefaultSettingsFile() {
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, as the XDG rules ask.
  const std::string config = platform::GetEnv("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/')
    return config + kSettingsDir + env::kSettingsFileName;
  const std::string home = platform::GetEnv("HOME");
  if (!home.empty()) return home + "/.config" + kSettingsDir + env::kSettingsFileName;
  return {};
}

int RunReader(platform::Console& console, const ReaderFiles& files, std::string* last_words,
              const ReaderOptions& options) {
  // The units start in the order the two full-screen programs share
  // (errors/screen_program.h).
  errors::ScreenProgram program(console);
  ui::Ui& ui = program.ui();

  const env::TavoSetting tavo = env::ReadTavoSetting();
  // The packet directory is searched for only when nothing names it.
  const bool named = !files.packet_dir.empty() || !tavo.host_dir.empty();
  const std::string settings_file =
      !options.settings_file.empty() ? options.settings_file : DefaultSettingsFile();
  // The installed program is "klipad": its name is tested in upper case, as
  // the DOS system would see it.
  errors::ScreenProgram::SettingsStart settings_start;
  settings_start.argv0 = support::ToUpperText(files.argv0);
  settings_start.locate_packet_dir = [named](std::string& dir) {
    if (!named) env::LocatePacketDir(dir, dir);
  };
  // Not in the current directory, the settings are the user's own file.
  settings_start.resolve_path = [settings_file] {
    return settings_file.empty() ? std::string(env::kSettingsFileName)
                                 : platform::LiteralPath(settings_file);
  };
  // A save that fails is told on the screen while it is there, and again
  // after it (the old file stays).
  settings_start.save_settings = [&program, &ui] {
    env::Settings& settings = program.settings();
    const std::string& path = settings.settings_path;
    if (platform::IsLiteralPath(path)) platform::MakeDirectories(path.substr(0, path.rfind('/')));
    const int code = settings.SaveSettings();
    if (code == 0) return;
    const std::string shown =
        platform::IsLiteralPath(path) ? platform::HostPath(path) : platform::FullPath(path);
    const std::string save_failure = "The settings were not saved : " + shown + " : " +
                                     errors::StatusText(static_cast<std::uint16_t>(code));
    program.AddLastWords(save_failure);
    // Ended from outside: no key will answer a box.
    if (program.Ended()) return;
    ui::ErrorBeep(ui.con);
    ui::MessageBox(ui, {kSaveBoxRow, kSaveBoxCol}, ui.colors[env::kColorError], save_failure);
  };
  program.StartSettings(std::move(settings_start));
  env::Settings& settings = program.settings();
  if (!program.LoadSettings()) {
    settings.extract_dir = platform::CurrentDir();
    if (!named) env::LocatePacketDir(settings.tavo_dir, settings.tavo_dir);
  }
  program.FinishStart(tavo);

  // The collection: the command line's directory, else TAVO's, else the
  // settings' (or the one the search found).
  std::string packet_dir = files.packet_dir;
  // TAVO's directory is read by its host path: the reader needs no DOS form.
  if (packet_dir.empty()) packet_dir = tavo.host_dir;
  if (packet_dir.empty()) packet_dir = HostDir(settings.tavo_dir);
  // Shown last, the directory is the one the settings keep.
  const std::string dos_dir = DosDir(packet_dir);
  if (!dos_dir.empty()) settings.tavo_dir = dos_dir;

  viewer::ViewerContext viewer_context(ui, &program.printer());
  // A collection named in DOS form (by TAVO or the settings) that several
  // host directories bear but in case, none exactly: which one is meant is
  // no guess.
  const platform::Ambiguity ambiguity = files.packet_dir.empty()
                                            ? platform::AmbiguousEntries(settings.tavo_dir)
                                            : platform::Ambiguity{};
  if (!ambiguity.entries.empty()) {
    program.Stop(1, ambiguity.at + ": " + platform::AmbiguityText(ambiguity));
  } else {
    // Ended by a terminal too small or by a signal, the browser has removed
    // its scratch files by the time the run ends.
    program.Run([&](std::string& message) {
      Browser browser({ui, settings, viewer_context, packet_dir, dos_dir});
      return browser.Run(message);
    });
  }
  return program.End(last_words);
}

}  // namespace tavo::reader
