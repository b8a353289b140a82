#include "installer/installer_program.h"

#include <cstdio>
#include <memory>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "archive/packet_batch.h"
#include "env/packet_dir.h"
#include "env/settings.h"
#include "env/startup.h"
#include "errors/error_reporter.h"
#include "errors/fatal_box.h"
#include "errors/screen_program.h"
#include "installer/update_driver.h"
#include "platform/end_signals.h"
#include "platform/memory.h"
#include "ui/ui.h"
#include "viewer/text_viewer.h"

namespace tavo::installer {

int RunInstaller(platform::Console& console, const ProgramFiles& files, std::string* last_words,
                 const InstallerOptions& options, std::string* summary) {
  // The units start in the order the two full-screen programs share, the
  // installer's own in their places (errors/screen_program.h).
  errors::ScreenProgram program(console);
  // Packet archive and the item list view.
  archive::PacketArchive archive;

  // The shared unit.
  std::unique_ptr<archive::ItemListObject> shared_list;
  errors::ScreenProgram::SettingsStart settings_start;
  settings_start.argv0 = files.argv0;
  settings_start.locate_packet_dir = [](std::string& dir) { env::LocatePacketDir(dir, dir); };
  settings_start.dispose_list = [&shared_list] { shared_list.reset(); };
  program.StartSettings(std::move(settings_start));
  env::Settings& settings = program.settings();
  shared_list = std::make_unique<archive::ItemListObject>(archive);
  program.LoadSettings();
  shared_list->SortOrder = settings.sort_order;
  // TAVO names the collection: an existing directory that the DOS form
  // cannot hold stops the run before anything is written.
  const env::TavoSetting tavo = env::ReadTavoSetting();
  program.FinishStart(tavo);
  program.shared().AllocateSnippetBuffer(platform::LargestFreeBlock());

  ui::Ui& ui = program.ui();
  errors::StatusChecker fatal(ui, archive.ArchiveStatus);
  // Packet changes still held reach the disk before any box that ends the
  // program, so that what is installed up to there stays installed. Its
  // answer: 0, or why a packet could not be written (that failure is then
  // the one shown: an item-by-item install would have met it first).
  auto settle = [&archive]() -> std::uint16_t {
    archive::PacketBatch* batch = archive.Batch();
    if (batch == nullptr) return 0;
    batch->End(archive);
    return archive.ArchiveStatus;
  };
  auto fatal_box = [&fatal, settle](const std::string& text) {
    if (const std::uint16_t failed = settle()) fatal.CheckStatus(failed);
    fatal.FatalBox(text, true);
  };
  program.reporter().before_end = [settle] { settle(); };
  // Should the run end by a signal some other way, what it holds is written first.
  const platform::FlushOnSignal flush_on_signal([settle] { settle(); });
  viewer::ViewerContext viewer_context(ui, &program.printer());
  DriverContext context{
      .ui = ui,
      .archive = archive,
      .update_list = *shared_list,
      .snippet_buffer = program.shared().SnippetBuffer(),
      .tavo_dir = settings.tavo_dir,
      .tavo_problem = tavo.problem.empty() ? std::string()
                                           : "TAVO names " + tavo.host_dir +
                                                 ", which cannot be used: " + tavo.problem,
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

  std::string report;
  program.Run([&](std::string& message) {
    int code = 0;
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
        message = errors::EndedWords(end);
      }
    } catch (env::ProgramExit& exit) {
      // The box names no file; the line left on the terminal says which
      // packet it was and why, in the host's words.
      if (exit.code == 1 && !archive.FailedPacket.empty()) {
        exit.message += ": " + archive.FailedPacket;
        if (!archive.FailureReason.empty()) exit.message += ": " + archive.FailureReason;
      }
      throw;
    }
    return code;
  });
  // Whatever way the driver left, nothing it installed stays held.
  settle();
  program.reporter().before_end = nullptr;
  const int code = program.End(last_words);
  if (summary != nullptr) {
    *summary = report;
  } else if (!report.empty()) {
    std::printf("%s\n", report.c_str());
  }
  return code;
}

}  // namespace tavo::installer
