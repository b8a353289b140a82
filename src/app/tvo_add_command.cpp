// tvo add PACKET FILE...: files packed into a packet, made when missing.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tvo_archive_shared.h"
#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "archive/packet_ahead.h"
#include "errors/status_text.h"
#include "installer/snippet_merge.h"
#include "platform/dos_error.h"
#include "platform/host_drive.h"
#include "platform/memory.h"
#include "platform/processors.h"
#include "support/strings.h"

namespace tavo::app {

namespace {
using archive::ItemHeader;
using archive::ItemList;
using archive::ItemNode;
using archive::PacketArchive;
using archive::PacketTrailer;

// The widths of the text fields of a header and a trailer.
constexpr std::size_t kPacketNameWidth = 12;
constexpr std::size_t kSubjectWidth = 40;
constexpr std::size_t kFromWidth = 35;
constexpr std::size_t kKeywordsWidth = 70;
constexpr std::size_t kTitleWidth = 65;

// The last component of a host path.
std::string BaseName(const std::string& host_path) {
  std::size_t end = host_path.size();
  while (end > 1 && host_path[end - 1] == '/') --end;
  std::size_t slash = host_path.rfind('/', end - 1);
  return slash == std::string::npos ? host_path.substr(0, end)
                                    : host_path.substr(slash + 1, end - slash - 1);
}

// --key: "auto", or 1 to 8 hex digits and nothing else.
bool ParseKey(const std::string& text, std::optional<std::uint32_t>& key) {
  key.reset();
  if (text == "auto") return true;
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  key = value;
  return true;
}

// The files of one add, each read once before the packet is touched: by
// the packing workers and the add side by side, each taking the next file
// that nobody has taken, so that the reading is spread over the cores and
// every worker starts on a file at once. A file that is not a plain file (a
// pipe, a device, a directory, a link) is read by the add alone, in its
// turn, as the add takes the operands in order. Each file's key is taken
// where it is read. A worker that asks for file i reads files while there
// are any left and then waits until file i is read, or until the add has
// stopped (a file that fails ends the add). The bytes outlive the workers.
class ReadFeed {
 public:
  ReadFeed(std::vector<std::string> paths, bool keys)
      : paths_(std::move(paths)),
        bytes_(paths_.size()),
        keys_(keys ? paths_.size() : 0),
        rc_(paths_.size(), 0),
        stamps_(paths_.size()),
        step_(paths_.size(), Step::kUnread) {}
  ReadFeed(const ReadFeed&) = delete;
  ReadFeed& operator=(const ReadFeed&) = delete;

  // Where the bytes of each file will be.
  std::vector<const std::string*> Places() const {
    std::vector<const std::string*> places;
    for (const std::string& bytes : bytes_) places.push_back(&bytes);
    return places;
  }
  // Reads the plain files that nobody has taken, until none is left.
  void ReadSome() {
    for (std::size_t i; !closed_.load() && (i = next_.fetch_add(1)) < paths_.size();) {
      Step step = Step::kTheAdds;
      try {
        if (platform::KindOf(paths_[i]) == platform::EntryKind::kFile) step = ReadOne(i);
      } catch (const std::bad_alloc&) {
        // Read again by the add, where running out of memory ends it.
        bytes_[i] = std::string();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      step_[i] = step;
      read_one_.notify_all();
    }
  }
  // The add: waits for file i, reading it when it is the add's to read;
  // false, with the code, when it could not be read.
  bool Read(std::size_t i, int& rc) {
    std::unique_lock<std::mutex> lock(mutex_);
    read_one_.wait(lock, [&] { return step_[i] != Step::kUnread; });
    if (step_[i] == Step::kTheAdds) {
      lock.unlock();
      const Step step = ReadOne(i);
      lock.lock();
      step_[i] = step;
      read_one_.notify_all();
    }
    rc = rc_[i];
    return step_[i] == Step::kRead;
  }
  // A worker: false when file i will not come.
  bool Ready(std::size_t i) {
    ReadSome();
    std::unique_lock<std::mutex> lock(mutex_);
    read_one_.wait(lock, [&] { return IsRead(step_[i]) || closed_.load(); });
    return step_[i] == Step::kRead;
  }
  // No more files come: a worker that waits for one goes on.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.store(true);
    read_one_.notify_all();
  }
  const std::string& Path(std::size_t i) const { return paths_[i]; }
  const std::string& Bytes(std::size_t i) const { return bytes_[i]; }
  std::uint32_t Key(std::size_t i) const { return keys_[i]; }
  // The file's stamp and attributes when its bytes were read.
  const archive::FileStamp& Stamp(std::size_t i) const { return stamps_[i]; }

