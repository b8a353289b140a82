#include "installer/installer_program.h"

#include <cstdio>
#include <memory>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "env/color_set.h"
#include "env/file_services.h"
#include "env/packet_dir.h"
#include "env/settings.h"
#include "env/startup.h"
#include "errors/error_reporter.h"
#include "errors/fatal_box.h"
#include "installer/update_driver.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "platform/memory.h"
#include "platform/printer.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "viewer/text_viewer.h"

namespace tavo::installer {

namespace {
constexpr int kPrinterPorts = 3;
constexpr int kColourTextMode = 3;
}  // namespace

int RunInstaller(platform::Console& console, const ProgramFiles& files, std::string* last_words,
                 const InstallerOptions& options, std::string* summary) {
  // Units start in this order; those that hold something link their exit
  // procedure into the chain, which runs in reverse on every way out.
  env::ExitChain chain;

  // The screen layer: the terminal is given back last.
  chain.Install([&console] {
    console.Present();
    console.Backend().Restore();
  });
  // Delay calibration, then windows (the whole screen is window 0) and the
  // keyboard (nothing typed before the start counts), the history pool.
  ui::CalibrateDelay(console);
  // Printer output: the host's ports, the first one selected; pending print
  // jobs are handed over at exit.
  platform::HostPrinterService printer_service;
  platform::PrinterDevice printer(printer_service);
  chain.Install([&printer_service] { printer_service.Release(); });
  ui::Ui ui(console);
  // Error reporter: its context cleared, the trap armed around the driver.
  errors::ErrorReporter reporter(ui);
  reporter.SetErrorContext("");
  // Packet archive and the item list view.
  archive::PacketArchive archive;

  // The shared unit.
  env::SharedUnit shared(files.argv0);
  std::unique_ptr<archive::ItemListObject> shared_list;
  env::SettingsHooks settings_hooks;
  // The host screen is a colour one in text mode 3; the adapter tells.
  settings_hooks.monochrome_display = [&console] {
    return env::IsMonochromeDisplay(ui::DetectAdapter(console), kColourTextMode);
  };
  settings_hooks.locate_packet_dir = [](std::string& dir) { env::LocatePacketDir(dir, dir); };
  env::Settings settings(ui.colors, settings_hooks, &console);
  shared.InstallExit(chain, {
                                .close_windows = [&ui] { ui.windows.CloseAllWindows(); },
                                .save_settings = [&settings] { settings.SaveSettings(); },
                                .dispose_list = [&shared_list] { shared_list.reset(); },
                                // The text mode found here comes back at exit, after
                                // the settings have recorded the one in use.
                                .restore_mode =
                                    [&console, font_8x8 = console.Font8x8Active()] {
                                      console.SetFont8x8(font_8x8);
                                    },
                                .normal_cursor = [&console] { console.NormalCursor(); },
                            });
  shared_list = std::make_unique<archive::ItemListObject>(archive);
  if (shared.UsesSettingsFile()) settings.LoadSettings();
  shared_list->SortOrder = settings.sort_order;
  // TAVO names the collection: an existing directory that the DOS form
  // cannot hold stops the run before anything is written.
  const env::TavoSetting tavo = env::ReadTavoSetting();
  if (!tavo.dos_dir.empty()) settings.tavo_dir = tavo.dos_dir;
  shared.RememberStartDirectory();
  settings.text_ext = env::CleanTextExtension(settings.text_ext);
  // The host offers all three ports.
  printer.SelectPrinter(
      static_cast<std::uint8_t>(env::ChoosePrinterPort(settings.printer, kPrinterPorts)));
  settings.SetColorSet(settings.RequestedColorSet());
  shared.AllocateSnippetBuffer(platform::LargestFreeBlock());

  errors::StatusChecker fatal(ui, archive.ArchiveStatus);
  // Packet changes still held reach the disk before any box that ends the
  // program, so that what is installed up to there stays installed. Its
  // answer: 0, or why a packet could not be written (that failure is then
  // the one shown: an item-by-item install would have met it first).
  auto settle = [&archive]() -> std::uint16_t {
    if (!archive.Batching()) return 0;
    archive.CommitBatch();
    return archive.ArchiveStatus;
  };
  auto fatal_box = [&fatal, settle](const std::string& text) {
    if (const std::uint16_t failed = settle()) fatal.CheckStatus(failed);
    fatal.FatalBox(text, true);
  };
  reporter.before_end = [settle] { settle(); };
  // Should the run end by a signal some other way, what it holds is written first.
  const platform::FlushOnSignal flush_on_signal([settle] { settle(); });
  viewer::ViewerContext viewer_context(ui, &printer);
  DriverContext context{
      .ui = ui,
      .archive = archive,
      .update_list = *shared_list,
      .snippet_buffer = shared.SnippetBuffer(),
      .tavo_dir = settings.tavo_dir,
      .tavo_problem = tavo.problem.empty()
                          ? std::string()
                          : "TAVO names " + tavo.host_dir + ", which cannot be used: " + tavo.problem,
      .own_path = files.program_file,
      .check_status =
          [&fatal, settle](std::uint16_t code) {
            if (code % 10000 != 0) {
              if (const std::uint16_t failed = settle()) code = failed;
            }
            fatal.CheckStatus(code);
          },
      .fatal_box = fatal_box,
      .message_box = [&fatal](const std::string& text) { fatal.FatalBox(text, false); },
      .view_release_notes = [&viewer_context] { viewer::ViewReleaseNotes(viewer_context); },
      .item_by_item = options.item_by_item,
      .batch_bytes = options.batch_bytes,
  };
  archive.FatalHandler = fatal_box;

  int code = 0;
  std::string message;
  std::string report;
  errors::TrapOutcome outcome;
  try {
    outcome = errors::RunTrapped(reporter, [&] {
      try {
        UpdateDriver driver(context);
        try {
          code = driver.Run();
          message = driver.Failure;
          report = driver.Summary();
        } catch (const platform::EndRequested& end) {
          // Ended from a terminal too small to show the screen, or by a
          // signal: the work file and the temporary files go, what is held
          // is written as after an Esc (below), the exit chain gives
          // everything back, the run counts as failed. After a signal the
          // process ends by it: the shell says so.
          driver.Abandon();
          code = 1;
          message = end.signal != 0 ? "" : "ended: " + end.reason;
        }
      } catch (const env::ProgramExit& exit) {
        code = exit.code;
        message = exit.message;
        // The box names no file; the line left on the terminal says which
        // packet it was and why, in the host's words.
        if (code == 1 && !archive.FailedPacket.empty()) {
          message += ": " + archive.FailedPacket;
          if (!archive.FailureReason.empty()) message += ": " + archive.FailureReason;
        }
      }
    });
  } catch (const platform::EndRequested& end) {  // from the error box
    code = 1;
    message = end.signal != 0 ? "" : "ended: " + end.reason;
  }
  if (outcome.trapped) code = outcome.exit_code;
  // Whatever way the driver left, nothing it installed stays held.
  settle();
  reporter.before_end = nullptr;
  chain.Run();
  if (!outcome.plain_message.empty()) message = outcome.plain_message;
  if (last_words != nullptr) {
    *last_words = message;
  } else if (!message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  if (summary != nullptr) {
    *summary = report;
  } else if (!report.empty()) {
    std::printf("%s\n", report.c_str());
  }
  return code;
}

}  // namespace tavo::installer
