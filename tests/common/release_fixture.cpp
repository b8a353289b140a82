/*
 * Sets up a small installation in a temporary folder, builds an update release for it, and drives
 * programs in a tmux pane. Snippets become source files, which `tvo add` packs into the collection
 * or into one archive, and `tvo bundle` joins that archive to tavo-update. The checks read packet
 * bytes directly or run tvo through Shell, so they don't depend on the fixture's own lists.
 * TmuxPane also works through Shell: it starts a private tmux server, polls its screen and reads
 * the command's exit code from a file.
 */
#include "common/release_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "archive/crc.h"

namespace tavo::installer::testing {

namespace {

// The packet tool on host paths, whatever drive C: the test has set.
std::string Tvo() { return "env -u TAVO_DRIVE_C " + std::string(TAVO_BIN_DIR) + "/tvo"; }

// Each byte goes through uint8_t first; a negative char would otherwise spread its sign over the
// higher bytes.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// Walks the headers of a packet that starts with its first header: calls
// `each(offset)` for every header.
template <typename F>
void WalkHeaders(const std::string& bytes, F each) {
  std::size_t at = 0;
  // The size check keeps the reads at offsets 7 to 10 and 186 inside the string; a zero first byte
  // marks the end of the items.
  while (at + 189 <= bytes.size() && bytes[at] != 0) {
    each(at);
    const std::size_t name_length = std::uint8_t(bytes[at + 186]);
    // The step is 189 bytes, the name and the packed data: an 8-character name with 100 bytes of
    // data moves on by 297.
    at += 189 + name_length + Le32(bytes, at + 7);
  }
}

}  // namespace

// Runs the command in a subshell, so that the redirection covers all parts of a compound command.
// The pipe is read to its end before pclose, which keeps a talkative command from blocking on a
// full pipe. The result is -1 when the pipe cannot be opened or the shell did not exit normally.
int Shell(const std::string& command, std::string* output) {
  std::string full = "(" + command + ") 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep the shell from expanding anything; a quote inside closes the word, adds an
// escaped quote and opens it again, so a'b becomes 'a'\''b'.
std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int TrailerCount(const fs::path& packet) {
  const std::string b = ReadFileBytes(packet);
  if (b.size() < 129) return -1;
  // The count is in the last two bytes, low byte first: 0x2C 0x01 is 300.
  return std::uint8_t(b[b.size() - 2]) | std::uint8_t(b[b.size() - 1]) << 8;
}

std::vector<std::string> StoredNames(const fs::path& packet) {
  const std::string b = ReadFileBytes(packet);
  std::vector<std::string> names;
  WalkHeaders(
      b, [&](std::size_t at) { names.push_back(b.substr(at + 187, std::uint8_t(b[at + 186]))); });
  return names;
}

std::vector<std::uint32_t> Keys(const fs::path& packet) {
  const std::string b = ReadFileBytes(packet);
  std::vector<std::uint32_t> keys;
  WalkHeaders(b, [&](std::size_t at) { keys.push_back(Le32(b, at + 21)); });
  return keys;
}

// Names and keys come from two walks over the same file, so index i means the same item in both.
// Each item is unpacked with `tvo cat` and its key computed afresh; an item that cannot be
// unpacked counts as wrong too.
std::vector<std::string> WronglyKeyed(const fs::path& packet) {
  const std::vector<std::string> names = StoredNames(packet);
  const std::vector<std::uint32_t> keys = Keys(packet);
  std::vector<std::string> wrong;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string text;
    // Messages are dropped inside the command, since Shell would otherwise mix them into the text
    // being keyed.
    const int rc = Shell(
        Tvo() + " cat " + Quote(packet.string()) + " " + Quote(names[i]) + " 2>/dev/null", &text);
    if (rc != 0 || archive::KeyOf(text) != keys[i]) wrong.push_back(names[i]);
  }
  return wrong;
}

std::uint32_t SnippetKey(const Snippet& snippet) {
  // An explicit key is read as hexadecimal and wins over the text.
  if (!snippet.key.empty()) return static_cast<std::uint32_t>(std::stoul(snippet.key, nullptr, 16));
  // The 0x1a is the one AddSnippets writes after the text; both must change together.
  return archive::KeyOf(snippet.text + '\x1a');
}

std::map<std::string, std::vector<std::uint32_t>> ReleaseFixture::CollectionKeys() const {
  std::map<std::string, std::vector<std::uint32_t>> keys;
  for (const auto& [name, bytes] : PacketBytes()) keys[name] = Keys(Collection() / name);
  return keys;
}

std::vector<std::string> ReleaseFixture::WronglyKeyedItems() const {
  std::vector<std::string> wrong;
  for (const auto& [name, bytes] : PacketBytes())
    for (const std::string& item : WronglyKeyed(Collection() / name))
      wrong.push_back(name + ": " + item);
  return wrong;
}

// The paths hang from root_, which copies the temporary folder's path, so folder_ has to be
// constructed before it.
ReleaseFixture::ReleaseFixture() : root_(folder_.path()) {
  fs::create_directories(Collection());
  fs::create_directories(Work());
  fs::create_directories(root_ / "SRC");
}

ReleaseFixture::~ReleaseFixture() = default;

// Shell assignments to put in front of a command. The single quotes keep the backslash in C:\TAVO
// from the shell.
std::string ReleaseFixture::Environment() const {
  return "TAVO_DRIVE_C=" + Quote(root_.string()) + " TAVO='C:\\TAVO'";
}

// Writes, adds and removes one source at a time, because snippets for different packets may share
// a stored name such as 0001.PAS. In a single archive each item still gets its own packet name. A
// failing add throws and leaves the earlier items in place.
void ReleaseFixture::AddSnippets(const fs::path& packet_dir, const std::vector<Snippet>& snippets,
                                 bool into_one_archive) {
  for (const Snippet& s : snippets) {
    const fs::path source = root_ / "SRC" / s.stored;
    WriteFileBytes(source, s.text + '\x1a');
    const fs::path packet = into_one_archive ? packet_dir / "RELEASE.TVO" : packet_dir / s.packet;
    std::string command = Tvo() + " add " + Quote(packet.string()) + " " + Quote(source.string()) +
                          " --packet-name " + Quote(s.packet) + " --subject " +
                          Quote("Subject of " + s.stored) + " --from " + Quote("Ann Author") +
                          " --keywords " + Quote("TEST") + " --title " +
                          Quote(into_one_archive ? "TAVO FILES AFTER : 11/27/94" : s.packet);
    if (!s.key.empty()) command += " --key " + s.key;
    std::string output;
    if (Shell(command, &output) != 0) throw std::runtime_error("tvo add failed: " + output);
    fs::remove(source);
  }
}

void ReleaseFixture::AddToCollection(const std::vector<Snippet>& snippets) {
  AddSnippets(Collection(), snippets, false);
  // Recorded only after every add has worked.
  collection.insert(collection.end(), snippets.begin(), snippets.end());
}

// The old archive goes first, since `tvo add` is run once per snippet on the same file. With
// `damage` there must be at least one snippet, as a byte of its header is changed.
void ReleaseFixture::BuildRelease(const std::vector<Snippet>& snippets, bool damage) {
  const fs::path archive = ReleaseArchive();
  fs::remove(archive);
  AddSnippets(root_ / "SRC", snippets, true);
  if (damage) {
    std::string bytes = ReadFileBytes(archive);
    // Flipping one bit keeps the size, so all offsets stay as they were.
    bytes[40] ^= 0x20;  // a character of the first header's subject
    WriteFileBytes(archive, bytes);
  }
  std::string output;
  if (Shell(Tvo() + " bundle " + Quote(std::string(TAVO_BIN_DIR) + "/tavo-update") + " " +
                Quote(archive.string()) + " -o " + Quote(Release().string()) + " --force" +
                (damage ? " --unchecked" : ""),
            &output) != 0)
    throw std::runtime_error("tvo bundle failed: " + output);
  release = snippets;
}

// Fills four packets, then makes a release of `release_items` items, at least one. The first
// repeats the text of CRT.TVO's 0002.PAS under another name, so both have the same key.
void ReleaseFixture::BuildDefault(int release_items) {
  const std::string present = "{ CRT: a window }\r\nbegin Window(1,1,40,10) end.\r\n";
  AddToCollection({
      {"CRT.TVO", "0001.PAS", "{ CRT: clear the screen }\r\nbegin ClrScr end.\r\n", ""},
      {"CRT.TVO", "0002.PAS", present, ""},
      {"DOS.TVO", "0001.PAS", "{ DOS: free space }\r\nbegin WriteLn(DiskFree(0)) end.\r\n", ""},
      {"CRC.TVO", "0001.PAS", "{ CRC: a table }\r\nconst T: array[0..1] of Word = (0, 1);\r\n", ""},
      {"CRC.TVO", "0002.PAS", "{ CRC: the old slow way }\r\n", "AFACF224"},
      {"CRC.TVO", "0003.PAS", "{ CRC: CRC-16 }\r\nfunction Crc16: Word;\r\n", ""},
      {"DIRS.TVO", "0001.PAS", "{ DIRS: the only snippet, obsolete }\r\n", "9492A996"},
  });
  std::vector<Snippet> items;
  // The first one is already in CRT.TVO: counted and shown, not added.
  items.push_back({"CRT.TVO", "0101.PAS", present, ""});
  static const char* const packets[] = {"CRT.TVO", "DOS.TVO", "CRC.TVO"};
  // Items rotate through the packets and vary in length: i = 1 gives 0102.PAS for DOS.TVO with 6
  // lines, i = 3 gives 0104.PAS for CRT.TVO with 8.
  for (int i = 1; i < release_items; ++i) {
    char stored[16];
    std::snprintf(stored, sizeof stored, "%04d.PAS", 101 + i);
    std::string text = "{ New snippet " + std::to_string(i) + " }\r\n";
    for (int line = 0; line < 5 + i % 7; ++line)
      text += "  WriteLn('line " + std::to_string(line) + " of snippet " + std::to_string(i) +
              "');\r\n";
    items.push_back({packets[i % 3], stored, text, ""});
  }
  BuildRelease(items);
}

// The map orders packets by name, whatever order the directory yields, so two snapshots can be
// compared directly. The extension must be in capitals.
std::map<std::string, std::string> ReleaseFixture::PacketBytes() const {
  std::map<std::string, std::string> packets;
  for (const auto& entry : fs::directory_iterator(Collection()))
    if (entry.path().extension() == ".TVO")
      packets[entry.path().filename().string()] = ReadFileBytes(entry.path());
  return packets;
}

std::vector<std::string> ReleaseFixture::OtherFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Collection()))
    if (entry.path().extension() != ".TVO") names.push_back(entry.path().filename().string());
  return names;
}

