/*
 * Lists the packets of a directory, opens one as a second list of its snippets, and views or
 * extracts a snippet. Run drives the outer list; its key handler calls ShowPacket, whose own list
 * runs nested until the user goes back. Viewing and extracting both pass through UnpackWhole,
 * which reopens the packet and checks it against the stamp taken when the list was loaded. When
 * the console loses rows, ShowPacket leaves the chosen position in reopen_pos_ and FallBack
 * rebuilds the windows from it.
 */
#include "reader/browser.h"

#include <algorithm>

#include "env/color_set.h"
#include "env/file_services.h"
#include "errors/status_text.h"
#include "platform/cp437.h"
#include "platform/dos_file.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "platform/status_codes.h"
#include "platform/work_file.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/input_line.h"
#include "ui/screen.h"
#include "ui/windows.h"
#include "viewer/text_viewer.h"

namespace tavo::reader {

using enum env::ColorRole;

namespace {

constexpr const char* kTitle = " KLIPAD : TAVO Snippets ";
constexpr const char* kPacketKeys =
    " ~Enter~ Open  ~F~ Find  ~T~ Find in texts  ~D~ Extract to  ~C~ Colours  ~Esc~ Quit";
constexpr const char* kSnippetKeys =
    " ~Enter~ View  ~S~ Sort  ~X~ Extract  ~F~ Find  ~T~ Find in texts  ~Esc~ Back";
constexpr int kListTop = 3;  // the list's frame, below the title and the directory line
constexpr int kBoxRow = 12;  // message boxes, over the middle of the list
constexpr int kBoxCol = 3;
constexpr int kDirHistory = 2;  // the history of the extract directory prompt
constexpr const char* kScratchName = "SNIPPET.TXT";
// Upper case, because the viewer loop upper-cases the key before comparing.
constexpr std::uint8_t kQuitKey = 'Q';

// The stored colour sets in the order the colour key steps through them.
constexpr env::ColorSetId kColourOrder[] = {
    env::ColorSetId::kLightGray, env::ColorSetId::kBlue,    env::ColorSetId::kCyan,
    env::ColorSetId::kGreen,     env::ColorSetId::kMagenta, env::ColorSetId::kRed,
};

// The upper-cased character of a key; 0 for an extended key.
std::uint8_t CharOf(ui::KeyWord key) {
  return support::ToUpperChar(static_cast<std::uint8_t>(key & 0xFF));
}

std::string FileNameOfHost(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text of a host path on the screen: its characters in code page 437
// ("?" for one it lacks), control characters as "?".
std::string Shown(const std::string& host) {
  std::string s = platform::HostNameInCp437(host);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return s;
}

}  // namespace

Browser::Browser(BrowserContext ctx) : ctx_(std::move(ctx)) {}

ui::PickColours Browser::ListColours() const {
  // The item list's own colour comes first: entry 6 for the items and the
  // frame, entry 9 for the bar, the window titles' entry 4 for the title.
  ui::PickColours c;
  ui::MakePickColours(c, Color(kColorList), Color(kColorList), Color(kColorTitle),
                      Color(kColorChosen), Color(kColorList), Color(kColorList));
  return c;
}

// Measures the screen anew on each call, so closing the windows and calling this again is enough
// after a change of size or colours.
void Browser::OpenMain() {
  platform::Console& con = ctx_.ui.con;
  const int rows = ui::ScreenRows(con);
  const int cols = ui::ScreenColumns(con);
  ctx_.ui.windows.OpenWindow(ui::Rect::Sized({1, 1}, rows, cols), Color(kColorWindow),
                             Color(kColorWindow), 0, ui::ShadowType::None, ui::CloseEffect::None);
  ctx_.ui.windows.WriteEdge(ui::EdgeRow::Top, ui::EdgeAlign::Centre, Color(kColorTitle), kTitle);
  const std::string dir = Shown(ctx_.shown_dir.empty() ? ctx_.packet_dir : ctx_.shown_dir);
  // "Collection : " takes 13 cells from column 3, so the directory starts in column 16. Cut to
  // cols - 17 characters it ends at column cols - 2: on 80 columns, 63 characters in columns 16 to
  // 78, clear of the frame.
  ui::WriteTilde(con, {2, 3}, Color(kColorStrong), Color(kColorWindow),
                 "Collection : ~" + dir.substr(0, static_cast<std::size_t>(cols - 17)));
}

void Browser::DrawKeys(const std::string& keys) {
  platform::Console& con = ctx_.ui.con;
  const int cols = ui::ScreenColumns(con);
  // The tildes take no cell: the text is padded by as many more.
  const int tildes = static_cast<int>(std::count(keys.begin(), keys.end(), '~'));
  // Padding to the full width wipes what a longer key line left behind. kPacketKeys has 12 tildes,
  // so on 80 columns it is padded to 92 characters, which fill 80 cells.
  ui::WriteTilde(con, {ui::ScreenRows(con), 1}, Color(kColorStrong), Color(kColorWindow),
                 support::PadRight(keys, cols + tildes));
}

// Returns the key that closed the box, which lets a question such as the one in ExtractSnippet
// read its answer from it.
std::uint8_t Browser::Box(const std::string& text, bool error) {
  if (error) ui::ErrorBeep(ctx_.ui.con);
  return ui::MessageBox(ctx_.ui, {kBoxRow, kBoxCol},
                        error ? Color(kColorError) : Color(kColorMessage), text);
}

void Browser::ReadPackets(bool& found) {
  ctx_.ui.windows.CentredNotice(Color(kColorWindow), Color(kColorNoticeFrame), Color(kColorMessage),
                                ".. Reading the packets ");
  // The notice has to be presented before the read starts, since it is closed again as soon as the
  // read is over.
  ctx_.ui.con.Present();
  packets_ = ReadCollection(ctx_.packet_dir, &found);
  ctx_.ui.windows.CloseWindowPlain();
}

// `choice` counts from 1 and goes both ways: the item the bar starts on, then the one it was left
// on. False means that the user left the list, and the callers then end their loops. On 25 rows
// the frame covers rows 3 to 23, which keeps the key line in row 25 free.
bool Browser::List(const ui::ItemTextFn& text, int count, const std::string& title, int& choice,
                   const ui::PickKeyFn& on_key) {
  platform::Console& con = ctx_.ui.con;
  const ui::Rect area{kListTop, 1, ui::ScreenRows(con) - 2, ui::ScreenColumns(con)};
  return ui::PickFromList(ctx_.ui, text, count, area, ListColours(), title, ui::ShadowType::None,
                          ui::kPickKindFramed, choice, on_key);
}

// Returns 1 with the reason in `message` when there is nothing to list, otherwise 0 once the user
// leaves.
int Browser::Run(std::string& message) {
  OpenMain();
  bool found = false;
  ReadPackets(found);
  if (!found || packets_.empty()) {
    // `message` keeps the directory's host spelling, while the box gets it through Shown, as the
    // screen takes code page 437.
    message = !found ? "no such directory: " + ctx_.packet_dir
                     : "no packet files (*.TVO) in " + ctx_.packet_dir;
    Box(!found ? "No such directory : " + Shown(ctx_.packet_dir)
               : "No packet files (*.TVO) in " + Shown(ctx_.packet_dir),
        true);
    ctx_.ui.windows.CloseAllPlain();
    return 1;
  }
  int choice = 1;
  // List items count from 1, the vector from 0.
  auto text = [this](int n) { return PacketLine(packets_[static_cast<std::size_t>(n - 1)]); };
  auto on_key = [this](ui::KeyWord key, int chosen) {
    const std::uint8_t ch = CharOf(key);
    if (ch == ui::kKeyEnter) {
      // The packet's list runs inside this handler, on top of the outer one. It replaces the key
      // line, which is why DrawKeys runs again before the handler returns.
      ShowPacket(packets_[static_cast<std::size_t>(chosen - 1)]);
    } else if (ch == kKeyColours) {
      // Colours are looked up when windows and lists are opened, so the list has to be left and
      // built again for new ones to show.
      return ui::PickKeyAction::kLeave;
    } else if (ch == kKeyExtractDir) {
      AskExtractDir();
    } else if (ch == kKeyFind || ch == kKeyFindTexts) {
      Find(ch == kKeyFindTexts);
    } else if (ch == ' ' || ch == 0xFF) {
      // Space and FFh would leave the list: here they do nothing.
    } else {
      return ui::PickKeyAction::kNotMine;
    }
    DrawKeys(kPacketKeys);
    return ui::PickKeyAction::kDone;
  };
  // The lists are built anew when the terminal loses the 8x8 font's rows.
  ctx_.ui.con.AllowRowsFallBack(true);
  for (;;) {
    DrawKeys(kPacketKeys);
    const std::string title = " Packets : " + std::to_string(packets_.size()) + " ";
    if (!List(text, static_cast<int>(packets_.size()), title, choice, on_key)) break;
    // Lost rows are handled before the exit command is looked at, since the list then has to be
    // rebuilt whatever key was pressed. `choice` is kept, so the bar returns to the same packet.
    if (ctx_.ui.con.RowsLost()) {
      FallBack(choice);
      continue;
    }
    if (ctx_.ui.pick_exit_command != ui::kPickKey) break;
    NextColours();
    ctx_.ui.windows.CloseAllPlain();
    OpenMain();
  }
  ctx_.ui.con.AllowRowsFallBack(false);
  ctx_.ui.windows.CloseAllPlain();
  return 0;
}

// Rebuilds the main window at the fallen-back size and, if a packet's list was open, opens that
// again on the same snippet. The old windows are closed before the rows change, and OpenMain then
// measures the new screen.
void Browser::FallBack(int chosen) {
  platform::Console& con = ctx_.ui.con;
  do {
    ctx_.ui.windows.CloseAllPlain();
    con.FallBackRows();
    OpenMain();
    const std::int32_t pos = reopen_pos_;
    // Cleared before ShowPacket runs, which sets it again if rows are lost once more; the loop
    // then makes another round. A negative value means that no packet was open, and the outer list
    // alone is rebuilt by Run.
    reopen_pos_ = -1;
    if (pos < 0) break;
    ShowPacket(packets_[static_cast<std::size_t>(chosen - 1)], pos);
  } while (con.RowsLost());
}

// Finds the set in use by comparing entry 1 alone, so the stored sets must differ there. From red,
// index 5, the step gives (5 + 1) % 6 = 0, light gray; a set that matches none of them also leads
// to light gray.
void Browser::NextColours() {
  const env::ColorSet& now = ctx_.settings.RequestedColorSet();
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(kColourOrder); ++i) {
    if (env::StoredColorSet(kColourOrder[i])[1] == now[1]) next = (i + 1) % std::size(kColourOrder);
  }
  ctx_.settings.SetColorSet(env::StoredColorSet(kColourOrder[next]));
}

// Edits a copy, so the setting changes only after Enter on an existing directory. Blank input
// leaves the old value, it does not clear it.
void Browser::AskExtractDir() {
  std::string value = ctx_.settings.extract_dir;
  const std::uint8_t key =
      ui::PromptPath(ctx_.ui, value, " Extract snippets to ", " Directory : ", Color(kColorWindow),
                     Color(kColorInput), Color(kColorMessage), ui::CharClass::Any, kDirHistory);
  if (key != ui::kKeyEnter || support::IsBlank(value)) return;
  value = support::Trim(value);
  if (!env::IsDirectory(value)) {
    Box("No such directory : " + value, true);
    return;
  }
  ctx_.settings.extract_dir = support::AddBackslash(platform::FullPath(value));
}

// `start_pos` is the DataPos of the snippet to put the bar on; if no snippet lies there, the bar
// starts on the first.
void Browser::ShowPacket(const PacketEntry& entry, std::int32_t start_pos) {
  if (entry.status != 0) {
    Box(entry.file_name + " : " + errors::StatusText(entry.status), true);
    return;
  }
  archive::ItemListObject list(archive_);
  // `nodes`, `numbers` and `later` run in parallel: index i is the same snippet in all three. The
  // pointers lead into list.Items and are dead after ClearList, so load() refills them each time.
  std::vector<archive::ItemNode*> nodes;
  std::vector<int> numbers;
  std::vector<int> later;  // LaterNamesakes of the nodes
  auto load = [&]() -> bool {
    list.ClearList();
    list.SortOrder = ctx_.settings.sort_order;
    // For reading only: a collection the user may not write reads all the same.
    list.LoadDirectory(platform::LiteralPath(entry.path), platform::DosFile::Mode::kRead);
    // Copied now because the calls on archive_ that follow may change ArchiveStatus.
    const std::uint16_t status = archive_.ArchiveStatus;
    // Which file the offsets of the list are offsets in.
    list_packet_ = entry.path;
    // The stamp has to be taken while the packet is still open. Without one, UnpackWhole looks the
    // item up afresh.
    list_stamped_ = status == 0 && archive_.PacketStamp(list_stamp_);
    archive_.ClosePacket();
    nodes.clear();
    for (archive::ItemNode& node : list.Items.Nodes) nodes.push_back(&node);
    numbers = FileNumbers(list.Items);
    later = archive::LaterNamesakes(list.Items);
    if (status != 0 || nodes.empty()) {
      Box(entry.file_name + " : " +
              errors::StatusText(status != 0 ? status : platform::kStatusNoFiles),
          true);
      return false;
    }
    return true;
  };
  if (!load()) return;
  int choice = 1;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->DataPos == start_pos) choice = static_cast<int>(i) + 1;
  }
  // An earlier item of a name a later one bears is shown with its number.
  auto earlier = [&](std::size_t i) { return later[i] != 0 ? numbers[i] : 0; };
  auto text = [&](int n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    return SnippetLine(nodes[i]->Header, earlier(i));
  };
  auto on_key = [&](ui::KeyWord key, int chosen) {
    const std::uint8_t ch = CharOf(key);
    const std::size_t i = static_cast<std::size_t>(chosen - 1);
    if (ch == ui::kKeyEnter) {
      // The viewer gets the number only for its title, and 0 stands for none. Extraction always
      // needs the real number, because the file name is made from it.
      ViewSnippet(entry.path, *nodes[i], earlier(i));
    } else if (ch == kKeyExtract) {
      ExtractSnippet(entry.path, *nodes[i], numbers[i]);
    } else if (ch == kKeySort) {
      // The list is left rather than sorted in place: load() destroys the nodes that the running
      // list still draws from.
      return ui::PickKeyAction::kLeave;
    } else if (ch == kKeyFind || ch == kKeyFindTexts) {
      Find(ch == kKeyFindTexts);
    } else if (ch == ' ' || ch == 0xFF) {
    } else {
      return ui::PickKeyAction::kNotMine;
    }
    DrawKeys(kSnippetKeys);
    return ui::PickKeyAction::kDone;
  };
  for (;;) {
    DrawKeys(kSnippetKeys);
    const std::string title = " " + entry.file_name + " : " + std::to_string(nodes.size()) +
                              " snippets : SORT=" + SortOrderName(list.SortOrder) + " ";
    if (!List(text, static_cast<int>(nodes.size()), title, choice, on_key)) break;
    if (ctx_.ui.con.RowsLost()) {
      // A position, not a list index or a pointer, because the node list is gone by the time
      // FallBack uses it.
      reopen_pos_ = nodes[static_cast<std::size_t>(choice - 1)]->DataPos;
      break;
    }
    if (ctx_.ui.pick_exit_command != ui::kPickKey) break;
    // The next order; the bar stays on the snippet it was on.
    const std::int32_t chosen_pos = nodes[static_cast<std::size_t>(choice - 1)]->DataPos;
    // The order is kept in the settings, where load() reads it, so the next packet opened is
    // sorted the same way. The position was copied out above because load() frees the nodes.
    ctx_.settings.sort_order = NextSortOrder(ctx_.settings.sort_order);
    if (!load()) break;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->DataPos == chosen_pos) choice = static_cast<int>(i) + 1;
    }
  }
  list.ClearList();
}

