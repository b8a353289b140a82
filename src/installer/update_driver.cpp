#include "installer/update_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "env/color_set.h"
#include "env/file_services.h"
#include "env/packet_dir.h"
#include "installer/payload.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/host_drive.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/input_line.h"
#include "ui/screen.h"
#include "viewer/text_viewer.h"

namespace tavo::installer {

using enum env::ColorRole;

const char* const kIntroText[10] = {
    "This program will install the new ~TAVO~ snippets for February, 1995. You ",
    "will need to tell the program where to find your current ~TAVO~ files.    ",
    "",
    "During this process,  all of the  new ~TAVO~ snippets will be unpacked and",
    "added to the proper files in the directory you choose.  For this process",
    "to work properly,  all ~TAVO~ files should be  in the SAME  directory  and ",
    "MUST be ~TAVO~ verison 3.x  files.  If not,  you will have to  convert the",
    "files FIRST !! using  the conversion program included.   Please read the",
    "~NEWFOR.311~ files and all documentation files when finished.",
    "",
};

namespace {

// Used when the program file carries no release.
constexpr const char* kFallbackArchive = "\\TAVO\\FILES\\GREPTAVO.TVO";
// A limit of one day for the timer.
constexpr std::int32_t kTimerSeconds = 2147483647;
// The path prompt: typed letters become upper case; no history.
constexpr ui::CharClass kPromptCharClass = ui::CharClass::Upper;
constexpr int kPromptNoHistory = 255;
// Ctrl-C as the key it is in the terminal the installer reads.
constexpr std::uint8_t kKeyCtrlC = 3;

}  // namespace

// The item phase's thread and what it tells the screen. The thread works
// the items ahead of the screen: a packet it has finished is written under
// its work name at once, and takes its own name only once the screen has
// shown the packet's last item (PacketBatch::HoldBackUnshown). Esc, looked
// for before each item is shown, takes back every change of the items not
// yet shown. So what the user sees is what is installed, as when the items
// are worked one by one behind the screen, while the work itself runs
// during the windows' animations.
struct UpdateDriver::ItemRun {
  // An item reached (its number), or a notice for the progress line.
  struct Event {
    int item = 0;
    std::string notice;
  };
  // How the thread stopped short: a status or a text for the fatal box, met
  // at item `item` (0: not by an item of its own), or anything else thrown.
  struct Stop {
    bool text = false;
    std::uint16_t code = 0;
    std::string message;
    int item = 0;
  };

  std::vector<const archive::ItemNode*> nodes;  // by item number, from 1
  // One item at a time, each only once the screen shows it (the packets are
  // rewritten item by item, so nothing may run ahead of the screen).
  bool lockstep = false;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Event> events;
  int shown = -1;  // the last item shown (0 once the window is open)
  int posted = 0;  // events posted, and painted on the screen
  int painted = 0;
  bool finished = false;
  std::optional<Stop> stopped;
  std::exception_ptr thrown;
  std::vector<char> added;  // by item number: its text was added

  std::atomic<bool> stop{false};     // no further item
  std::atomic<bool> waiting{false};  // waiting for another program's lock
  std::atomic<bool> cancel{false};   // that wait is ended (Ctrl-C or Esc)
  int item = 0;                      // the item in hand (the thread's own)
  std::thread thread;

  void Post(Event event) {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(std::move(event));
    ++posted;
    changed.notify_all();
  }
  void Painted(int count) {
    std::lock_guard<std::mutex> guard(mutex);
    painted += count;
    changed.notify_all();
  }
  // Until the screen shows all that was posted (or the run stops).
  bool AwaitPainted() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return painted >= posted || stop.load(); });
    return painted >= posted;
  }
  void Show(int number) {
    std::lock_guard<std::mutex> guard(mutex);
    shown = number;
    changed.notify_all();
  }
  // No further item; a wait for the screen ends.
  void Halt() {
    stop = true;
    std::lock_guard<std::mutex> guard(mutex);
    changed.notify_all();
  }
  // Until the screen has shown `number` (or the run stops); false when the
  // run stops first.
  bool AwaitShown(int number) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return shown >= number || stop.load(); });
    return shown >= number;
  }
};

