#include "reader/reader_program.h"

#include <cstdio>
#include <memory>

#include "archive/item_list.h"
#include "env/color_set.h"
#include "env/file_services.h"
#include "env/packet_dir.h"
#include "env/settings.h"
#include "env/startup.h"
#include "errors/error_reporter.h"
#include "errors/status_text.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/memory.h"
#include "platform/printer.h"
#include "reader/browser.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "viewer/text_scroller.h"

namespace tavo::reader {

namespace {
constexpr int kPrinterPorts = 3;
constexpr int kColourTextMode = 3;
constexpr const char* kSettingsDir = "/tavo/";
// The box that tells of a failed settings save: where the reader's boxes
// are, in their error colour.
constexpr int kSaveBoxRow = 12;
constexpr int kSaveBoxCol = 3;

// The host form of a directory the settings name in DOS form.
std::string HostDir(const std::string& dos_dir) {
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
  const std::string config = platform::GetEnv("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/')
    return config + kSettingsDir + env::kSettingsFileName;
  const std::string home = platform::GetEnv("HOME");
  if (!home.empty()) return home + "/.config" + kSettingsDir + env::kSettingsFileName;
  return {};
}

int RunReader(platform::Console& console, const ReaderFiles& files, std::string* last_words,
              const ReaderOptions& options) {
  env::ExitChain chain;
  chain.Install([&console] {
    console.Present();
    console.Backend().Restore();
  });
  ui::CalibrateDelay(console);
  platform::HostPrinterService printer_service;
  platform::PrinterDevice printer(printer_service);
  chain.Install([&printer_service] { printer_service.Release(); });
  ui::Ui ui(console);
  errors::ErrorReporter reporter(ui);
  reporter.SetErrorContext("");

  // The installed program is "klipad": its name is tested in upper case, as
  // the DOS system would see it.
  env::SharedUnit shared(support::ToUpperText(files.argv0));
  const env::TavoSetting tavo = env::ReadTavoSetting();
  // The packet directory is searched for only when nothing names it.
  const bool named = !files.packet_dir.empty() || !tavo.host_dir.empty();
  const std::string settings_file =
      !options.settings_file.empty() ? options.settings_file : DefaultSettingsFile();
  env::SettingsHooks hooks;
  hooks.monochrome_display = [&console] {
    return env::IsMonochromeDisplay(ui::DetectAdapter(console), kColourTextMode);
  };
  hooks.locate_packet_dir = [named](std::string& dir) {
    if (!named) env::LocatePacketDir(dir, dir);
  };
  // Not in the current directory, the settings are the user's own file.
  hooks.resolve_path = [settings_file] {
    return settings_file.empty() ? std::string(env::kSettingsFileName)
                                 : platform::LiteralPath(settings_file);
  };
  env::Settings settings(ui.colors, hooks, &console);
  // A save that fails is told on the screen while it is there, and again
  // after it (the old file stays).
  std::string save_failure;
  bool ended = false;  // from outside: no key will answer a box
  auto save_settings = [&settings, &ui, &save_failure, &ended] {
    const std::string& path = settings.settings_path;
    if (platform::IsLiteralPath(path)) platform::MakeDirectories(path.substr(0, path.rfind('/')));
    const int code = settings.SaveSettings();
    if (code == 0) return;
    const std::string shown =
        platform::IsLiteralPath(path) ? platform::HostPath(path) : platform::FullPath(path);
    save_failure = "The settings were not saved : " + shown + " : " +
                   errors::StatusText(static_cast<std::uint16_t>(code));
    if (ended) return;
    ui::ErrorBeep(ui.con);
    ui::MessageBox(ui, {kSaveBoxRow, kSaveBoxCol}, ui.colors[env::kColorError], save_failure);
  };
  shared.InstallExit(chain, {
                                .close_windows = [&ui] { ui.windows.CloseAllWindows(); },
                                .save_settings = save_settings,
                                .dispose_list = [] {},
                                .restore_mode =
                                    [&console, font_8x8 = console.Font8x8Active()] {
                                      console.SetFont8x8(font_8x8);
                                    },
                                .normal_cursor = [&console] { console.NormalCursor(); },
                            });
  if (shared.UsesSettingsFile()) {
    settings.LoadSettings();
  } else {
    settings.extract_dir = platform::CurrentDir();
    if (!named) env::LocatePacketDir(settings.tavo_dir, settings.tavo_dir);
  }
  if (!tavo.dos_dir.empty()) settings.tavo_dir = tavo.dos_dir;
  shared.RememberStartDirectory();
  settings.text_ext = env::CleanTextExtension(settings.text_ext);
  printer.SelectPrinter(
      static_cast<std::uint8_t>(env::ChoosePrinterPort(settings.printer, kPrinterPorts)));
  settings.SetColorSet(settings.RequestedColorSet());

  // The collection: the command line's directory, else TAVO's, else the
  // settings' (or the one the search found).
  std::string packet_dir = files.packet_dir;
  // TAVO's directory is read by its host path: the reader needs no DOS form.
  if (packet_dir.empty()) packet_dir = tavo.host_dir;
  if (packet_dir.empty()) packet_dir = HostDir(settings.tavo_dir);
  // Shown last, the directory is the one the settings keep.
  const std::string dos_dir = DosDir(packet_dir);
  if (!dos_dir.empty()) settings.tavo_dir = dos_dir;

  viewer::ViewerContext viewer_context(ui, &printer);
  int code = 0;
  std::string message;
  errors::TrapOutcome outcome;
  // A collection named in DOS form (by TAVO or the settings) that several
  // host directories bear but in case, none exactly: which one is meant is
  // no guess.
  const platform::Ambiguity ambiguity = files.packet_dir.empty()
                                            ? platform::AmbiguousEntries(settings.tavo_dir)
                                            : platform::Ambiguity{};
  if (!ambiguity.entries.empty()) {
    code = 1;
    message = ambiguity.at + ": " + platform::AmbiguityText(ambiguity);
  } else {
    try {
      outcome = errors::RunTrapped(reporter, [&] {
        try {
          Browser browser({ui, settings, viewer_context, packet_dir, dos_dir});
          code = browser.Run(message);
        } catch (const env::ProgramExit& exit) {
          code = exit.code;
          message = exit.message;
        }
      });
    } catch (const platform::EndRequested& end) {
      // The terminal too small, or a signal (the process then ends by it, and
      // the shell says so); the browser has removed its scratch files by now.
      code = 1;
      ended = true;
      message = end.signal != 0 ? "" : "ended: " + end.reason;
    }
  }
  if (outcome.trapped) code = outcome.exit_code;
  chain.Run();
  if (!outcome.plain_message.empty()) message = outcome.plain_message;
  if (!save_failure.empty()) message += (message.empty() ? "" : "\n") + save_failure;
  if (last_words != nullptr) {
    *last_words = message;
  } else if (!message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  return code;
}

}  // namespace tavo::reader
