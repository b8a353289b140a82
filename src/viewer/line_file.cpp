#include "viewer/line_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::viewer {

namespace {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr std::uint8_t kEofMark = 26;
constexpr std::size_t kMaxNameLength = 80;
// Index entries reserved at once; a bigger file's index grows from there.
constexpr std::int64_t kIndexReserve = 1 << 16;

// Appends one piece of a line; the line keeps at most `limit` bytes.
void AppendChunk(std::string& line, const std::uint8_t* data, std::size_t count, int limit) {
  const std::size_t room = line.size() < static_cast<std::size_t>(limit)
                               ? static_cast<std::size_t>(limit) - line.size()
                               : 0;
  if (room == 0 || count == 0) return;
  line.append(reinterpret_cast<const char*>(data), count < room ? count : room);
}

using Bytes = unsigned char __attribute__((vector_size(16)));

Bytes Splat(std::uint8_t b) {
  Bytes v;
  for (int k = 0; k < 16; ++k) v[k] = b;
  return v;
}

Bytes Load(const std::uint8_t* p) {
  Bytes v;
  std::memcpy(&v, p, 16);
  return v;
}

bool AnyLane(Bytes v) {
  std::uint64_t halves[2];
  std::memcpy(halves, &v, 16);
  return (halves[0] | halves[1]) != 0;
}

bool IsLineEnd(std::uint8_t b) { return b == kCR || b == kLF; }

// The first CR or LF in [p, end), or end.
const std::uint8_t* FindLineEnd(const std::uint8_t* p, const std::uint8_t* end) {
  const Bytes cr = Splat(kCR), lf = Splat(kLF);
  while (end - p >= 16) {
    const Bytes v = Load(p);
    if (AnyLane(reinterpret_cast<Bytes>(v == cr) | reinterpret_cast<Bytes>(v == lf))) break;
    p += 16;
  }
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

// The last CR or LF in [p, end), or null.
const std::uint8_t* LastLineEnd(const std::uint8_t* p, const std::uint8_t* end) {
  while (end > p) {
    --end;
    if (IsLineEnd(*end)) return end;
  }
  return nullptr;
}

// The line ends in n bytes: every CR, and every LF not right after a CR. The
// byte before the first counts as a CR when `after_cr`.
std::int64_t CountLineEnds(const std::uint8_t* p, std::size_t n, bool after_cr) {
  if (n == 0) return 0;
  std::int64_t total = p[0] == kCR || (p[0] == kLF && !after_cr);
  const Bytes cr = Splat(kCR), lf = Splat(kLF);
  std::size_t i = 1;
  while (n - i >= 16) {
    // Each lane counts up to 255 line ends before it is summed.
    const std::size_t steps = std::min<std::size_t>((n - i) / 16, 255);
    Bytes acc = {};
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      const Bytes v = Load(p + i);
      const Bytes before = Load(p + i - 1);
      const Bytes ends =
          reinterpret_cast<Bytes>(v == cr) |
          (reinterpret_cast<Bytes>(v == lf) & ~reinterpret_cast<Bytes>(before == cr));
      acc -= ends;
    }
    for (int k = 0; k < 16; ++k) total += acc[k];
  }
  for (; i < n; ++i) total += p[i] == kCR || (p[i] == kLF && p[i - 1] != kCR);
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
  after_cr_ = false;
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
// that is null. Returns whether a line was found (Status 0).
bool BlockFile::TakeLine(std::string* line) {
  bool any = false;  // the line has a byte of its own (a last line needs one)
  for (;;) {
    if (Remaining > 0) {
      const std::uint8_t* start = buf_ptr_ + next_pos_;
      const std::uint8_t* end = start + Remaining;
      const std::uint8_t* p = start;
      if (after_cr_) {
        after_cr_ = false;
        if (*p == kLF) ++p;  // the rest of a CR LF pair
      }
      const std::uint8_t* stop = FindLineEnd(p, end);
      if (stop > p) {
        any = true;
        if (line != nullptr) AppendChunk(*line, p, static_cast<std::size_t>(stop - p), line_limit_);
      }
      if (stop < end) {
        after_cr_ = *stop == kCR;
        const int used = static_cast<int>(stop + 1 - start);
        next_pos_ += used;
        Remaining -= used;
        Status = 0;
        return true;
      }
      next_pos_ += Remaining;
      Remaining = 0;
    }
    const int rc = Fill();
    if (rc == 0) {
      next_pos_ = 0;
      Remaining = ValidBytes;
      continue;
    }
    if (rc == kLineEof) {
      // The last line needs no line end; a file ending in one has no extra line.
      Status = any ? 0 : kLineEof;
      Remaining = 0;
      next_pos_ = ValidBytes;
    } else {
      Status = rc;
    }
    return Status == 0;
  }
}

std::int64_t BlockFile::ScanLines(std::vector<LineIndexEntry>& index, Utf8Check* utf8) {
  constexpr std::int64_t kMaxLineNumber = std::numeric_limits<std::int32_t>::max();
  std::int64_t count = 0;
  bool any = false;  // the line being read has a byte of its own
  for (;;) {
    if (utf8 != nullptr && Remaining > 0)
      utf8->Feed(buf_ptr_ + next_pos_, static_cast<std::size_t>(Remaining));
    while (Remaining > 0) {
      const std::uint8_t* start = buf_ptr_ + next_pos_;
      const std::uint8_t* end = start + Remaining;
      const auto n = static_cast<std::size_t>(Remaining);
      if (BlockNo <= static_cast<int>(index.size()) || count >= kMaxLineNumber) {
        // Nothing more to record in this block: count its line ends at once.
        count += CountLineEnds(start, n, after_cr_);
        const std::uint8_t* last = LastLineEnd(start, end);
        if (last == start && *last == kLF && after_cr_) last = nullptr;  // the rest of a CR LF pair
        if (last == nullptr) {
          any = any || !(after_cr_ && *start == kLF && n == 1);
          after_cr_ = false;
        } else {
          any = last + 1 < end;
          after_cr_ = *last == kCR && !any;
        }
        next_pos_ += Remaining;
        Remaining = 0;
        break;
      }
      const std::uint8_t* p = start;
      if (after_cr_) {
        after_cr_ = false;
        if (*p == kLF) ++p;
      }
      const std::uint8_t* stop = FindLineEnd(p, end);
      if (stop == end) {
        any = any || stop > p;
        next_pos_ += Remaining;
        Remaining = 0;
        break;
      }
      after_cr_ = *stop == kCR;
      const int used = static_cast<int>(stop + 1 - start);
      next_pos_ += used;
      Remaining -= used;
      any = false;
      ++count;
      if (BlockNo > static_cast<int>(index.size()) && count < kMaxLineNumber)
        index.push_back(
            {static_cast<std::int32_t>(count + 1), static_cast<std::int64_t>(Tell()), after_cr_});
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
    // The last line needs no line end.
    Remaining = 0;
    next_pos_ = ValidBytes;
    if (any) ++count;
    Status = kLineEof;
    return count;
  }
}

void BlockFile::SeekTo(std::uint64_t offset) {
  after_cr_ = false;
  if (BufSize == 0) {
    Status = kLineDivideByZero;
    return;
  }
  const auto size = static_cast<std::uint64_t>(BufSize);
  const std::uint64_t block = offset / size + 1;
  const int within = static_cast<int>(offset % size);
  if (block > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    Status = kLinePastEnd;
    return;
  }
  if (static_cast<int>(block) != BlockNo || ValidBytes == 0) {
    BlockNo = static_cast<int>(block) - 1;
    ++file_seeks;
    const int rc = handle_.Seek64((block - 1) * size);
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

void BlockFile::SeekToLine(const LineIndexEntry& entry) {
  SeekTo(static_cast<std::uint64_t>(entry.offset));
  if (Status == 0) after_cr_ = entry.after_cr;
}

std::uint64_t BlockFile::Tell() const {
  if (BlockNo == 0) return 0;
  return static_cast<std::uint64_t>(BlockNo - 1) * static_cast<std::uint64_t>(BufSize) +
         static_cast<std::uint64_t>(next_pos_);
}

std::uint64_t BlockFile::MeasureFile() {
  const std::uint64_t here = Tell();
  std::uint64_t size = 0;
  const int rc = handle_.Size64(size);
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
  const std::uint64_t size = f.MeasureFile();
  if (f.Status != 0) return lf;

  // At most one entry per block: the index for the whole file must fit.
  const std::int64_t capacity =
      static_cast<std::int64_t>(size / static_cast<std::uint64_t>(lf->buffer_size_)) + 1;
  if (capacity > platform::LargestFreeBlock() / static_cast<std::int64_t>(sizeof(IndexEntry)))
    return nullptr;
  lf->index_capacity_ = capacity;
  lf->index_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(capacity, kIndexReserve)));
  lf->index_.push_back({1, 0, false});

  // One pass over the file: count the lines, and record where a line starts
  // at most once per block. The texts are not needed here.
  lf->line_text_.clear();
  Utf8Check utf8;
  std::int64_t count = 0;
  try {
    count = f.ScanLines(lf->index_, &utf8);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the index outgrew the host's memory
  }
  if (count > std::numeric_limits<std::int32_t>::max()) return nullptr;
  lf->line_count_ = static_cast<std::int32_t>(count);
  if (f.Status == kLineEof) {
    lf->utf8_ = utf8.Valid() && utf8.MultiByte();
    if (lf->utf8_) f.SetLineLimit(kMaxUtf8LineLength);
    f.Rewind();
  }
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
    auto after =
        std::upper_bound(index_.begin() + 1, index_.end(), n,
                         [](std::int32_t line, const IndexEntry& e) { return line < e.line; });
    const IndexEntry& entry = *(after - 1);
    file_.SeekToLine(entry);
    if (file_.Status == 0) {
      file_.ReadLine(line_text_);
      current_line_ = entry.line;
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