namespace {

// Set on the item phase's thread.
thread_local bool on_item_thread = false;

// Thrown on the item thread in place of the fatal box.
struct ItemStopped {};

}  // namespace

UpdateDriver::UpdateDriver(DriverContext context)
    : ctx_(std::move(context)),
      target_list_(ctx_.archive),
      merge_(ctx_.archive, target_list_, ctx_.snippet_buffer,
             [this](std::uint16_t code) { CheckStatus(code); }) {
  // On the screen at once (from the item thread, once the screen has shown
  // what came before): the removals it announces rewrite whole packets.
  auto notice = [this](const std::string& text) {
    if (on_item_thread) {
      run_->Post(ItemRun::Event{0, text});
      return;
    }
    ui::WriteAt(Con(), {17, 7}, Color(kColorStrong), text);
    Con().Present();
  };
  merge_.ShowNotice = notice;
  // A packet erased is gone at once (no batch holds that): not before the
  // progress window is open, as the removal is shown.
  merge_.MayErase = [this] {
    return !on_item_thread || (run_->AwaitShown(0) && run_->AwaitPainted());
  };
  // A packet another program is changing: said on the screen, in the
  // progress window's line, until the next item's progress covers it.
  ctx_.archive.OnLockWait = [notice](const std::string& packet) {
    notice(support::PadRight(
        "waiting for another program that is changing " + env::BaseNameOf(packet), 64));
  };
  // Ctrl-C (or Esc) ends such a wait: that packet stays as the other program
  // leaves it, and the run stops there as after a failed write. The screen
  // reads the keys for the item thread.
  ctx_.archive.LockWaitCancelled = [this] {
    if (on_item_thread) {
      run_->waiting = true;
      return run_->cancel.load() || run_->stop.load();
    }
    return ui::TakeKeyIf(Con(), kKeyCtrlC) || ui::TakeKeyIf(Con(), ui::kKeyEsc);
  };
}

UpdateDriver::~UpdateDriver() = default;

int UpdateDriver::Run() {
  // An item phase begun at the prompt ends with the run, whichever way.
  struct PhaseEnd {
    std::unique_ptr<ItemPhase>& phase;
    ~PhaseEnd() { phase.reset(); }
  } phase_end{phase_};
  PaintBackground();
  if (!ctx_.tavo_problem.empty()) ctx_.fatal_box(ctx_.tavo_problem);
  TakePayload();
  ReadUpdateArchive();
  // Packing the texts reads the release only: it runs while the user reads
  // the intro and answers the prompt.
  if (!ctx_.item_by_item) PackTextsAhead();
  ShowIntro();
  if (AskPacketDir()) InstallItems();
  ahead_.End();
  End();
  return Failure.empty() ? 0 : 1;
}

std::string UpdateDriver::Summary() const {
  if (!installed_) return {};
  std::string dir = platform::HostPath(support::AddBackslash(PacketDir));
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const int there = ItemNumber - ItemsAdded;
  std::string text = std::to_string(ItemsAdded) + (ItemsAdded == 1 ? " snippet" : " snippets") +
                     " added, " + std::to_string(there) + " already there, " +
                     std::to_string(merge_.ObsoleteRemoved) + " obsolete removed: " + dir;
  if (ItemNumber < item_total_)
    text += " (stopped with Esc after " + std::to_string(ItemNumber) + " of " +
            std::to_string(item_total_) + " items)";
  return text;
}

void UpdateDriver::Abandon() {
  ahead_.End();
  if (payload_copied_) env::EraseFile(ArchiveName);
  payload_copied_ = false;
  payload_removal_.Reset();
  payload_lock_.Release();
  merge_.RemoveTempFiles();
}

void UpdateDriver::PaintBackground() {
  platform::Console& con = Con();
  con.HiddenCursor();
  con.current_attr = 0x07;
  con.ClearTextWindow();
  ui::FillRect(con, ui::Rect{1, 1, ui::ScreenRows(con), ui::ScreenColumns(con)}, 0x07, 0xB1);
}