// One run of tvo takes all packets, so a single failure fails the whole check.
bool ReleaseFixture::PacketsPass(std::string* output) const {
  std::string command = Tvo() + " test";
  for (const auto& [name, bytes] : PacketBytes())
    command += " " + Quote((Collection() / name).string());
  return Shell(command, output) == 0;
}

TmuxPane::TmuxPane(const fs::path& dir, const std::string& command, int columns, int rows) {
  static std::atomic<int> counter{0};
  // Process id and counter give each pane its own server, also when several test programs run at
  // once.
  socket_ = "tavo_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  rc_file_ = dir / ("." + socket_ + ".rc");
  // A code left by an earlier run would otherwise be taken by ExitCode for this command's.
  fs::remove(rc_file_);
  // The exit code goes to the file, then sleep holds the pane open so that the last screen can
  // still be captured.
  const std::string inner = "cd " + Quote(dir.string()) + " && (" + command + "); echo $? > " +
                            Quote(rc_file_.string()) + "; exec sleep 600";
  Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " -s main " + Quote("LANG=C.UTF-8 " + inner));
}

TmuxPane::~TmuxPane() {
  // Ends the server together with the sleep that holds the pane.
  Tmux("kill-server");
  std::error_code ignored;
  fs::remove(rc_file_, ignored);
}

