// A drive C: in a temporary directory with a small collection and a bundled
// release, both built with the packet tool; and a tmux pane to run the
// release in. Shared by the installer's end-to-end, crash, screen and
// benchmark-style tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/host_files.h"

namespace tavo::installer::testing {

namespace fs = std::filesystem;

// Runs a shell command; returns its exit status, `output` gets stdout+stderr.
int Shell(const std::string& command, std::string* output = nullptr);
// Single-quotes a word for the shell.
std::string Quote(const std::string& word);
using tavo::testing::ReadFileBytes;
using tavo::testing::WriteFileBytes;

// The item count in a packet's trailer (its last two bytes), -1 when the file
// is too short.
int TrailerCount(const fs::path& packet);
// The stored names of a packet's items, in file order (walking the headers).
std::vector<std::string> StoredNames(const fs::path& packet);
// The key of every item, in file order.
std::vector<std::uint32_t> Keys(const fs::path& packet);
// The stored names of the items whose key is not the key of the bytes they
// unpack to (as "tvo cat" gives them), or that cannot be unpacked.
std::vector<std::string> WronglyKeyed(const fs::path& packet);

// One snippet of the release or of the collection.
struct Snippet {
  std::string packet;  // "CRT.TVO"
  std::string stored;  // "0001.PAS"
  std::string text;    // without the end-of-text byte, which is added
  std::string key;     // "" for the key of the text, else 8 hex digits
};

// The key a snippet is stored under: its own, or that of its text with the
// end-of-text byte.
std::uint32_t SnippetKey(const Snippet& snippet);

// Drive C: at `Root()`: the collection in C:\TAVO, the release and the
// installer in C:\WORK (the directory the installer runs in).
class ReleaseFixture {
 public:
  ReleaseFixture();
  ~ReleaseFixture();
  ReleaseFixture(const ReleaseFixture&) = delete;
  ReleaseFixture& operator=(const ReleaseFixture&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Collection() const { return root_ / "TAVO"; }
  fs::path Work() const { return root_ / "WORK"; }
  fs::path Release() const { return Work() / "tavo-update"; }
  // The update archive BuildRelease made, before it was bundled.
  fs::path ReleaseArchive() const { return root_ / "SRC" / "RELEASE.TVO"; }

  // The default collection and release: four packets, one of them holding
  // only an obsolete snippet, and a release of `release_items` items spread
  // over three packets, one of them already present in its packet.
  void BuildDefault(int release_items = 12);

  // Adds snippets with the packet tool (creates the packets as needed).
  void AddToCollection(const std::vector<Snippet>& snippets);
  // Builds the update archive from the snippets and bundles it behind the
  // installer as Release(). `damage` flips one byte of the first header's
  // subject before bundling.
  void BuildRelease(const std::vector<Snippet>& snippets, bool damage = false);

  // The keys of every packet of the collection, in file order, by file name.
  std::map<std::string, std::vector<std::uint32_t>> CollectionKeys() const;
  // Every packet (*.TVO) of the collection, by file name, with its bytes.
  std::map<std::string, std::string> PacketBytes() const;
  // The other files in the collection's directory (work files left behind).
  std::vector<std::string> OtherFiles() const;
  // "tvo test" on every packet of the collection; true when all pass.
  bool PacketsPass(std::string* output = nullptr) const;
  // "packet: stored name" of every item of the collection whose key is not
  // the key of its text (see WronglyKeyed).
  std::vector<std::string> WronglyKeyedItems() const;

  std::vector<Snippet> release;     // what the last BuildRelease bundled
  std::vector<Snippet> collection;  // what was added to the collection

  // Environment for running the release: drive C:, and TAVO naming the collection.
  std::string Environment() const;

 private:
  tavo::testing::TempFolder folder_{"tavo_release_"};
  fs::path root_;
  void AddSnippets(const fs::path& packet_dir, const std::vector<Snippet>& snippets,
                   bool name_packets_by_field);
};

// A tmux server of its own with one pane (80x25 unless told).
class TmuxPane {
 public:
  // Starts `command` (a shell command line) in `dir`; when it ends its exit
  // code is written to a file so that ExitCode() can read it.
  TmuxPane(const fs::path& dir, const std::string& command, int columns = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Capture() const;  // the rows, joined by "\n"
  // The rows with their attributes as SGR sequences.
  std::string CaptureAttributes() const;
  // A tmux format about the pane, e.g. "#{cursor_x},#{cursor_y}".
  std::string Display(const std::string& format) const;
  // Waits until the pane shows `text`; false after `timeout_ms`.
  bool WaitFor(const std::string& text, int timeout_ms = 10000) const;
  void SendKeys(const std::string& keys) const;  // tmux key names, e.g. "Enter"
  void SendText(const std::string& text) const;  // literal text
  // The terminal takes the new size, as when the user resizes the window.
  void Resize(int columns, int rows) const;
  // Waits for the command to end; its exit code, or -1 after the timeout.
  int ExitCode(int timeout_ms = 20000) const;
  // Sends `sig` to the process of the pane's command whose name is `name`
  // (found among the pane shell's descendants); false when there is none.
  bool Signal(const std::string& name, int sig) const;

 private:
  std::string socket_;
  fs::path rc_file_;
  std::string Tmux(const std::string& args) const;
};

}  // namespace tavo::installer::testing