void UpdateDriver::TakePayload() {
  OwnPath = ctx_.own_path;
  MeasureImage(OwnPath, OwnFileSize, ImageSize);
  // The size the directory entry gives, as the free-space check uses it.
  const std::int64_t dir_size =
      std::max<std::int64_t>(platform::FileSize(platform::LiteralPath(OwnPath)), 0);
  const std::string message =
      PayloadSpaceMessage(PayloadSpaceNeed(dir_size, ImageSize), platform::FreeSpace(ArchiveName));
  if (!message.empty()) ctx_.fatal_box(message);
  if (OwnFileSize == ImageSize) {
    ArchiveName = kFallbackArchive;
  } else {
    // The run installs only the copy it has just made: a copy that fails
    // (a full disk part way, an old file of the name that cannot be removed
    // or replaced) stops here with its reason, never falling back on a file
    // an earlier run left.
    int copy_error = 0;
    TakePayloadName();
    payload_removal_.Reset(platform::HostPath(platform::FullPath(ArchiveName)));
    payload_copied_ = CopyPayload(OwnPath, ArchiveName, ImageSize, &copy_error);
    if (!payload_copied_) {
      // What bears the name now is not this run's copy.
      payload_removal_.Reset();
      ctx_.archive.FailedPacket = platform::HostPath(ArchiveName);
      const int host_error = platform::LastHostError();
      ctx_.archive.FailureReason = host_error != 0 ? platform::HostErrorText(host_error) : "";
      ctx_.check_status(
          static_cast<std::uint16_t>(copy_error != 0 ? copy_error : platform::kDosAccessDenied));
    }
  }
  merge_.ClearObsoleteTable();
}

// Two installs started from one folder would make their copies under one
// name there, and the first to end would remove the other's: the second
// waits until the first has removed its copy, saying so on the screen.
// Ctrl-C or Esc ends the wait, and the run with it. Where the folder takes
// no lock, the copy itself says why it cannot be made, if it cannot.
void UpdateDriver::TakePayloadName() {
  bool noticed = false;
  platform::LockWait wait;
  wait.notice = [this, &noticed] {
    Windows().CentredNotice(Color(kColorWindow), Color(kColorNoticeFrame), Color(kColorMessage),
                            ".. waiting for another install from this folder ");
    Con().Present();
    noticed = true;
  };
  wait.cancelled = [this] {
    return ui::TakeKeyIf(Con(), kKeyCtrlC) || ui::TakeKeyIf(Con(), ui::kKeyEsc);
  };
  const platform::LockResult taken =
      payload_lock_.Take(platform::HostPath(platform::FullPath(ArchiveName)), wait);
  if (noticed) Windows().CloseWindowPlain();
  if (taken == platform::LockResult::kCancelled)
    ctx_.fatal_box("Stopped while waiting for another install from this folder");
}

void UpdateDriver::ReadUpdateArchive() {
  if (!env::FileExists(ArchiveName)) {
    // Looked for as given, beside the program, then along PATH. The program
    // is named by its directory: a program name without an extension would
    // be taken for a directory of that name.
    const std::string program = platform::RealHostPath(OwnPath);
    const std::string program_dir =
        program.empty() ? "" : env::SplitDir(platform::DosPath(program));
    std::string found;
    if (env::LocateFile(ArchiveName, found, program_dir))
      ArchiveName = found;
    else
      ctx_.fatal_box("ERROR : " + ArchiveName + " file not found !!");
  }
  ctx_.update_list.LoadDirectory(ArchiveName);
  ctx_.check_status(ctx_.archive.ArchiveStatus);
  ctx_.archive.ClosePacket();
}

