// The reader's screens: the packets of the collection in a pick list, a
// packet's snippets in a second one (in the settings' sort order, which a key
// cycles), a snippet in the viewer, extracting a snippet to EXTRACTDIR, and
// the search of the collection with its hits in a third list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "env/settings.h"
#include "platform/scratch_dir.h"
#include "reader/collection.h"
#include "reader/collection_search.h"
#include "ui/pick_list.h"
#include "ui/ui.h"
#include "viewer/text_scroller.h"

namespace tavo::reader {

// Keys of the reader's lists (upper-cased characters).
inline constexpr std::uint8_t kKeySort = 'S';
inline constexpr std::uint8_t kKeyExtract = 'X';
inline constexpr std::uint8_t kKeyFind = 'F';
inline constexpr std::uint8_t kKeyFindTexts = 'T';
inline constexpr std::uint8_t kKeyColours = 'C';
inline constexpr std::uint8_t kKeyExtractDir = 'D';

struct BrowserContext {
  ui::Ui& ui;
  env::Settings& settings;
  viewer::ViewerContext& viewer;
  std::string packet_dir;  // the host directory of the collection
  std::string shown_dir;   // the same as the screen shows it (its DOS form where it has one)
};

class Browser {
 public:
  explicit Browser(BrowserContext ctx);

  // Shows the collection until Esc. 0, or 1 when there is nothing to show (no
  // such directory, no packet in it), with `message` saying so.
  int Run(std::string& message);

  // --- the pieces, for the screens above and for tests ---
  // The snippets of a packet in the settings' sort order, until Esc; the bar
  // starts on the snippet whose data lies at `start_pos` (-1: the first).
  void ShowPacket(const PacketEntry& entry, std::int32_t start_pos = -1);
  // Unpacks the item straight into a work file of its own beside `path`
  // and, once it came out whole, renames it to `path`: the file is there
  // whole or not at all, and the text is never held whole in memory. The
  // item is looked up again by its name, key and CRC when the packet is no
  // longer the file its list was read from.
  // `unpack_status` gets the status that stopped the unpacking (0 when it
  // was sound); the result is the DOS code of writing the file, or 0.
  int UnpackWhole(const std::string& packet, const archive::ItemNode& node, const std::string& path,
                  std::uint16_t& unpack_status);
  // The item in the viewer, until Esc.
  // `earlier_number`: see ShownName.
  void ViewSnippet(const std::string& packet, const archive::ItemNode& node,
                   int earlier_number = 0);
  // Writes the item to EXTRACTDIR as its number with the TEXTEXT extension,
  // asking before an existing file is replaced. The path written, or "".
  std::string ExtractSnippet(const std::string& packet, const archive::ItemNode& node, int number);
  // Asks for a text and finds it in the headers of the whole collection (in
  // the texts too when `texts`, with a progress window that Esc stops), then
  // lists the hits.
  void Find(bool texts);

 private:
  std::uint8_t Color(int entry) const { return ctx_.ui.colors[entry]; }
  ui::PickColours ListColours() const;
  void OpenMain();
  void DrawKeys(const std::string& keys);
  // A one-line box that waits for a key; gives the key.
  std::uint8_t Box(const std::string& text, bool error);
  void ReadPackets(bool& found);
  // A list over the main window's middle, with the keys of the caller.
  bool List(const ui::ItemTextFn& text, int count, const std::string& title, int& choice,
            const ui::PickKeyFn& on_key);
  void NextColours();
  void AskExtractDir();
  SearchResult Search(const std::string& text, bool texts);
  // The terminal lost the 8x8 font's rows and everything open has closed:
  // the screen built again at the rows it has, the packet `chosen` listed
  // and, when its snippets were shown, shown again on the same snippet.
  void FallBack(int chosen);

  BrowserContext ctx_;
  archive::PacketArchive archive_;
  // The packet whose snippet list is shown, and the stamp of the file it was
  // read from.
  std::string list_packet_;
  platform::DosFile::Stamp list_stamp_;
  bool list_stamped_ = false;
  std::vector<PacketEntry> packets_;
  platform::ScratchDir scratch_;
  std::string find_text_;
  // The snippet under the bar of the packet's list that the lost rows closed.
  std::int32_t reopen_pos_ = -1;
};

}  // namespace tavo::reader
