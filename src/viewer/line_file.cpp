#include "viewer/line_file.h"

#include <cstring>

#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::viewer {

namespace {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr std::uint8_t kEofMark = 26;
constexpr std::size_t kMaxNameLength = 80;
constexpr int kIndexEntryBytes = 8;

// Appends one chunk of a line: a leading LF is skipped (the LF of a CR LF
// pair, also across a block boundary), and the line keeps at most 255
// characters.
void AppendChunk(std::string& line, const std::uint8_t* data, int count) {
  if (count > 0 && data[0] == kLF) {
    ++data;
    --count;
  }
  const int room = kMaxLineLength - static_cast<int>(line.size());
  if (room <= 0 || count <= 0) return;
  line.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count < room ? count : room));
}

}  // namespace

// --- BlockFile ---

void BlockFile::Clear() {
  handle_ = platform::DosFile();
  buf_ptr_ = nullptr;
  next_pos_ = 0;
  BufSize = 0;
  Remaining = 0;
  BlockNo = 0;
  ValidBytes = 0;
  Status = 0;
  dropped_mark_ = false;
}

void BlockFile::BlockOpen(std::uint8_t* buffer, int buf_size, const std::string& name) {
  Clear();
  if (buf_size == 0) {
    Status = kLineNoBuffer;
    return;
  }
  const int rc = handle_.Open(name.substr(0, kMaxNameLength), platform::DosFile::Mode::kRead);
  if (rc != 0) {
    Status = rc;
    return;
  }
  BufSize = buf_size;
  buf_ptr_ = buffer;
}

void BlockFile::BlockClose() {
  if (BufSize == 0) return;
  handle_.Close();
  Clear();
}

// Reads the next block from the file's current position. 0, -1 at the end of
// the file, or the operating system's code. The caller sets next_pos_ and
// Remaining.
int BlockFile::Fill() {
  std::size_t got = 0;
  const int rc = handle_.Read(buf_ptr_, static_cast<std::size_t>(BufSize), got);
  ++block_reads;
  if (rc != 0) return rc;
  if (got == 0) return kLineEof;
  ++BlockNo;
  dropped_mark_ = false;
  if (buf_ptr_[got - 1] == kEofMark) {
    --got;
    dropped_mark_ = true;
  }
  ValidBytes = static_cast<int>(got);
  return ValidBytes == 0 ? kLineEof : 0;
}

std::string BlockFile::NextLine() {
  std::string line;
  ReadLine(line);
  return line;
}

void BlockFile::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    const std::uint8_t* start = buf_ptr_ + next_pos_;
    const void* cr = Remaining > 0 ? std::memchr(start, kCR, static_cast<std::size_t>(Remaining)) : nullptr;
    if (cr != nullptr) {
      const int len = static_cast<int>(static_cast<const std::uint8_t*>(cr) - start);
      AppendChunk(line, start, len);
      next_pos_ += len + 1;
      Remaining -= len + 1;
      Status = 0;
      return;
    }
    AppendChunk(line, start, Remaining);
    next_pos_ += Remaining;
    Remaining = 0;
    const int rc = Fill();
    if (rc == 0) {
      next_pos_ = 0;
      Remaining = ValidBytes;
      continue;
    }
    if (rc == kLineEof) {
      // The last line needs no CR; a file ending in CR LF has no extra line.
      Status = line.empty() ? kLineEof : 0;
      Remaining = 0;
      next_pos_ = ValidBytes;
    } else {
      Status = rc;
    }
    return;
  }
}

std::uint8_t BlockFile::NextChar() {
  if (Remaining == 0) {
    const int rc = Fill();
    if (rc != 0) {
      Status = rc;
      return 0;
    }
    next_pos_ = 0;
    Remaining = ValidBytes;
  }
  Status = 0;
  --Remaining;
  return buf_ptr_[next_pos_++];
}

void BlockFile::SeekTo(std::uint32_t offset) {
  if (BufSize == 0) {
    Status = kLineDivideByZero;
    return;
  }
  const auto size = static_cast<std::uint32_t>(BufSize);
  const int block = static_cast<int>(offset / size) + 1;
  const int within = static_cast<int>(offset % size);
  if (block != BlockNo || ValidBytes == 0) {
    BlockNo = block - 1;
    ++file_seeks;
    const int rc = handle_.Seek(static_cast<std::uint32_t>(block - 1) * size);
    if (rc != 0) {
      Status = rc;
      return;
    }
    const int fill = Fill();
    if (fill != 0) {
      Status = fill;
      return;
    }
  }
  if (within >= ValidBytes) {
    // A block that lost a final 26 still continues in the next one: the
    // offset just past its data is where the next line starts.
    if (dropped_mark_ && within == ValidBytes) {
      Remaining = 0;
      next_pos_ = ValidBytes;
      Status = 0;
      return;
    }
    Status = kLinePastEnd;
    return;
  }
  Remaining = ValidBytes - within;
  next_pos_ = within;
  Status = 0;
}

