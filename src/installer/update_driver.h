// The update installer from start to end: copies the release behind the
// program file to a work file, shows the intro window, asks for the directory
// that holds the packet files, removes the obsolete snippets, adds every item
// of the release to its packet unless the packet already holds it, and ends in
// the viewer for the release notes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/directory_ahead.h"
#include "archive/item_list.h"
#include "archive/packet_ahead.h"
#include "archive/packet_archive.h"
#include "archive/packet_batch.h"
#include "env/clock.h"
#include "installer/payload.h"
#include "installer/snippet_merge.h"
#include "platform/end_signals.h"
#include "platform/file_lock.h"
#include "ui/ui.h"

namespace tavo::installer {

// The objects the driver works with, made and started by the program before
// the driver runs.
struct DriverContext {
  // The console, the colours, the window stack and the key hook.
  ui::Ui& ui;
  archive::PacketArchive& archive;
  // The shared item-list object: the update archive's directory goes there.
  archive::ItemListObject& update_list;
  std::vector<std::uint8_t>& snippet_buffer;
  // The packet directory of the settings (TAVODIR), the first guess.
  std::string tavo_dir;
  // Why the directory TAVO names cannot be used; the run stops on it before
  // anything is written. "" when there is nothing against it.
  std::string tavo_problem;
  // The program file to take the release from (a host path).
  std::string own_path;
  // End the program through the fatal box (exit code 1): CheckStatus for an
  // archive status (returns for 0), FatalBox with `stop` for a text.
  std::function<void(std::uint16_t code)> check_status;
  std::function<void(const std::string& text)> fatal_box;
  // The same box for a text, left with a key; the program goes on.
  std::function<void(const std::string& text)> message_box;
  // Shows the release notes (viewer::ViewReleaseNotes), called when they
  // exist; unset: nothing is shown.
  std::function<void()> view_release_notes;
  // How the items reach their packets: each packet's changes held and
  // written in one rewrite (up to `batch_bytes` of packed bytes held), or
  // with `item_by_item` one rewrite per added item (the same packets, byte
  // for byte, at every way out).
  bool item_by_item = false;
  std::size_t batch_bytes = archive::kDefaultBatchBytes;
};

class UpdateDriver {
 public:
  explicit UpdateDriver(DriverContext context);
  ~UpdateDriver();
  UpdateDriver(const UpdateDriver&) = delete;
  UpdateDriver& operator=(const UpdateDriver&) = delete;

  // Runs the whole installation; its exit code: 0, or 1 when the path the
  // user entered names no directory (Failure says so). Fatal conditions
  // leave through the context's fatal box instead.
  int Run();
  // What the install did, for the user once the terminal is back: snippets
  // added, already there, obsolete removed, and the collection's host path.
  // "" when no install ran.
  std::string Summary() const;
  // For a run the user ended before its end (EndRequested): removes the
  // work file this run copied the release to.
  void Abandon();

  // Driver state, kept for the screens and for tests.
  std::string ArchiveName = kPayloadArchiveName;
  std::string OwnPath;
  std::int64_t OwnFileSize = 0;
  std::int64_t ImageSize = 0;
  std::string PacketDir;
  std::uint8_t PathExitKey = 0;
  std::uint16_t ItemNumber = 0;
  env::ElapsedTimer UpdateTimer;
  std::uint16_t ProgressPercent = 0;
  int ItemsAdded = 0;
  // Why the run failed without a fatal box (the path entered names no
  // directory); "" after a run that did not fail.
  std::string Failure;

 private:
  void PaintBackground();
  void TakePayload();
  void TakePayloadName();
  void ReadUpdateArchive();
  void ShowIntro();
  bool AskPacketDir();
  void InstallItems();
  // The work of the item phase, on a thread of its own (see InstallItems):
  // the obsolete snippets removed, then each item installed in turn.
  struct ItemRun;
  struct ItemPhase;
  // Starts the item phase for PacketDir (the thread too, when the
  // collection is free), before the progress window opens.
  void BeginItems();
  void StartItems(ItemPhase& phase);
  void RunItems(ItemRun& run, archive::PacketBatch& packets, bool batch);
  // Shows the items as the run reaches them, until it ends or Esc stops it.
  void FollowItems(ItemRun& run, archive::PacketBatch& packets, bool batch);
  void PackTextsAhead();
  void ShowItem(const archive::ItemNode& node);
  // Hands the held changes of the packets at `paths` (emptied) on to the
  // batch's writers; a packet that could not be written ends the program.
  void SendPackets(archive::PacketBatch& packets, std::vector<std::string>& paths);
  // CheckStatus and FatalBox of the context; on the item thread, they stop
  // the run there instead, to be shown once the screen has caught up.
  void CheckStatus(std::uint16_t code);
  void FatalBox(const std::string& text);
  void End();
  std::uint8_t Color(int entry) const { return ctx_.ui.colors[entry]; }
  platform::Console& Con() { return ctx_.ui.con; }
  ui::WindowStack& Windows() { return ctx_.ui.windows; }

  DriverContext ctx_;
  // Held from the first read of the collection's packets to the end: two
  // installs into one collection take turns, so that the second finds what
  // the first added (and no two ever wait for each other's packets).
  platform::FileLock install_lock_;
  platform::FileLock payload_lock_;            // the release copy's name in the current folder
  bool payload_copied_ = false;                // the work file holds this run's copy
  platform::RemovalOnSignal payload_removal_;  // the work file, on an end by signal
  bool installed_ = false;                     // the item phase ran
  int item_total_ = 0;                         // items in the release
  archive::ItemListObject target_list_;
  SnippetMerge merge_;
  // The release's texts packed ahead, from once the release is read until the
  // items are taken (ended before the release copy goes, whichever way).
  archive::PackAhead ahead_;
  ItemRun* run_ = nullptr;  // the item phase under way
  // Begun at the prompt, until the progress window takes it; last, so that
  // it ends before what its thread uses.
  std::unique_ptr<ItemPhase> phase_;
};

// The ten lines of the intro window.
extern const char* const kIntroText[10];

}  // namespace tavo::installer
