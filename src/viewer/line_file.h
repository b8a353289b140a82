// Random access by line number to a read-only text file of any length, holding
// only one buffer of the file in memory.
//
// A LineFile reads the whole file once when it is opened, counts its lines and
// records a small index (about one entry per buffer block). Afterwards any line
// can be fetched by number: the next line costs no seek at all, any other seeks
// once to the nearest index entry before it and reads forward.
//
// A line ends at a carriage return, at a line feed, or at the pair CR LF: the
// LF right after a CR belongs to that CR's line end, also when the pair is
// split across two blocks. So DOS files (CR LF) and Linux files (LF) read
// alike. A line keeps its first 255 bytes (1020 in a UTF-8 file, room for 255
// characters). A byte 26 (Ctrl-Z) that ends a block read is not part of the
// text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "viewer/utf8_text.h"

namespace tavo::viewer {

// Status codes of the line file besides the operating system's own.
inline constexpr int kLineEof = -1;                             // end of the file
inline constexpr int kLineNoBuffer = 12;                        // a buffer of size 0 was given
inline constexpr int kLinePastEnd = platform::kDosReadPastEnd;  // read past the end of the file
inline constexpr int kLineDivideByZero = 200;                   // positioning with no buffer
inline constexpr int kMaxLineLength = 255;
inline constexpr int kMaxUtf8LineLength = 4 * kMaxLineLength;
inline constexpr int kMinBufferSize = 256;

// An index entry: the number of a line, the offset where its data begins, and
// whether the line before it ended at a CR (so that an LF at that offset is
// the rest of that line end, not an empty line).
struct LineIndexEntry {
  std::int32_t line;
  std::int64_t offset;
  bool after_cr = false;
};

// The lower layer: takes in a file through a caller-supplied buffer in whole
// blocks and splits it into lines. Keeps its result in `Status` instead of
// raising errors. Block k (1-based) is the file range from (k - 1) * BufSize,
// BufSize bytes long.
class BlockFile {
 public:
  // Clears the record and opens `name` (first 80 characters) for reading.
  void BlockOpen(std::uint8_t* buffer, int buf_size, const std::string& name);
  void BlockClose();
  // The next line, without its line end, cut at the line limit (255 bytes
  // unless set otherwise).
  std::string NextLine();
  // NextLine into `line`, reusing its storage.
  void ReadLine(std::string& line);
  // The scan at opening: counts the lines from here to the end of the file as
  // NextLine would give them and returns their number. After a line, while the
  // block in the buffer is numbered above the entries recorded so far, an
  // entry (number of the next line, offset where it starts) is appended to
  // `index`; no entry is recorded for a line number beyond the signed 32-bit
  // range. Every byte read is fed to `utf8` unless that is null. Ends as
  // NextLine does at the end of the file (Status -1) or with the error that
  // stopped it.
  std::int64_t ScanLines(std::vector<LineIndexEntry>& index, Utf8Check* utf8);
  void SeekTo(std::uint64_t offset);
  // SeekTo an index entry's offset, where a line starts.
  void SeekToLine(const LineIndexEntry& entry);
  // Absolute offset of the next unread byte.
  std::uint64_t Tell() const;
  void Rewind() { SeekTo(0); }
  // The size of the file; leaves the position where it was.
  std::uint64_t MeasureFile();
  // The most bytes a line keeps; the rest up to its line end is dropped.
  void SetLineLimit(int bytes) { line_limit_ = bytes; }

  int Status = 0;
  int BufSize = 0;     // 0: not open
  int Remaining = 0;   // valid bytes not yet consumed, from NextPos
  int BlockNo = 0;     // 1-based number of the block in the buffer; 0: none read
  int ValidBytes = 0;  // valid bytes in the buffer; 0: empty or invalidated

  // Counters for measurements: block reads and repositionings of the file.
  std::uint64_t block_reads = 0;
  std::uint64_t file_seeks = 0;

 private:
  int Fill();
  void Clear();
  bool TakeLine(std::string* line);

  platform::DosFile handle_;
  std::uint8_t* buf_ptr_ = nullptr;
  int next_pos_ = 0;  // index into the buffer
  // The block in the buffer lost a final byte 26: its data ends before the
  // block does, yet the next block still follows.
  bool dropped_mark_ = false;
  // The last line ended at a CR: an LF as the next byte is part of that end.
  bool after_cr_ = false;
  int line_limit_ = kMaxLineLength;
};

class LineFile {
 public:
  using IndexEntry = LineIndexEntry;

  // Opens and scans the file. Gives nothing only when the file does not fit:
  // memory is short (a buffer below 256 bytes after the memory limit, or an
  // index that does not fit in the largest free block), or the file has more
  // lines than a signed 32-bit line number counts. When the file cannot be
  // opened or read, the object comes back with the error in Status() and
  // LineCount() holding the lines counted so far.
  static std::unique_ptr<LineFile> Open(const std::string& name, int buffer_size);
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Makes line n (1-based) the current line: afterwards LineText() holds its
  // text and Status() is 0, or Status() holds an error. A status left non-zero
  // by an earlier failure makes a sequential fetch do nothing; the caller
  // resets it after dealing with the error.
  void FetchLine(std::int32_t n);
  // A text for the current status, at most 80 characters.
  std::string ErrorText() const;
  static std::string ErrorText(int status);
  void Close();

  int Status() const { return file_.Status; }
  void ResetStatus() { file_.Status = 0; }
  std::int32_t LineCount() const { return line_count_; }
  std::int32_t CurrentLine() const { return current_line_; }
  const std::string& LineText() const { return line_text_; }
  const std::string& FileName() const { return file_name_; }
  // The index entries the file's size calls for at most (one per block, and
  // the first); the index itself grows as the scan records entries.
  std::int64_t IndexCapacity() const { return index_capacity_; }
  // The whole file is well-formed UTF-8 with at least one character of more
  // than one byte; its lines then keep up to 1020 bytes.
  bool Utf8() const { return utf8_; }
  int IndexEntries() const { return static_cast<int>(index_.size()); }
  const std::vector<IndexEntry>& Index() const { return index_; }
  const BlockFile& Blocks() const { return file_; }

 private:
  LineFile() = default;

  BlockFile file_;
  std::string file_name_;
  std::vector<std::uint8_t> buffer_;
  int buffer_size_ = 0;
  std::int32_t current_line_ = 0;
  std::string line_text_;
  std::int32_t line_count_ = 0;
  std::vector<IndexEntry> index_;  // the entries recorded by the scan
  std::int64_t index_capacity_ = 0;
  bool utf8_ = false;
};

}  // namespace tavo::viewer