void UpdateDriver::ShowIntro() {
  platform::Console& con = Con();
  const int rows = ui::ScreenRows(con);
  const int cols = ui::ScreenColumns(con);
  Windows().OpenDialog(ui::Rect::Sized({1, 1}, rows, cols), rows, Color(kColorWindow),
                       ui::ShadowType::None, ui::CloseEffect::Animated);
  Windows().WriteEdgeShifted(ui::EdgeRow::Top, ui::EdgeAlign::Centre, ui::EdgeShift::Up,
                             Color(kColorTitle), " TAVO Disk Update Program ");
  for (int i = 1; i <= 10; ++i)
    ui::WriteTilde(con, {i + 3, 5}, Color(kColorStrong), Color(kColorWindow), kIntroText[i - 1]);
}

bool UpdateDriver::AskPacketDir() {
  Windows().CentredNotice(Color(kColorWindow), Color(kColorNoticeFrame), Color(kColorMessage),
                          ".. Finding TAVO path ");
  Con().Present();
  PacketDir.clear();
  env::LocatePacketDir(PacketDir, ctx_.tavo_dir);
  Windows().CloseWindowPlain();
  // A path that will be taken starts the item phase at once, while the
  // prompt closes.
  bool taken = false;
  ctx_.ui.before_prompt_closes = [this, &taken, asked = PacketDir](std::uint8_t key,
                                                                   const std::string& text) {
    if (key != ui::kKeyEnter || ctx_.ui.edit_overflow) return;
    const std::string path = ui::PromptedPath(asked, text);
    if (!env::DirExists(path)) return;
    taken = true;
    PacketDir = path;
    BeginItems();
  };
  struct HookEnd {
    ui::Ui& ui;
    ~HookEnd() { ui.before_prompt_closes = nullptr; }
  } hook_end{ctx_.ui};
  PathExitKey = ui::PromptPath(ctx_.ui, PacketDir, " Update TAVO ",
                               " TAVO Files Path : ", Color(kColorWindow), Color(kColorInput),
                               Color(kColorMessage), kPromptCharClass, kPromptNoHistory);
  if (PathExitKey != ui::kKeyEnter) return false;
  // A path that names no directory, or one the field cut short, installs
  // nothing; the user is told, and the run ends as failed.
  if (taken) {
    // As the phase began (the directory is not looked for again).
  } else if (ctx_.ui.edit_overflow)
    Failure = "Path cut by the field : " + PacketDir;
  else if (!env::DirExists(PacketDir))
    Failure = "No such directory : " + PacketDir;
  if (!Failure.empty()) {
    if (ctx_.message_box) ctx_.message_box(platform::HostNameInCp437(Failure));
    return false;
  }
  const std::string shown = support::Center(
      "TAVO Path : ~" + platform::HostNameInCp437(platform::FullPath(PacketDir)), 75);
  ui::WriteTilde(Con(), {22, 4}, Color(kColorMessage), Color(kColorWindow), shown);
  return true;
}

// The texts of the items are packed ahead on the other cores while the
// user answers the prompt and the items are taken one by one. The workers
// read their own copy of the directory and open the update archive for
// themselves; the archive asks them once the items are taken.
void UpdateDriver::PackTextsAhead() {
  std::vector<archive::ItemNode> nodes(ctx_.update_list.Items.Nodes.begin(),
                                       ctx_.update_list.Items.Nodes.end());
  const std::size_t count = nodes.size();
  auto text_of = [nodes = std::move(nodes), name = ArchiveName](std::size_t i, std::string& text) {
    archive::PacketArchive reader;
    reader.OpenPacket(name, platform::DosFile::Mode::kRead);
    std::string bytes;
    reader.SetOutputSink([&bytes](const std::uint8_t* data, std::size_t n) {
      bytes.append(reinterpret_cast<const char*>(data), n);
    });
    if (reader.ArchiveStatus == 0) reader.ExtractItem(nodes[i], "");
    if (reader.ArchiveStatus != 0) return false;
    text = InstalledText(std::move(bytes));
    return true;
  };
  ahead_.Start(count, std::move(text_of));
}