 private:
  enum class Step { kUnread, kTheAdds, kRead, kFailed };
  static bool IsRead(Step step) { return step == Step::kRead || step == Step::kFailed; }
  // Outside the lock: only the thread that took file i touches its bytes.
  Step ReadOne(std::size_t i) {
    if (!ReadWhole(paths_[i], bytes_[i], rc_[i])) return Step::kFailed;
    if (!keys_.empty()) keys_[i] = InstalledKey(bytes_[i]);
    stamps_[i] = archive::LookUpStamp(paths_[i]);
    return Step::kRead;
  }

  const std::vector<std::string> paths_;
  std::vector<std::string> bytes_;
  std::vector<std::uint32_t> keys_;
  std::vector<int> rc_;
  std::vector<archive::FileStamp> stamps_;
  std::mutex mutex_;
  std::condition_variable read_one_;
  std::vector<Step> step_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> closed_{false};
};

// Several files are packed side by side on all cores, each into its own
// stream, from as soon as each is read, while the rewrite takes them in the
// packet's order: the packet's bytes are those of packing them one after
// the other. (On one core there is nothing to gain.)
void PackFilesAhead(archive::PackAhead& ahead, ReadFeed& feed, std::size_t count) {
  if (count < 2 || platform::ProcessorCount() < 2) return;
  ahead.StartHeld(feed.Places(), [&feed](std::size_t i) { return feed.Ready(i); });
}

// The operands and options of tvo add, as CLI11 fills them.
struct AddOptions {
  std::string packet;
  std::vector<std::string> files;
  std::optional<std::string> packet_name, subject, from, keywords, title;
  std::string key = "auto";
  bool force = false;
  bool replace_other = false;
};

// The texts of the options for the headers and the trailer, in code page 437,
// each cut at its field's width; "" for an option not given.
struct FieldTexts {
  std::string packet_name, subject, from, keywords, title;
};

// False (the refusal shown) when an option's text cannot be stored.
bool ToFieldTexts(const HostText& host, const AddOptions& options, FieldTexts& texts) {
  const struct {
    const char* option;
    const std::optional<std::string>& value;
    std::size_t width;
    std::string& text;
  } fields[] = {{"--packet-name", options.packet_name, kPacketNameWidth, texts.packet_name},
                {"--subject", options.subject, kSubjectWidth, texts.subject},
                {"--from", options.from, kFromWidth, texts.from},
                {"--keywords", options.keywords, kKeywordsWidth, texts.keywords},
                {"--title", options.title, kTitleWidth, texts.title}};
  for (const auto& f : fields) {
    if (f.value && !host.ToField(f.option, *f.value, f.width, f.text)) return false;
  }
  return true;
}

int RunAdd(const AddOptions& options, const HostText& host) {
  std::optional<std::uint32_t> fixed_key;
  if (!ParseKey(options.key, fixed_key))
    return Failed("--key", "expected auto or 1 to 8 hex digits");
  FieldTexts texts;
  if (!ToFieldTexts(host, options, texts)) return 1;
  // The process ends with the add, whose workers read and pack side by side.
  platform::UseHeapForOneRun();
  std::string packet_name = texts.packet_name;
  if (!options.packet_name) {
    std::string name;
    if (!host.ToCp437(options.packet, BaseName(options.packet), name)) return 1;
    packet_name = support::ToUpperText(name);
    if (packet_name.size() > kPacketNameWidth) {
      packet_name.resize(kPacketNameWidth);
      Warn(options.packet, "packet name in the headers cut to 12 characters: " +
                               host.Shown(packet_name) + " (--packet-name gives another)");
    }
  }

  // Every file is read and named before the packet is touched, once: the
  // bytes keyed here are the bytes packed (a pipe gives its bytes only
  // once, and a file may change meanwhile).
  std::vector<std::string> paths;
  for (const std::string& arg : options.files) paths.push_back(OperandPath(arg));
  ReadFeed feed(std::move(paths), !fixed_key);
  std::map<std::string, std::size_t> index_of;  // the operand, by stored name
  archive::NamedFileList files;
  archive::PackAhead ahead;  // outlives the archive that asks it
  // Whichever way the add ends, the workers are told that no more files
  // come and are waited for before the feed they ask goes.
  struct AheadEnd {
    ReadFeed& feed;
    archive::PackAhead& ahead;
    ~AheadEnd() {
      feed.Close();
      ahead.End();
    }
  } ahead_end{feed, ahead};
  PackFilesAhead(ahead, feed, options.files.size());
  feed.ReadSome();
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& arg = options.files[i];
    const std::string& path = feed.Path(i);
    int rc = 0;
    if (!feed.Read(i, rc)) {
      std::uint8_t attributes = 0;
      if (platform::GetAttributes(path, attributes) &&
          (attributes & platform::kAttrDirectory) != 0) {
        return Failed(arg, "Is a directory; to add the files in it, name them: tvo add " +
                               options.packet + " " + arg + (arg.back() == '/' ? "*" : "/*"));
      }
      return Failed(arg, OperandErrorText(path, static_cast<std::uint16_t>(rc)));
    }
    const std::string& bytes = feed.Bytes(i);
    if (const std::size_t cut = installer::InstallCutAt(bytes);
        options.packet_name && cut != std::string::npos) {
      const std::string why = "byte 26 (end of text) at offset " + std::to_string(cut) + " of " +
                              std::to_string(bytes.size()) +
                              ": the installer keeps the text only up to it";
      if (!options.force) return Failed(arg, why + " (--force stores it all the same)");
      Warn(arg, why);
    }
    std::string name;
    if (!host.ToCp437(arg, BaseName(arg), name)) return 1;
    const std::string stored = support::ToUpperText(name);
    if (stored.size() > archive::kMaxStoredName) {
      return Failed(arg, "the name is longer than the " + std::to_string(archive::kMaxStoredName) +
                             " characters a stored name holds; rename the file");
    }
    if (stored.find_first_of("\\:") != std::string::npos) {
      return Failed(arg, "\\ and : cannot be stored in a name (they separate directories there)");
    }
    if (!index_of.emplace(stored, i).second) {
      return Failed(arg, "two files would be stored as " + host.Shown(stored));
    }
    files.push_back({.path = path,
                     .stored = stored,
                     .bytes = &bytes,
                     .stamp_of_path = true,
                     .stamp = feed.Stamp(i)});
  }
  // In stored-name order, as the packet keeps its items.
  auto order = [](const archive::NamedFile& f) {
    std::string dir, base, ext;
    archive::SplitName(f.stored, dir, base, ext);
    return std::pair{base, ext};
  };
  std::stable_sort(files.begin(), files.end(),
                   [&](const auto& a, const auto& b) { return order(a) < order(b); });