// Reports through two channels: the result is the DOS code of the file side, `unpack_status` the
// status of the archive side. Success needs both to be 0. A packet that cannot be opened, or no
// longer holds the item, returns 0 with `unpack_status` set, so callers must test that as well.
int Browser::UnpackWhole(const std::string& packet, const archive::ItemNode& node,
                         const std::string& path, std::uint16_t& unpack_status) {
  unpack_status = 0;
  archive_.OpenPacket(platform::LiteralPath(packet), platform::DosFile::Mode::kRead);
  if (archive_.ArchiveStatus != 0) {
    unpack_status = archive_.ArchiveStatus;
    return 0;
  }
  // Another program may have rewritten the packet since the node was read
  // (its items then lie elsewhere): unless the file open now is the one the
  // list was read from, the item is looked up again in it.
  platform::DosFile::Stamp now;
  // The saved offset is trusted only if a stamp was taken, it belongs to this packet and the file
  // open now has the same one.
  const bool same =
      list_stamped_ && packet == list_packet_ && archive_.PacketStamp(now) && now == list_stamp_;
  // A copy, since a node found below lives in `items`, which ends with its block.
  archive::ItemNode at = node;
  if (!same) {
    archive::ItemList items;
    archive_.ReadDirectory(items, {});
    const archive::ItemNode* found = nullptr;
    for (const archive::ItemNode& n : items.Nodes) {
      if (n.Header.StoredName.Text() != node.Header.StoredName.Text() ||
          n.Header.Key != node.Header.Key || n.Header.Crc16 != node.Header.Crc16 ||
          n.Header.UnpackedSize != node.Header.UnpackedSize)
        continue;
      // The first match is kept unless a later one lies at the old position. With twins at 500 and
      // 900 and an old position of 900, the second replaces the first; with an old position of
      // 700, the first stays.
      if (found == nullptr || n.DataPos == node.DataPos) found = &n;
    }
    if (found == nullptr) {
      // Not there any more: said as for a packet without it.
      unpack_status =
          archive_.ArchiveStatus != 0 && archive_.ArchiveStatus != platform::kStatusNoFiles
              ? archive_.ArchiveStatus
              : platform::kStatusNoFiles;
      archive_.ClosePacket();
      return 0;
    }
    at = *found;
  }
  // A work file of this process's own beside the target, whatever another
  // program writes there at the same time; it goes should a signal end the
  // program at once.
  platform::DosFile file;
  std::string work_host;
  platform::RemovalOnSignal removal;
  int code = platform::MakeWorkFile(platform::HostPath(path), file, work_host, removal);
  const std::string work = platform::LiteralPath(work_host);
  if (code == 0) {
    // After a failed write the remaining data is dropped, and `code` keeps the first error.
    archive_.SetOutputSink([&](const std::uint8_t* data, std::size_t n) {
      if (code == 0) code = file.Write(data, n);
    });
    archive_.ExtractItem(at, "");
    // The sink refers to locals of this call, so it must not stay in archive_ beyond it.
    archive_.SetOutputSink({});
    unpack_status = archive_.ArchiveStatus;
    if (code == 0 && unpack_status == 0) code = file.Flush();
    // Close runs whatever happened before, but its error counts only when there was no earlier
    // one.
    if (const int closed = file.Close(); code == 0) code = closed;
  }
  archive_.ClosePacket();
  // Until this rename the target is untouched, so a failed unpacking leaves an existing file as it
  // was.
  if (code == 0 && unpack_status == 0) code = platform::RenameFile(work, path, true);
  // Covers a failed rename too, as that sets `code`. The name is empty when MakeWorkFile failed,
  // and then there is nothing to delete.
  if (!work_host.empty() && (code != 0 || unpack_status != 0)) platform::DeleteFile(work);
  return code;
}