// Arguments reach the shell as they are, so callers quote what needs it. Error messages from tmux
// come back in the output.
std::string TmuxPane::Tmux(const std::string& args) const {
  std::string output;
  Shell("tmux -L " + socket_ + " " + args, &output);
  return output;
}

std::string TmuxPane::Capture() const { return Tmux("capture-pane -p -t main"); }

std::string TmuxPane::CaptureAttributes() const { return Tmux("capture-pane -p -e -t main"); }

std::string TmuxPane::Display(const std::string& format) const {
  std::string out = Tmux("display -p -t main " + Quote(format));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Signal builds a /proc path from this, so the newline has to go.
  return out;
}

// Looks every 50 ms. The text must fit on one screen line, because captured lines are separated by
// newlines.
bool TmuxPane::WaitFor(const std::string& text, int timeout_ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (Capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Left unquoted so that "Down Enter" arrives as two keys.
void TmuxPane::SendKeys(const std::string& keys) const { Tmux("send-keys -t main " + keys); }

void TmuxPane::SendText(const std::string& text) const {
  // With -l the text is typed literally: "Enter" is five letters, not the key.
  Tmux("send-keys -t main -l " + Quote(text));
}

bool TmuxPane::Signal(const std::string& name, int sig) const {
  // The pane's shell and what it started, down the tree of children.
  std::vector<std::string> pids{Display("#{pane_pid}")};
  // The list grows while it is walked, which visits the tree level by level; the index stays valid
  // when push_back moves the elements.
  for (std::size_t i = 0; i < pids.size(); ++i) {
    std::string comm = ReadFileBytes(fs::path("/proc") / pids[i] / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // The pane's own shell is skipped, and only the first match gets the signal. Linux cuts comm
    // to 15 characters, so a longer name never matches.
    if (i > 0 && comm == name) return ::kill(std::stoi(pids[i]), sig) == 0;
    std::istringstream children(
        ReadFileBytes(fs::path("/proc") / pids[i] / "task" / pids[i] / "children"));
    for (std::string child; children >> child;) pids.push_back(child);
  }
  return false;
}

void TmuxPane::Resize(int columns, int rows) const {
  Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

int TmuxPane::ExitCode(int timeout_ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    const std::string rc = ReadFileBytes(rc_file_);
    // The newline shows that echo has finished; a file that is still empty is tried again.
    if (!rc.empty() && rc.back() == '\n') return std::stoi(rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace tavo::installer::testing