  const std::string packet = OperandPath(options.packet);
  PacketArchive archive;
  PacketTrailer trailer = archive::DefaultTrailer();
  ItemList existing;
  archive.OpenPacket(packet);
  if (archive.ArchiveStatus == platform::kDosFileNotFound && !Exists(packet)) {
    archive.StartNewPacket(packet);
  } else if (archive.ArchiveStatus == 0) {
    archive.ReadTrailer(trailer);
    if (archive.ArchiveStatus == 0) archive.ReadDirectory(existing, {});
  }
  if (const std::uint16_t status = archive.ArchiveStatus; status != 0)
    return Failed(options.packet, OperandErrorText(packet, status));
  // An item of another packet is replaced only when the user asks for it.
  // What is said replaced is what the rewrite, under the packet's lock,
  // did replace.
  std::map<std::string_view, const ItemNode*> by_name;  // the first item of each name
  for (const ItemNode& node : existing.Nodes) by_name.emplace(node.Header.StoredName.View(), &node);
  for (const archive::NamedFile& f : files) {
    const auto item = by_name.find(f.stored);
    if (item == by_name.end()) continue;
    const std::string& was = item->second->Header.PacketName.Text();
    if (support::ToUpperText(was) != support::ToUpperText(packet_name) && !options.replace_other) {
      return Failed(options.files[index_of.at(f.stored)],
                    "would replace the item " + host.Shown(f.stored) + " of packet " +
                        host.Shown(was) + " with one of packet " + host.Shown(packet_name) +
                        " (--replace-other allows it; to keep both, store the file under another "
                        "name)");
    }
  }
  if (options.title) trailer.Title.Assign(texts.title);