// Unpacks to a scratch file, shows it over the saved screen and deletes it afterwards, even if the
// viewer could not start.
void Browser::ViewSnippet(const std::string& packet, const archive::ItemNode& node,
                          int earlier_number) {
  if (!scratch_.Ensure()) {
    Box("No room for the snippet in the temporary directory", true);
    return;
  }
  const std::string file = scratch_.FilePath(kScratchName);
  std::uint16_t status = 0;
  // The archive status is tested first because `code` can be 0 although nothing was unpacked.
  const int code = UnpackWhole(packet, node, file, status);
  if (status != 0) {
    Box(node.Header.StoredName.Text() + " : " + errors::StatusText(status), true);
    return;
  }
  if (code != 0) {
    Box("The snippet cannot be unpacked : " + errors::StatusText(static_cast<std::uint16_t>(code)),
        true);
    return;
  }
  // The viewer of the release notes, on the unpacked snippet, titled with
  // the packet and the stored name.
  platform::Console& con = ctx_.ui.con;
  ui::ScreenSave save;
  ui::SaveScreen(con, save);
  const std::uint8_t old_attr = con.current_attr;
  const viewer::ViewerColors colors{15, 7, 14, 14, 15};
  con.current_attr = colors.text;
  const ui::Rect screen = ui::Rect::Sized({1, 1}, ui::ScreenRows(con), ui::ScreenColumns(con));
  con.SetTextWindow(screen);
  const std::string title = FileNameOfHost(packet) + " : " +
                            ShownName(node.Header, earlier_number) + " : " +
                            node.Header.Subject.Text();
  std::unique_ptr<viewer::TextViewer> view =
      viewer::TextViewer::Init(ctx_.viewer, file, title, 8192, screen, colors, true);
  if (view && view->Ready()) {
    if (view->HasAnsi()) view->AnsiView();
    view->GoHome();
    // Run comes back for other keys as well; the viewer is simply entered again until Esc or Q, in
    // either case.
    for (;;) {
      const std::uint8_t key = view->Run();
      if (key == ui::kKeyEsc || support::ToUpperChar(key) == kQuitKey) break;
    }
    view->Done();
  }
  // The viewer goes before the screen is restored and before its file is deleted, so it outlives
  // neither.
  view.reset();
  ui::RestoreScreen(con, save);
  con.current_attr = old_attr;
  platform::DeleteFile(file);
}

