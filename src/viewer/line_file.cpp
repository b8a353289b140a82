#include "viewer/line_file.h"

#include <algorithm>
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

// Appends one chunk of a line (its leading LF already skipped); the line
// keeps at most 255 characters.
void AppendChunk(std::string& line, const std::uint8_t* data, int count) {
  const int room = kMaxLineLength - static_cast<int>(line.size());
  if (room <= 0 || count <= 0) return;
  line.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count < room ? count : room));
}

// Whether a chunk leaves a character once its leading LF is skipped.
bool ChunkHasText(const std::uint8_t* data, std::size_t count) {
  return count > 1 || (count == 1 && data[0] != kLF);
}

// The number of bytes equal to `b`, sixteen at a time.
std::int64_t CountByte(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes needle;
  for (int k = 0; k < 16; ++k) needle[k] = b;
  std::int64_t total = 0;
  std::size_t i = 0;
  while (n - i >= 16) {
    // Each lane counts up to 255 matches before it is summed.
    const std::size_t steps = std::min<std::size_t>((n - i) / 16, 255);
    Bytes acc = {};
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      Bytes v;
      std::memcpy(&v, p + i, 16);
      acc -= reinterpret_cast<Bytes>(v == needle);
    }
    for (int k = 0; k < 16; ++k) total += acc[k];
  }
  for (; i < n; ++i) total += p[i] == b;
  return total;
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
  TakeLine(&line);
}

// Takes the next line from the buffer, appending its text to `line` unless
// that is null (the scan at opening only counts). Returns whether the line
// has any character.
bool BlockFile::TakeLine(std::string* line) {
  bool any = false;
  const auto take = [&](const std::uint8_t* data, int count) {
    if (count > 0 && data[0] == kLF) {
      ++data;
      --count;
    }
    if (count <= 0) return;
    any = true;
    if (line != nullptr) AppendChunk(*line, data, count);
  };
  for (;;) {
    const std::uint8_t* start = buf_ptr_ + next_pos_;
    const void* cr = Remaining > 0 ? std::memchr(start, kCR, static_cast<std::size_t>(Remaining)) : nullptr;
    if (cr != nullptr) {
      const int len = static_cast<int>(static_cast<const std::uint8_t*>(cr) - start);
      take(start, len);
      next_pos_ += len + 1;
      Remaining -= len + 1;
      Status = 0;
      return any;
    }
    take(start, Remaining);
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
      Status = any ? 0 : kLineEof;
      Remaining = 0;
      next_pos_ = ValidBytes;
    } else {
      Status = rc;
    }
    return any;
  }
}

std::int32_t BlockFile::ScanLines(std::vector<LineIndexEntry>& index, int capacity) {
  std::int32_t count = 0;
  bool any = false;  // the line being read has a character
  const auto line_end = [&] {
    ++count;
    const int recorded = static_cast<int>(index.size());
    if (BlockNo > recorded && recorded < capacity) index.push_back({count + 1, static_cast<std::int32_t>(Tell())});
  };
  for (;;) {
    while (Remaining > 0) {
      const std::uint8_t* start = buf_ptr_ + next_pos_;
      const auto n = static_cast<std::size_t>(Remaining);
      const int recorded = static_cast<int>(index.size());
      if (BlockNo <= recorded || recorded >= capacity) {
        // Nothing more to record in this block: count its line ends at once.
        const auto* last = static_cast<const std::uint8_t*>(::memrchr(start, kCR, n));
        if (last == nullptr) {
          any = any || ChunkHasText(start, n);
        } else {
          count += static_cast<std::int32_t>(CountByte(start, static_cast<std::size_t>(last - start) + 1, kCR));
          any = ChunkHasText(last + 1, static_cast<std::size_t>(start + n - (last + 1)));
        }
        next_pos_ += Remaining;
        Remaining = 0;
        break;
      }
      const auto* cr = static_cast<const std::uint8_t*>(std::memchr(start, kCR, n));
      if (cr == nullptr) {
        any = any || ChunkHasText(start, n);
        next_pos_ += Remaining;
        Remaining = 0;
        break;
      }
      const int len = static_cast<int>(cr - start);
      next_pos_ += len + 1;
      Remaining -= len + 1;
      any = false;
      line_end();
    }
    const int rc = Fill();
    if (rc == 0) {
      next_pos_ = 0;
      Remaining = ValidBytes;
      continue;
    }
    if (rc != kLineEof) {
      Status = rc;
      return count;
    }
    // The last line needs no CR.
    Remaining = 0;
    next_pos_ = ValidBytes;
    if (any) line_end();
    Status = kLineEof;
    return count;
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
  // at most once per block. The texts are not needed here.
  lf->line_text_.clear();
  lf->line_count_ = f.ScanLines(lf->index_, lf->index_capacity_);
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