  archive.SetHeaderFiller([&](ItemHeader& header) {
    // Every file was read above, under the name it is stored by.
    header.Key = fixed_key ? *fixed_key : feed.Key(index_of.at(header.StoredName.Text()));
    header.Attributes = platform::kAttrArchive;
    header.Level = 0;
    header.PacketName.Assign(packet_name);
    header.Subject.Assign(texts.subject);
    header.From.Assign(texts.from);
    header.Keywords.Assign(texts.keywords);
  });
  archive.SetRewriteTrailer(trailer);
  if (ahead.Running()) archive.SetPackAhead(&ahead);
  WatchLock(archive, options.packet);
  archive.AddFileList(files);
  if (archive.ArchiveStatus != 0) return Failed(options.packet, RewriteFailure(archive));
  for (const std::string& name : archive.ReplacedNames)
    std::printf("replaced %s\n", host.Shown(name).c_str());
  return 0;
}

}  // namespace

void RegisterAddCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("add", "Pack files into a packet (created when missing)");
  cmd->alias("a");
  cmd->footer(
      "Each FILE is that one file, taken literally: ? and * in a name are characters of the\n"
      "name (the shell expands patterns), and a hidden file is a file like any other. Each\n"
      "is stored under its file name without directory, in code page 437 upper case. A name\n"
      "longer than 68 characters (what a header holds), or with a character code page 437\n"
      "lacks, is refused: rename the file. A directory is refused: name its files (DIR/*).\n"
      "An item of the same name in the packet is replaced, and each replacement is reported\n"
      "(\"replaced NAME\"); an item of another packet name is replaced only with\n"
      "--replace-other. To keep both, store the file under another name: copy or link it\n"
      "first (ln -s b/README README.B, then add README.B).\n"
      "The installer keeps a snippet only up to its first byte 26 (end of text): a file for a\n"
      "release (--packet-name) that holds a 26 before its end is refused, unless --force.\n"
      "Texts are UTF-8, stored in code page 437 (a character it lacks is refused) and cut at\n"
      "their field's width with a warning. Nothing changes when any file fails.\n" +
      std::string(kKeyHelp));
  auto options = std::make_shared<AddOptions>();
  cmd->add_option("PACKET", options->packet, "packet file (a host path)")->required();
  cmd->add_option("FILE", options->files, "files to pack (host paths)")->required();
  cmd->add_option(
      "--packet-name", options->packet_name,
      "packet name in the headers, up to 12 characters (default: the packet's file name)");
  cmd->add_option("--subject", options->subject, "subject of the items, up to 40 characters");
  cmd->add_option("--from", options->from, "author of the items, up to 35 characters");
  cmd->add_option("--keywords", options->keywords, "keywords of the items, up to 70 characters");
  cmd->add_option("--key", options->key,
                  "auto (the CRC-32/JAMCRC of each file's text as the installer stores it)\n"
                  "or 1 to 8 hex digits for every item");
  cmd->add_flag("--force", options->force,
                "store a file for a release that holds a byte 26 before its end all the same\n"
                "(the installer will keep the text only up to that byte)");
  cmd->add_flag("--replace-other", options->replace_other,
                "let a file replace an item of the same name that belongs to another packet");
  cmd->add_option(
      "--title", options->title,
      "title in the trailer, up to 65 characters (default: kept, UNTITLED for a new packet)");
  cmd->callback([options, &exit_code, &host] { exit_code = RunAdd(*options, host); });
}

}  // namespace tavo::app