// Returns the path written, or an empty string when the user declined or something failed; the
// user has been told of a failure by then.
std::string Browser::ExtractSnippet(const std::string& packet, const archive::ItemNode& node,
                                    int number) {
  const std::string name = ExtractFileName(number, ctx_.settings.text_ext);
  std::string dir = ctx_.settings.extract_dir;
  if (dir.empty()) dir = platform::CurrentDir();
  // Checked before the question and the unpacking, with the joining backslash counted in. A path
  // of exactly the limit passes: 67 characters of directory with its backslash and a name of 12
  // make 79.
  if (support::AddBackslash(dir).size() + name.size() > platform::kMaxDosPath) {
    Box("The path is longer than 79 characters : " + support::AddBackslash(dir) + name, true);
    return {};
  }
  const std::string target = env::JoinPath(dir, name);
  if (env::FileExists(target)) {
    const std::uint8_t key = Box(target + " exists. Replace it (Y/N) ?", false);
    // Any key but Y or y counts as no and leaves the existing file alone.
    if (support::ToUpperChar(key) != 'Y') return {};
  }
  std::uint16_t status = 0;
  const int code = UnpackWhole(packet, node, target, status);
  if (status != 0) {
    Box(node.Header.StoredName.Text() + " : " + errors::StatusText(status), true);
    return {};
  }
  if (code != 0) {
    Box(target + " : " + errors::StatusText(static_cast<std::uint16_t>(code)), true);
    return {};
  }
  Box("Extracted to " + target, false);
  return target;
}

}  // namespace tavo::reader