void UpdateDriver::CheckStatus(std::uint16_t code) {
  if (!on_item_thread) {
    ctx_.check_status(code);
    return;
  }
  if (code == 0) return;
  run_->stopped = ItemRun::Stop{false, code, "", run_->item};
  throw ItemStopped{};
}

void UpdateDriver::FatalBox(const std::string& text) {
  if (!on_item_thread) {
    ctx_.fatal_box(text);
    return;
  }
  run_->stopped = ItemRun::Stop{true, 0, text, run_->item};
  throw ItemStopped{};
}

// What the item phase holds from its start (at the path prompt's answer,
// or when the progress window opens) to its end, ended in this order
// whichever way the phase ends: the thread (no further item, nothing
// written that the screen has not shown), the directories read ahead, the
// texts packed ahead, and the held changes, written.
struct UpdateDriver::ItemPhase {
  ItemPhase(UpdateDriver& owner, std::size_t batch_bytes) : driver(owner), packets(batch_bytes) {}
  ~ItemPhase() {
    run.Halt();
    packets.CutAt(run.shown);
    if (run.thread.joinable()) run.thread.join();
    driver.run_ = nullptr;
    archive::PacketArchive& archive = driver.ctx_.archive;
    archive.FatalHandler = std::move(fatal_handler);
    archive.SetDirectoryAhead(nullptr);
    directories.End();
    archive.SetPackAhead(nullptr);
    driver.ahead_.End();
    if (!archive.Batching()) return;
    try {
      packets.End(archive);
    } catch (...) {
      // The error that ends the run is the one to report.
    }
    archive.SetBatch(nullptr);
  }
  UpdateDriver& driver;
  bool batch = false;
  bool early = false;  // the collection's install lock was free at once
  std::string install_companion;
  std::function<void(const std::string&)> fatal_handler;  // the archive's, given back
  // The held changes: written whichever way the item phase ends (a way out
  // that passes the commits of InstallItems, a run-time error, writes them
  // at the end), once the packing ahead has ended.
  archive::PacketBatch packets;
  archive::DirectoryAhead directories;
  ItemRun run;
};

void UpdateDriver::BeginItems() {
  ItemNumber = 0;
  installed_ = true;
  item_total_ = ctx_.update_list.Items.Count();
  merge_.PacketDir = PacketDir;
  const std::string dir = support::AddBackslash(platform::FullPath(PacketDir));
  phase_ = std::make_unique<ItemPhase>(*this, ctx_.batch_bytes);
  ItemPhase& phase = *phase_;
  // Each packet's changes are held and written in one rewrite once no later
  // item names it (or when the held bytes pass their bound, and before every
  // way out). The texts packed ahead are used from here (not when an item's
  // packet cannot be reached: the run stops there).
  const bool batch = !ctx_.item_by_item;
  phase.batch = batch;
  const bool items_fit =
      std::none_of(ctx_.update_list.Items.Nodes.begin(), ctx_.update_list.Items.Nodes.end(),
                   [&](const archive::ItemNode& node) {
                     return dir.size() + env::FileNameOf(node.Header.PacketName.Text()).size() >
                            platform::kMaxDosPath;
                   });
  if (batch && items_fit) ctx_.archive.SetPackAhead(&ahead_);
  // The directories of the items' packets are read ahead while the windows
  // move. Only read: the archive takes a directory from there for a packet
  // it opens (under its lock) only when the file is still the one that was
  // read, unchanged, and reads the packet itself otherwise.
  if (batch && items_fit) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const archive::ItemNode& node : ctx_.update_list.Items.Nodes) {
      const std::string name = node.Header.PacketName.Text();
      if (seen.insert(name).second) names.push_back(env::JoinPath(PacketDir, name));
    }
    phase.directories.Start(std::move(names));
    ctx_.archive.SetDirectoryAhead(&phase.directories);
  }
  if (batch) phase.packets.HoldBackUnshown();

  ItemRun& run = phase.run;
  run.lockstep = !batch;
  run.nodes.push_back(nullptr);
  for (const archive::ItemNode& node : ctx_.update_list.Items.Nodes) run.nodes.push_back(&node);
  run.added.assign(run.nodes.size(), 0);
  run_ = &run;
  phase.fatal_handler = ctx_.archive.FatalHandler;
  ctx_.archive.FatalHandler = [this](const std::string& text) { FatalBox(text); };

  // Two installs into one collection take turns. When no other holds the
  // collection now, the items are worked while the windows move; otherwise
  // the progress window says that this one waits, and the work starts once
  // the other is done.
  phase.install_companion = platform::HostPath(support::AddBackslash(PacketDir)) + ".)install(";
  platform::LockWait now;
  now.cancelled = [] { return true; };
  phase.early =
      install_lock_.TakeCompanion(phase.install_companion, now) != platform::LockResult::kCancelled;
  if (phase.early) StartItems(phase);
}

