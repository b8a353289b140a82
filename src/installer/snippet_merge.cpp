#include "installer/snippet_merge.h"

#include <algorithm>
#include <new>

#include "archive/file_mask.h"
#include "env/file_services.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/private_dir.h"
#include "support/strings.h"

namespace tavo::installer {

namespace {

// The snippets this release retires: packet and key.
struct Obsolete {
  const char* packet;
  std::uint32_t key;
};
constexpr Obsolete kObsoleteSnippets[] = {
    {"CRC.TVO", 0xAFACF224},     {"NETWORK.TVO", 0x89276D8A}, {"COMM.TVO", 0x85719A19},
    {"SORTING.TVO", 0xB3DBAC99}, {"DIRS.TVO", 0x9492A996},
};

// The file the texts are saved to while the archive holds its changes.
constexpr const char* kBatchFileName = "SNIPPET.PAS";

std::string CutPath(std::string path) {
  if (path.size() > platform::kMaxDosPath) path.resize(platform::kMaxDosPath);
  return path;
}

}  // namespace

std::string InstalledText(std::string bytes) {
  // As FinishText closes the buffer.
  const std::size_t end = bytes.find(static_cast<char>(kEndOfText));
  if (end == std::string::npos) {
    bytes += static_cast<char>(kEndOfText);
  } else {
    bytes.resize(end + 1);
  }
  return bytes;
}

std::size_t InstallCutAt(std::string_view bytes) {
  const std::size_t end = bytes.find(static_cast<char>(kEndOfText));
  return end != std::string_view::npos && end + 1 < bytes.size() ? end : std::string_view::npos;
}

std::string NewStoredName(std::uint16_t count, const std::vector<std::string>& taken) {
  std::uint32_t number = count;
  for (;;) {
    std::string name = support::NumberText(static_cast<std::int32_t>(number), 4, true) + ".PAS";
    if (!std::binary_search(taken.begin(), taken.end(), name)) return name;
    ++number;
  }
}

PrivateTempDir::~PrivateTempDir() { Remove(); }

bool PrivateTempDir::Ensure() {
  if (!host_path_.empty()) return true;
  // Under the system's temporary directory when drive C: reaches it, else in
  // the current directory, which the installer writes its work file to anyway.
  // The current directory is named relatively when its DOS form is out of
  // reach (outside drive C:, or too deep): relative names reach it anyway.
  std::vector<std::string> parents;
  const std::string tmp = platform::SystemTempDir();
  if (!tmp.empty() && !platform::DosPath(tmp).empty()) parents.push_back(tmp);
  parents.push_back(".");
  for (const std::string& parent : parents) {
    const std::string path = platform::MakePrivateDir(parent, "TAVO");
    if (path.empty()) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string dos = platform::DosPath(path);
    if (parent == "." && (dos.empty() || dos.size() + 10 > platform::kMaxDosPath)) dos = name;
    if (dos.empty() || dos.size() + 10 > platform::kMaxDosPath) {
      platform::RemoveDir(path);
      continue;  // too deep to name its files in 79 characters: try the next parent
    }
    host_path_ = path;
    dos_path_ = dos;
    dir_removal_.Reset(path, platform::RemovalOnSignal::Kind::kDirectory);
    return true;
  }
  return false;
}

void PrivateTempDir::Remove() {
  if (host_path_.empty()) return;
  platform::RemoveTree(host_path_);
  host_path_.clear();
  dos_path_.clear();
  file_removal_.Reset();
  dir_removal_.Reset();
}

void PrivateTempDir::HoldsFile(const std::string& name) {
  if (!host_path_.empty()) file_removal_.Reset(host_path_ + "/" + name);
}

SnippetMerge::SnippetMerge(archive::PacketArchive& archive, archive::ItemListObject& target_list,
                           std::vector<std::uint8_t>& snippet_buffer,
                           std::function<void(std::uint16_t)> check_status)
    : archive_(archive),
      target_list_(target_list),
      buffer_(snippet_buffer),
      check_status_(std::move(check_status)),
      obsolete_(kObsoleteRows) {
  text_.buffer = &buffer_;
}

void SnippetMerge::ClearObsoleteTable() { obsolete_.assign(kObsoleteRows, ObsoleteRow{}); }

void SnippetMerge::SetObsoleteRow(int row, std::uint32_t key, const std::string& name) {
  if (row < 1 || row > kObsoleteRows) return;
  obsolete_[static_cast<std::size_t>(row - 1)] = {CutPath(name), key};
}

void SnippetMerge::FillObsoleteTable() {
  int row = 1;
  for (const Obsolete& o : kObsoleteSnippets) SetObsoleteRow(row++, o.key, o.packet);
}

void SnippetMerge::RemoveObsoleteSnippets() {
  if (ShowNotice) ShowNotice(" ..  Updating/Deleteing Obsolete Items ..");
  FillObsoleteTable();
  for (const ObsoleteRow& r : obsolete_)
    if (!support::IsBlank(r.name)) RemoveObsoleteItem(env::JoinPath(PacketDir, r.name), r.key);
}

void SnippetMerge::RemoveObsoleteItem(const std::string& raw_path, std::uint32_t key) {
  const std::string path = CutPath(raw_path);
  if (!env::FileExists(path) || !archive_.HasMethodMark(path)) return;
  target_list_.LoadDirectory(path);
  check_status_(archive_.ArchiveStatus);
  archive::PacketTrailer trailer;
  archive_.ReadTrailer(trailer);
  auto& nodes = target_list_.Items.Nodes;
  auto found = std::find_if(nodes.begin(), nodes.end(),
                            [&](const archive::ItemNode& n) { return n.Header.Key == key; });
  if (found != nodes.end()) {
    if (nodes.size() == 1) {
      // The packet held only this snippet: it goes as a whole. Erasing it
      // straight away leaves no empty packet behind should the run stop here.
      archive_.ClosePacket();
      if (!MayErase || MayErase()) {
        ++ObsoleteRemoved;
        env::EraseFile(path);
      }
    } else {
      ++ObsoleteRemoved;
      // The item goes as the one item it is, by its place, stored name and
      // key: a mask made from its name could reach other items (a name
      // without extension becomes NAME.???, which takes NAME.PAS with it).
      const archive::ItemNode item = *found;
      archive::RemoveNode(target_list_.Items, &*found);
      // The new packet carries its trailer, counting the items it holds, when
      // it takes the packet's place; a failed delete leaves the packet, count
      // and all, as it was.
      archive_.SetRewriteTrailer(trailer);
      archive_.DeleteItem(item);
      archive_.ClosePacket();
    }
  }
  target_list_.ClearList();
}

bool SnippetMerge::IsAlreadyInstalled(const std::string& raw_path) {
  const std::string path = CutPath(raw_path);
  names_path_.clear();
  // Each item of the packet: its name is kept, and whether it has the key of
  // the item being installed noted.
  bool found = false;
  auto note = [&](const archive::ItemHeader& header) {
    if (UpdateItem != nullptr && header.Key == UpdateItem->Header.Key) found = true;
    names_.push_back(header.StoredName.Text());
  };
  auto noted = [&] {
    if (!std::is_sorted(names_.begin(), names_.end())) std::sort(names_.begin(), names_.end());
    names_path_ = support::ToUpperText(path);
    return found;
  };
  // A packet whose changes are held: its directory is read where the batch
  // holds it, as the list below would hold it, without copying every item.
  if (archive_.HoldsPacket(path) && target_list_.Masks.empty()) {
    names_.clear();
    archive_.OpenPacket(path);
    const bool held = archive_.ArchiveStatus == 0 && archive_.ForEachHeldHeader(note);
    archive_.ClosePacket();
    // (A held packet without items takes the list's way, which says so.)
    if (held && !names_.empty()) return noted();
    found = false;
  }
  // A packet whose changes are held was found and tested when they began,
  // and the batch keeps it as it was on disk until it is written.
  if (!archive_.HoldsPacket(path) && (!env::FileExists(path) || !archive_.HasMethodMark(path)))
    return false;
  target_list_.LoadDirectory(path);
  check_status_(archive_.ArchiveStatus);
  names_.clear();
  for (const archive::ItemNode& n : target_list_.Items.Nodes) note(n.Header);
  target_list_.ClearList();
  return noted();
}

void SnippetMerge::ExtractToBuffer(const archive::ItemNode& node) {
  archive_.SetOutputSink(
      [this](const std::uint8_t* data, std::size_t count) { BufferSink(data, count); });
  // The buffer holds the whole item, however long: a cut text would be
  // stored under the key of the whole one. Only a size the packed bytes can
  // give is made room for, and a shortage of memory is a status like any
  // other.
  if (!archive::ClaimedSizeFits(node.Header)) return check_status_(archive::kStatusBadSize);
  const std::size_t need =
      node.Header.UnpackedSize > 0 ? std::size_t(node.Header.UnpackedSize) + 1 : 1;
  try {
    if (buffer_.size() < need) buffer_.resize(need);
  } catch (const std::bad_alloc&) {
    return check_status_(archive::kStatusNoMemory);
  }
  BeginText();
  archive_.ExtractItem(node, "");
  check_status_(archive_.ArchiveStatus);
  FinishText();
}

void SnippetMerge::TakeText(const std::string& text) {
  try {
    if (buffer_.size() < text.size() + 1) buffer_.resize(text.size() + 1);
  } catch (const std::bad_alloc&) {
    check_status_(archive::kStatusNoMemory);
  }
  BeginText();
  BufferSink(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  FinishText();
}

void SnippetMerge::BeginText() {
  if (buffer_.empty()) buffer_.resize(1);
  std::fill(buffer_.begin(), buffer_.end(), 0);
  write_pos_ = 0;
}

void SnippetMerge::FinishText() {
  if (write_pos_ == 0 || buffer_[write_pos_ - 1] != kEndOfText) {
    if (write_pos_ >= buffer_.size()) buffer_.resize(write_pos_ + 1, 0);
    buffer_[write_pos_] = kEndOfText;  // not counted in write_pos_
  }
  text_.buffer = &buffer_;
  auto end = std::find(buffer_.begin(), buffer_.end(), kEndOfText);
  if (end == buffer_.end() || end == buffer_.begin()) {
    buffer_[0] = kEndOfText;
    text_.length = 1;
  } else {
    text_.length = static_cast<std::size_t>(end - buffer_.begin()) + 1;
  }
}

void SnippetMerge::BufferSink(const std::uint8_t* data, std::size_t count) {
  // Keeps one byte free behind the text for the end-of-text byte.
  if (write_pos_ + count + 1 > buffer_.size()) buffer_.resize(write_pos_ + count + 1, 0);
  std::copy_n(data, count, buffer_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
  write_pos_ += count;
}

int SnippetMerge::SaveText(const SnippetText& text, const std::string& dos_name, int* dos_error) {
  // Made exclusively: a file of that name in the program's own folder is
  // not this text.
  platform::DosFile file;
  int rc = file.CreateNew(dos_name);
  int result = 0;
  if (rc != 0) {
    result = 6;
  } else if ((rc = file.Write(text.Bytes(), text.length)) != 0) {
    file.Close();
    result = 7;
  } else if ((rc = file.Close()) != 0) {
    result = 8;
  }
  if (dos_error != nullptr)
    *dos_error = result == 0 ? 0 : (rc != 0 ? rc : platform::kDosWriteFault);
  return result;
}

int SnippetMerge::SaveBatchText(const SnippetText& text) {
  int rc = 0;
  if (!batch_file_.IsOpen()) {
    temp_dir_.HoldsFile(kBatchFileName);
    rc = batch_file_.CreateNew(platform::LiteralPath(temp_dir_.HostPath() + "/" + kBatchFileName));
    batch_file_size_ = 0;
  }
  if (rc == 0) rc = batch_file_.Seek(0);
  if (rc == 0) rc = batch_file_.Write(text.Bytes(), text.length);
  // Cut behind the text when the text before was longer (a text at least
  // as long has made the file its size already).
  if (rc == 0 && text.length < batch_file_size_) rc = batch_file_.Truncate();
  if (rc == 0) batch_file_size_ = text.length;
  return rc;
}

void SnippetMerge::RemoveTempFiles() {
  batch_file_.Close();
  temp_dir_.Remove();
}

void SnippetMerge::FillAddedHeader(archive::ItemHeader& header) {
  header.FileDate = added_header_.FileDate;
  header.FileTime = added_header_.FileTime;
  header.Attributes = added_header_.Attributes;
  header.Level = added_header_.Level;
  header.From = added_header_.From;
  header.Subject = added_header_.Subject;
  header.Keywords = added_header_.Keywords;
  header.Key = added_header_.Key;
  header.PacketName = added_header_.PacketName;
}

void SnippetMerge::AddSnippet(const std::string& raw_path, const SnippetText& text) {
  const std::string path = CutPath(raw_path);
  if (!archive_.HoldsPacket(path) && !archive_.HasMethodMark(path)) return;
  archive::PacketTrailer trailer;  // all zero until read
  archive_.OpenPacket(path);
  if (archive_.ArchiveStatus == 0)
    archive_.ReadTrailer(trailer);
  else
    check_status_(archive_.ArchiveStatus);
  const std::uint16_t count = static_cast<std::uint16_t>(trailer.ItemCount + 1);

  // The names the packet's items bear, so that the new one is not among them:
  // those the duplicate test has just read, else read here.
  if (names_path_ != support::ToUpperText(path)) {
    names_.clear();
    archive::ItemList items;
    archive_.ReadDirectory(items, {});
    for (const archive::ItemNode& n : items.Nodes) names_.push_back(n.Header.StoredName.Text());
    std::sort(names_.begin(), names_.end());
  }
  names_path_.clear();
  temp_name_ = NewStoredName(count, names_);

  // The file lies in a directory of its own: no file of the user's is ever
  // replaced or erased, and the stored name is the bare name.
  // Without such a directory nothing is written: the add stops as one whose
  // file cannot be created would.
  if (!temp_dir_.Ensure()) {
    archive_.ClosePacket();
    check_status_(platform::kDosAccessDenied);
    return;
  }
  const std::string temp_host = temp_dir_.HostPath() + "/" + temp_name_;
  const std::string temp_path = temp_dir_.DosPath() + "\\" + temp_name_;
  // A save that fails or falls short (the temporary folder's disk full or
  // unwritable) stops here: packing the short file would store a text cut
  // short under the key of the whole one.
  const bool batch = archive_.Batching();
  if (!batch) temp_dir_.HoldsFile(temp_name_);
  int save_error = 0;
  const bool saved =
      batch ? (save_error = SaveBatchText(text)) == 0 : SaveText(text, temp_path, &save_error) == 0;
  if (!saved) {
    archive_.ClosePacket();
    if (batch) batch_file_.Close();
    platform::DeleteFile(
        platform::LiteralPath(batch ? temp_dir_.HostPath() + "/" + kBatchFileName : temp_host));
    check_status_(static_cast<std::uint16_t>(save_error));
    return;
  }

  archive_.SetHeaderFiller([this](archive::ItemHeader& h) { FillAddedHeader(h); });
  archive_.SetOptions(archive::kOptionNameOnly);
  if (UpdateItem != nullptr) added_header_ = UpdateItem->Header;
  // The new packet takes the packet's place complete with its trailer (the
  // old title, the new count), so no state without the trailer is ever on
  // disk; writing the same trailer again afterwards would change no byte.
  archive_.SetRewriteTrailer(trailer, count);
  if (batch) {
    // The saved file holds exactly these bytes, in a folder only this program
    // writes: they are packed from here under the new name, not read back.
    const std::string bytes(reinterpret_cast<const char*>(text.Bytes()), text.length);
    archive_.AddFileList({{temp_path, temp_name_, &bytes}});
    archive_.ClosePacket();
  } else {
    archive_.AddFile(temp_path);
    archive_.ClosePacket();
    platform::DeleteFile(platform::LiteralPath(temp_host));
  }
  check_status_(archive_.ArchiveStatus);
}

}  // namespace tavo::installer