std::uint32_t BlockFile::Tell() const {
  if (BlockNo == 0) return 0;
  return static_cast<std::uint32_t>(BlockNo - 1) * static_cast<std::uint32_t>(BufSize) +
         static_cast<std::uint32_t>(next_pos_);
}

std::uint32_t BlockFile::MeasureFile() {
  const std::uint32_t here = Tell();
  std::uint32_t size = 0;
  const int rc = handle_.Size(size);
  if (rc != 0) {
    Status = rc;
    return 0;
  }
  ValidBytes = 0;
  SeekTo(here);
  return size;
}

// --- LineFile ---

std::unique_ptr<LineFile> LineFile::Open(const std::string& name, int buffer_size) {
  std::unique_ptr<LineFile> lf(new LineFile());
  const std::int64_t largest = platform::LargestFreeBlock();
  lf->buffer_size_ = buffer_size < largest ? buffer_size : static_cast<int>(largest);
  if (lf->buffer_size_ < kMinBufferSize) return nullptr;
  lf->buffer_.assign(static_cast<std::size_t>(lf->buffer_size_), 0);
  lf->file_name_ = platform::FullPath(name).substr(0, kMaxNameLength);
  BlockFile& f = lf->file_;
  f.BlockOpen(lf->buffer_.data(), lf->buffer_size_, lf->file_name_);
  if (f.Status != 0) return lf;
  const std::uint32_t size = f.MeasureFile();
  if (f.Status != 0) return lf;

  const std::int64_t capacity = static_cast<std::int64_t>(size / static_cast<std::uint32_t>(lf->buffer_size_)) + 1;
  if (platform::LargestFreeBlock() < capacity * kIndexEntryBytes || capacity > kMaxIndexSlots) return nullptr;
  lf->index_capacity_ = static_cast<int>(capacity);
  lf->index_.reserve(static_cast<std::size_t>(capacity));
  lf->index_.push_back({1, 0});

  // One pass over the file: count the lines, and record where a line starts
  // at most once per block.
  f.ReadLine(lf->line_text_);
  while (f.Status == 0) {
    ++lf->line_count_;
    const int recorded = static_cast<int>(lf->index_.size());
    if (f.BlockNo > recorded && recorded < lf->index_capacity_) {
      lf->index_.push_back({lf->line_count_ + 1, static_cast<std::int32_t>(f.Tell())});
    }
    f.ReadLine(lf->line_text_);
  }
  if (f.Status == kLineEof) f.Rewind();
  return lf;
}

LineFile::~LineFile() { Close(); }

void LineFile::FetchLine(std::int32_t n) {
  if (n > line_count_) {
    file_.Status = kLinePastEnd;
    return;
  }
  if (n != current_line_ + 1 && !index_.empty()) {
    // The nearest recorded entry at or before line n.
    const IndexEntry* entry = &index_[0];
    for (std::size_t i = 1; i < index_.size() && index_[i].line <= n; ++i) entry = &index_[i];
    file_.SeekTo(static_cast<std::uint32_t>(entry->offset));
    if (file_.Status == 0) {
      file_.ReadLine(line_text_);
      current_line_ = entry->line;
    }
  }
  while (file_.Status == 0 && current_line_ < n) {
    file_.ReadLine(line_text_);
    ++current_line_;
  }
}

std::string LineFile::ErrorText() const { return ErrorText(file_.Status); }

std::string LineFile::ErrorText(int status) {
  switch (status) {
    case 0: return "Success";
    case 2: return "File not found.";
    case 3: return "Path not found.";
    case 4: return "Too many files opened.";
    case 5: return "File access denied.";
    case 6: return "Invalid file handle.";
    case 100: return "Attempted to read past End Of File.";
    case 101: return "Disk write error.";
    case 102: return "File not assigned.";
    case 103: return "File not opened.";
    case 104: return "File not open for input.";
    case 200: return "Divide by zero.  Buffersize = 0?";
    case -1: return "End Of File.";
    default: return "IOerror " + std::to_string(static_cast<std::uint16_t>(status));
  }
}

void LineFile::Close() {
  index_.clear();
  index_.shrink_to_fit();
  buffer_.clear();
  buffer_.shrink_to_fit();
  file_.BlockClose();
}

}  // namespace tavo::viewer