void UpdateDriver::StartItems(ItemPhase& phase) {
  ItemRun& run = phase.run;
  archive::PacketBatch& packets = phase.packets;
  const bool batch = phase.batch;
  run.thread = std::thread([this, &run, &packets, batch] {
    on_item_thread = true;
    try {
      RunItems(run, packets, batch);
    } catch (const ItemStopped&) {
      // Noted in run.stopped.
    } catch (...) {
      run.thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(run.mutex);
    run.finished = true;
    run.changed.notify_all();
  });
}

void UpdateDriver::InstallItems() {
  env::StartTimer(UpdateTimer, kTimerSeconds);
  if (!phase_) BeginItems();
  // Ends here, whichever way the phase ends.
  const std::unique_ptr<ItemPhase> phase = std::move(phase_);
  Windows().OpenFramedWindow(ui::Rect::Sized({15, 5}, 5, 68), Color(kColorWindow),
                             Color(kColorWindow), 3, ui::ShadowType::Right,
                             ui::CloseEffect::Animated, ui::LitEdges::TopLeft);
  Windows().WriteEdge(ui::EdgeRow::Top, ui::EdgeAlign::Centre, Color(kColorTitle),
                      " Update TAVO : " + env::BaseNameOf(ArchiveName) + " ");
  if (!phase->early) {
    platform::LockWait wait;
    wait.notice = [this] {
      ui::WriteAt(Con(), {17, 7}, Color(kColorStrong),
                  support::PadRight("waiting for another install into this folder", 64));
      Con().Present();
    };
    // Without a lock (a file system that has none, a folder the process
    // may not write) the install goes on: each packet's rewrite says why
    // it cannot be written.
    install_lock_.TakeCompanion(phase->install_companion, wait);
    StartItems(*phase);
  }
  phase->run.Show(0);
  FollowItems(phase->run, phase->packets, phase->batch);
  if (phase->batch) {
    phase->packets.End(ctx_.archive);
    ctx_.check_status(ctx_.archive.ArchiveStatus);
  }
}

void UpdateDriver::RunItems(ItemRun& run, archive::PacketBatch& packets, bool batch) {
  if (run.lockstep) run.AwaitShown(0);
  const std::string dir = support::AddBackslash(platform::FullPath(PacketDir));
  // A packet whose path the DOS form cannot hold would be reached cut short,
  // under another name (or, for an obsolete snippet's packet, not at all):
  // the run stops before anything is written. Every packet the run will
  // touch is checked: those the items name, and those of the obsolete
  // snippets that are there.
  auto check_length = [&](const std::string& packet, bool only_when_there) {
    if (dir.size() + packet.size() <= platform::kMaxDosPath) return;
    const std::string host = platform::HostPath(dir) + packet;
    std::uint8_t attributes = 0;
    if (only_when_there && !platform::GetAttributes(platform::LiteralPath(host), attributes))
      return;
    ctx_.archive.FailedPacket = host;
    ctx_.archive.FailureReason =
        "the path is longer than " + std::to_string(platform::kMaxDosPath) + " characters";
    FatalBox(archive::kCheckPackText);
  };
  for (const archive::ItemNode& node : ctx_.update_list.Items.Nodes)
    check_length(env::FileNameOf(node.Header.PacketName.Text()), false);
  merge_.FillObsoleteTable();
  for (int row = 1; row <= kObsoleteRows; ++row) {
    const std::string& name = merge_.ObsoleteTableRow(row).name;
    if (!support::IsBlank(name)) check_length(env::FileNameOf(name), true);
  }

  std::vector<std::string> finished;     // packets no later item names, not yet handed on
  std::map<std::string, int> last_item;  // host path of a packet -> the last item that names it
  std::vector<bool> is_last;             // per item: no later item names its packet
  if (batch) {
    // Each packet's host path is looked up once.
    std::map<std::string, std::string> host_of;  // packet name -> host path
    int index = 0;
    for (const archive::ItemNode& node : ctx_.update_list.Items.Nodes) {
      const std::string name = node.Header.PacketName.Text();
      auto it = host_of.find(name);
      if (it == host_of.end())
        it = host_of.emplace(name, platform::HostPath(env::JoinPath(PacketDir, name))).first;
      last_item[it->second] = ++index;
    }
    is_last.assign(static_cast<std::size_t>(index) + 1, false);
    for (const auto& [path, item] : last_item) is_last[static_cast<std::size_t>(item)] = true;
    ctx_.archive.SetBatch(&packets);
  }
  merge_.RemoveObsoleteSnippets();
  if (batch) {
    for (int row = 1; row <= kObsoleteRows; ++row) {
      const std::string& name = merge_.ObsoleteTableRow(row).name;
      if (support::IsBlank(name)) continue;
      const std::string path = env::JoinPath(PacketDir, name);
      if (last_item.count(platform::HostPath(path)) == 0) finished.push_back(path);
    }
    SendPackets(packets, finished);
  }

  for (int number = 1; number < static_cast<int>(run.nodes.size()); ++number) {
    // Esc is looked for only between items, by the screen as it shows them.
    if (run.stop) break;
    const archive::ItemNode& node = *run.nodes[static_cast<std::size_t>(number)];
    run.item = number;
    run.waiting = false;
    run.Post(ItemRun::Event{number, ""});
    if (run.lockstep) run.AwaitShown(number);
    if (run.stop) break;
    packets.SetStep(number);

    const std::string packet = node.Header.PacketName.Text();
    merge_.UpdateItem = &node;
    if (!merge_.IsAlreadyInstalled(support::ToUpperText(env::JoinPath(PacketDir, packet)))) {
      // The text a worker has taken out already, else the item unpacked here.
      std::string text;
      if (batch && ahead_.Text(static_cast<std::size_t>(number - 1), text)) {
        merge_.TakeText(text);
      } else {
        ctx_.archive.OpenPacket(ArchiveName, platform::DosFile::Mode::kRead);
        merge_.ExtractToBuffer(node);
        ctx_.archive.ClosePacket();
      }
      merge_.AddSnippet(env::JoinPath(PacketDir, packet), merge_.Text());
      run.added[static_cast<std::size_t>(number)] = 1;
    }
    run.item = 0;
    if (batch) {
      // A finished packet is written beside the items that follow; a
      // packet that could not be written stops the run at the next item.
      if (is_last[static_cast<std::size_t>(number)])
        finished.push_back(env::JoinPath(PacketDir, packet));
      SendPackets(packets, finished);
    }
  }
  packets.SetStep(0);
  merge_.UpdateItem = nullptr;
}

void UpdateDriver::FollowItems(ItemRun& run, archive::PacketBatch& packets, bool batch) {
  const int total = ctx_.update_list.Items.Count();
  bool esc = false;
  for (bool finished = false; !finished && !esc;) {
    std::deque<ItemRun::Event> events;
    {
      std::lock_guard<std::mutex> guard(run.mutex);
      events.swap(run.events);
      finished = run.finished && events.empty();
    }
    for (const ItemRun::Event& event : events) {
      if (event.item == 0) {
        ui::WriteAt(Con(), {17, 7}, Color(kColorStrong), event.notice);
        Con().Present();
        run.Painted(1);
        continue;
      }
      // Esc is looked for only between items; other keys stay waiting.
      if (ui::TakeKeyIf(Con(), ui::kKeyEsc)) {
        esc = true;
        break;
      }
      ItemNumber = static_cast<std::uint16_t>(event.item);
      ShowItem(*run.nodes[static_cast<std::size_t>(event.item)]);
      ProgressPercent = static_cast<std::uint16_t>(
          ui::ProgressBar(Con(), {17, 7}, 64, Color(kColorStrong), ItemNumber, total));
      Con().Present();
      run.Painted(1);
      run.Show(event.item);
      // The changes before the first item (the obsolete snippets' removal,
      // announced above) show with it.
      if (batch) packets.ShowStep(event.item);
    }
    // All that the run did before it ended is on the screen.
    if (finished && batch) packets.ShowStep(0);
    if (finished || esc || !events.empty()) continue;
    // Waiting for the run: Ctrl-C or Esc ends a wait for another program's
    // lock (the run then stops there, as after a failed write).
    if (run.waiting && (ui::TakeKeyIf(Con(), kKeyCtrlC) || ui::TakeKeyIf(Con(), ui::kKeyEsc)))
      run.cancel = true;
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      run.changed.wait_for(lock, std::chrono::milliseconds(1),
                           [&] { return !run.events.empty() || run.finished; });
    }
    Con().WaitMs(0);  // a signal that ends the program is seen here too
  }
  if (esc) {
    run.Halt();
    if (batch) packets.CutAt(ItemNumber);
  }
  run.thread.join();
  ItemsAdded =
      static_cast<int>(std::count(run.added.begin(), run.added.begin() + ItemNumber + 1, char{1}));
  // What stopped the run ends the program here, unless it came with an item
  // the screen never showed: after Esc, that item was never installed.
  if (run.thrown) std::rethrow_exception(run.thrown);
  if (!run.stopped) return;
  const ItemRun::Stop stopped = *run.stopped;
  if (esc && stopped.item > ItemNumber) {
    ctx_.archive.SetStatus(0);
    ctx_.archive.FailedPacket.clear();
    ctx_.archive.FailureReason.clear();
    return;
  }
  if (stopped.text)
    ctx_.fatal_box(stopped.message);
  else
    ctx_.check_status(stopped.code);
}

