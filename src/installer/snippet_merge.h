// The installer's own work on the user's packets: removing a fixed list of
// obsolete snippets, telling whether a packet already holds an update item
// (by its key, the CRC-32 of its text), and adding an item to its packet under
// a new number with the packet's trailer brought up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "platform/dos_file.h"
#include "platform/end_signals.h"

namespace tavo::installer {

// Every snippet text ends with this byte, counted in its length and its key.
inline constexpr std::uint8_t kEndOfText = 26;

// The snippet text an update item's unpacked bytes become once installed:
// up to and including the first end-of-text byte, one appended where there
// is none. Its key is the key the item should carry.
std::string InstalledText(std::string bytes);
// The offset of the first end-of-text byte when bytes follow it, which
// installing would drop; npos when nothing would be cut.
std::size_t InstallCutAt(std::string_view bytes);

inline constexpr int kObsoleteRows = 20;

struct ObsoleteRow {
  std::string name;  // packet file name, "" for an unused row
  std::uint32_t key = 0;
};

// The snippet in the SnippetBuffer: the buffer and the number of text bytes,
// the end-of-text byte included.
struct SnippetText {
  std::vector<std::uint8_t>* buffer = nullptr;
  std::size_t length = 0;
  const std::uint8_t* Bytes() const { return buffer->data(); }
};

// The stored name of a new item: the packet's new item count, zero-filled to
// four digits, and ".PAS" (count 37 gives "0037.PAS"; five digits from 10000).
// When an item of the packet already bears that name, the next number that no
// item bears is taken, so an add never replaces a snippet. `taken` is sorted.
std::string NewStoredName(std::uint16_t count, const std::vector<std::string>& taken);

// A private directory for the temporary snippet files, created fresh (mode
// 0700, a name nobody else has) and removed with everything in it when the
// object goes. It lies on drive C: -- under the system's temporary directory
// when that is on drive C:, else in the current directory.
class PrivateTempDir {
 public:
  PrivateTempDir() = default;
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  // Creates the directory on first use; false when that fails.
  bool Ensure();
  const std::string& HostPath() const { return host_path_; }
  const std::string& DosPath() const { return dos_path_; }
  void Remove();

  // Registers the file `name` in the directory for removal on an end by
  // signal, in place of the one before (the directory itself goes too).
  void HoldsFile(const std::string& name);

 private:
  std::string host_path_;
  std::string dos_path_;
  platform::RemovalOnSignal dir_removal_;
  platform::RemovalOnSignal file_removal_;
};

class SnippetMerge {
 public:
  // `check_status` ends the program for a non-zero code (CheckStatus); the
  // archive's FatalHandler ends it for a packet that cannot be opened.
  // `snippet_buffer` is the SnippetBuffer of the shared unit.
  SnippetMerge(archive::PacketArchive& archive, archive::ItemListObject& target_list,
               std::vector<std::uint8_t>& snippet_buffer,
               std::function<void(std::uint16_t)> check_status);

  // The packet directory the packet names are joined to.
  std::string PacketDir;
  // The update item being processed; IsAlreadyInstalled and FillAddedHeader
  // read its header.
  const archive::ItemNode* UpdateItem = nullptr;
  // Writes the removal notice (row 17, column 7) in the given colour; unset
  // in tests that need no screen.
  std::function<void(const std::string& text)> ShowNotice;
  // Asked before a packet that held only an obsolete snippet is erased;
  // false leaves it. Unset: erased.
  std::function<bool()> MayErase;
  // Obsolete snippets removed so far.
  int ObsoleteRemoved = 0;

  void ClearObsoleteTable();
  // Rows 1 to 20; others are ignored.
  void SetObsoleteRow(int row, std::uint32_t key, const std::string& name);
  const ObsoleteRow& ObsoleteTableRow(int row) const {
    return obsolete_[static_cast<std::size_t>(row - 1)];
  }

  // Fills rows 1 to 5 with this release's obsolete snippets (again and again
  // the same rows).
  void FillObsoleteTable();
  // FillObsoleteTable, then removes each obsolete snippet from its packet in
  // PacketDir.
  void RemoveObsoleteSnippets();
  // Removes the first item with that key from the packet at `path`.
  void RemoveObsoleteItem(const std::string& path, std::uint32_t key);
  // True when the packet at `path` holds an item with the update item's key.
  bool IsAlreadyInstalled(const std::string& path);
  // Unpacks the node's item from the open update archive into the buffer.
  void ExtractToBuffer(const archive::ItemNode& node);
  // Puts a text that was unpacked elsewhere (an update item's bytes closed as
  // ExtractToBuffer closes them) into the buffer, as ExtractToBuffer leaves it.
  void TakeText(const std::string& text);
  // The three steps of ExtractToBuffer around the unpacking: an empty buffer,
  // the output sink, and the text closed with its end-of-text byte.
  void BeginText();
  void BufferSink(const std::uint8_t* data, std::size_t count);
  void FinishText();
  const SnippetText& Text() const { return text_; }
  // Adds the text as a new item to the packet at `path` and updates its trailer.
  void AddSnippet(const std::string& path, const SnippetText& text);
  // The descriptive fields of the new item, from the update item.
  void FillAddedHeader(archive::ItemHeader& header);
  // Writes the text to a new file; 0, 6 (not created), 7 (short write) or 8
  // (close failed). `dos_error` (when given) receives the host's reason as a
  // DOS code (101 for a full disk, 5 for no access), 0 on success.
  static int SaveText(const SnippetText& text, const std::string& dos_name,
                      int* dos_error = nullptr);

  // The stored name the last AddSnippet used.
  const std::string& TempSnippetName() const { return temp_name_; }
  PrivateTempDir& TempDir() { return temp_dir_; }
  // Removes the temporary folder with everything in it.
  void RemoveTempFiles();

 private:
  archive::PacketArchive& archive_;
  archive::ItemListObject& target_list_;
  std::vector<std::uint8_t>& buffer_;
  std::function<void(std::uint16_t)> check_status_;
  std::vector<ObsoleteRow> obsolete_;
  SnippetText text_;
  std::size_t write_pos_ = 0;  // next free byte, from 0
  archive::ItemHeader added_header_;
  std::string temp_name_;
  PrivateTempDir temp_dir_;
  // While the archive holds its changes, the texts are saved to this one
  // file in the temporary folder, kept open and written again for each add.
  platform::DosFile batch_file_;
  std::size_t batch_file_size_ = 0;  // its size after the last save
  // The stored names of the packet the duplicate test read last (sorted), so
  // that the add that follows need not read its directory again.
  std::string names_path_;
  std::vector<std::string> names_;
  // Saves the text to the batch file: 0 or the host's reason as a DOS code.
  int SaveBatchText(const SnippetText& text);
};

}  // namespace tavo::installer