void UpdateDriver::SendPackets(archive::PacketBatch& packets, std::vector<std::string>& paths) {
  if (!paths.empty()) packets.SendPackets(ctx_.archive, paths);
  paths.clear();
  if (const std::uint16_t failed = packets.TakeFailure(ctx_.archive)) {
    // A packet of items already shown: never taken back.
    if (run_ != nullptr) run_->item = 0;
    CheckStatus(failed);
  }
}

void UpdateDriver::ShowItem(const archive::ItemNode& node) {
  const std::string line =
      support::PadRight(support::NumberText(ItemNumber, 3, false), 4) +
      support::PadRight(node.Header.PacketName.Text() + " " + node.Header.Subject.Text(), 58);
  ui::WriteTilde(Con(), {16, 7}, Color(kColorWindow), Color(kColorStrong), line);
  ui::WriteTilde(Con(), {16, 59}, Color(kColorWindow), Color(kColorStrong),
                 "Time : " + env::ElapsedText(UpdateTimer));
}

void UpdateDriver::End() {
  install_lock_.Release();
  target_list_.ClearList();
  ctx_.update_list.ClearList();
  merge_.RemoveTempFiles();
  // The fallback archive belongs to the user and stays.
  if (ArchiveName.find("GREPTAVO") == std::string::npos) env::EraseFile(ArchiveName);
  payload_copied_ = false;
  payload_removal_.Reset();
  payload_lock_.Release();
  Con().NormalCursor();
  Windows().CloseAllPlain();
  if (env::FileExists(viewer::kReleaseNotesFile) && ctx_.view_release_notes)
    ctx_.view_release_notes();
  Con().current_attr = 0x07;
  Con().ClearTextWindow();
  Con().Present();
}

}  // namespace tavo::installer
