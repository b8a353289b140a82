/*
 * Writes byte strings to files in a temporary folder, opens them through LineFile::Open and checks
 * line counts, texts, index entries and status codes. Most tests ask for 256-byte blocks, so that
 * block borders fall inside lines, between CR and LF, or inside a UTF-8 sequence. BlockFile, the
 * reader beneath, is also driven by hand as a reference for the index that opening a LineFile
 * builds. The limit on the largest free block is shared by the whole process, so a test that
 * lowers it has to lift it again.
 */
#include "viewer/line_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/host_files.h"
#include "platform/memory.h"

namespace tavo::viewer {
namespace {

namespace fs = std::filesystem;

class LineFileTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early; a limit still in force would make Open fail
  // in later tests.
  void TearDown() override { platform::SetLargestFreeBlock(-1); }
  // Calls that give no name all write text.txt, so a test that needs two files in place at once
  // must name them.
  std::string Make(const std::string& bytes, const std::string& name = "text.txt") {
    const fs::path p = dir_ / name;
    tavo::testing::WriteFileBytes(p, bytes);
    return p.string();
  }
  // Every line, fetched in order from 1.
  static std::vector<std::string> ReadAll(LineFile& lf) {
    std::vector<std::string> out;
    for (std::int32_t n = 1; n <= lf.LineCount(); ++n) {
      lf.FetchLine(n);
      // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
      EXPECT_EQ(lf.Status(), 0) << "line " << n;
      out.push_back(lf.LineText());
    }
    return out;
  }
  // Must stay ahead of dir_, whose initialiser reads it: members are initialised in the order of
  // declaration.
  tavo::testing::TempFolder folder_{"linefile_"};
  fs::path dir_ = folder_.path();
};

// n must not be negative: the cast would turn it into a huge length.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// One file content, the block size to open it with, and the texts expected after line ends are
// removed and long lines are cut to 255 bytes.
struct SplitCase {
  const char* name;
  std::string bytes;
  int buffer;
  std::vector<std::string> lines;
};

TEST_F(LineFileTest, SplitsIntoLines) {
  std::string lf_only;
  std::vector<std::string> lf_lines;
  for (int i = 0; i < 100; ++i) {
    lf_lines.push_back("line " + std::to_string(100 + i));
    lf_only += lf_lines.back() + "\n";
  }
  // The repeat counts place a chosen byte on a block border. With 255 x's the CR is byte 256 and
  // the LF opens block 2. With 250 y's, CR LF, "ab" and CR fill 255 bytes, so Ctrl-Z is byte 256;
  // it is dropped, and the CR before it and the LF after it still make one line end. With 510 w's,
  // CR and Ctrl-Z end block 2, and "tail" follows without an empty line between.
  const std::vector<SplitCase> cases = {
      {"one CR LF line", "abc\r\n", 8192, {"abc"}},
      {"an empty line after it", "abc\r\n\r\n", 8192, {"abc", ""}},
      {"last line without CR", "abc\r\ndef", 8192, {"abc", "def"}},
      {"final Ctrl-Z", "abc\r\ndef\x1a", 8192, {"abc", "def"}},
      {"Ctrl-Z alone after CR LF", "abc\r\n\x1a", 8192, {"abc"}},
      {"CR LF split across blocks",
       Repeat('x', 255) + "\r\nsecond\r\n",
       256,
       {Repeat('x', 255), "second"}},
      {"Ctrl-Z as the last byte of a full block",
       Repeat('y', 250) + "\r\nab\r" + "\x1a" + "\nnext\r\n",
       256,
       {Repeat('y', 250), "ab", "next"}},
      {"Ctrl-Z ending a block inside the file",
       Repeat('w', 510) + "\r\x1a" + "tail\r\nmore\r\n",
       256,
       {Repeat('w', 255), "tail", "more"}},
      {"300-character line", Repeat('a', 300) + "\r\nnext\r\n", 8192, {Repeat('a', 255), "next"}},
      {"300-character line over blocks",
       Repeat('b', 300) + "\r\nnext\r\n",
       256,
       {Repeat('b', 255), "next"}},
      {"LF-only line ends", lf_only, 8192, lf_lines},
      {"LF-only line ends over blocks", lf_only, 256, lf_lines},
      {"bare CRs", "a\rb\rc", 8192, {"a", "b", "c"}},
      {"CR LF, LF and CR mixed", "dos\r\nunix\nmac\rlast", 8192, {"dos", "unix", "mac", "last"}},
      {"empty lines of each kind",
       "a\n\nb\r\n\r\nc\r\rd\n",
       8192,
       {"a", "", "b", "", "c", "", "d"}},
      {"LF CR is two line ends", "a\n\rb", 8192, {"a", "", "b"}},
      {"CR LF then LF", "a\r\n\nb", 8192, {"a", "", "b"}},
      {"a lone LF", "\n", 8192, {""}},
      {"a leading LF", "\nabc", 8192, {"", "abc"}},
      {"Ctrl-Z after LF", "abc\n\x1a", 8192, {"abc"}},
      {"300 characters before an LF",
       Repeat('a', 300) + "\nnext\n",
       256,
       {Repeat('a', 255), "next"}},
      {"CR LF split across blocks, then LF",
       Repeat('x', 255) + "\r\n\nz",
       256,
       {Repeat('x', 255), "", "z"}},
      // The index entry of line 2 sits just after the CR that ends block 2;
      // the LF that opens block 3 is the rest of that line end.
      {"indexed line after a CR ending a block",
       Repeat('a', 511) + "\r\nnext\r\n",
       256,
       {Repeat('a', 255), "next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lf = LineFile::Open(Make(c.bytes), c.buffer);
    ASSERT_TRUE(lf);
    EXPECT_EQ(lf->Status(), 0);
    // Opening has already counted the lines, yet no line is current until the first fetch.
    EXPECT_EQ(lf->CurrentLine(), 0);
    ASSERT_EQ(lf->LineCount(), static_cast<std::int32_t>(c.lines.size()));
    EXPECT_EQ(ReadAll(*lf), c.lines);
    // Backwards, every fetch is a jump through the index.
    for (auto n = static_cast<std::int32_t>(c.lines.size()); n >= 1; --n) {
      lf->FetchLine(n);
      EXPECT_EQ(lf->Status(), 0);
      EXPECT_EQ(lf->LineText(), c.lines[static_cast<std::size_t>(n - 1)]) << "line " << n;
    }
  }
}

TEST_F(LineFileTest, EmptyFileHasNoLinesAndEndOfFileStatus) {
  for (const std::string& bytes : {std::string(), std::string("\x1a")}) {
    auto lf = LineFile::Open(Make(bytes), 8192);
    ASSERT_TRUE(lf);
    EXPECT_EQ(lf->LineCount(), 0);
    if (bytes.empty()) {
      EXPECT_EQ(lf->Status(), kLineEof);
      EXPECT_EQ(lf->ErrorText(), "End Of File.");
    }
    // Clears what opening left behind, so the status checked below is the one FetchLine sets.
    lf->ResetStatus();
    lf->FetchLine(1);
    EXPECT_EQ(lf->Status(), kLinePastEnd);
  }
}

// A file of varied lines over many small blocks, and what its lines are.
std::pair<std::string, std::vector<std::string>> VariedFile(int lines, unsigned seed) {
  // The standard fixes the output of mt19937 for a seed, and plain remainders keep it so; the
  // library distributions may differ between implementations.
  std::mt19937 rng(seed);
  std::string bytes;
  std::vector<std::string> expect;
  for (int i = 0; i < lines; ++i) {
    // Lengths run from 0 to 119, and every 17th line, from the first on, gets 280 more, which
    // takes it past the 255-byte cut.
    const int len = static_cast<int>(rng() % 120) + (i % 17 == 0 ? 280 : 0);
    // The prefix keeps each line from being empty, so a bare CR is followed by "L" and cannot join
    // the LF of an empty line into one line end.
    std::string text = "L" + std::to_string(i + 1) + ":";
    while (static_cast<int>(text.size()) < len) text += static_cast<char>('a' + rng() % 26);
    // Index 0 ends in CR, 1 in CR LF, 3 in LF; 15 divides by both 5 and 3 and takes CR.
    bytes += text + (i % 5 == 0 ? "\r" : i % 3 == 0 ? "\n" : "\r\n");
    expect.push_back(text.substr(0, 255));
  }
  return {bytes, expect};
}

TEST_F(LineFileTest, RandomFetchOrderGivesTheSequentialTexts) {
  const auto [bytes, expect] = VariedFile(400, 7);
  auto lf = LineFile::Open(Make(bytes), 256);
  ASSERT_TRUE(lf);
  ASSERT_EQ(lf->LineCount(), 400);
  // With too few entries the jumps below would hardly exercise the index.
  EXPECT_GT(lf->IndexEntries(), 10);
  const auto text = [&](std::int32_t n) {
    lf->FetchLine(n);
    EXPECT_EQ(lf->Status(), 0);
    EXPECT_EQ(lf->CurrentLine(), n);
    return lf->LineText();
  };
  // One line back, a short skip forward, then leaps between the two ends of the file.
  for (const std::int32_t n : {200, 199, 205, 1, 400, 2, 399})
    EXPECT_EQ(text(n), expect[static_cast<std::size_t>(n - 1)]) << n;
  std::vector<std::int32_t> order(400);
  for (int i = 0; i < 400; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  // The order may differ between standard libraries, which does no harm: the texts must match in
  // any order.
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (const std::int32_t n : order)
    EXPECT_EQ(text(n), expect[static_cast<std::size_t>(n - 1)]) << n;
}

// The scan at opening counts as a loop of NextLine calls would, and records
// the same index entries.
TEST_F(LineFileTest, ScanAgreesWithLineByLineReading) {
  // The short last file is five empty lines: LF, CR LF, CR, CR LF, LF.
  std::vector<std::string> files = {VariedFile(500, 5).first, std::string(3000, '\n'),
                                    std::string(3000, '\r'), "\n\r\n\r\r\n\n"};
  std::string marks;
  // Each line is one byte longer than the one before, so Ctrl-Z shifts against the 256-byte
  // borders: offsets 251, 505 and 760 are places 251, 249 and 248 in their blocks.
  for (int i = 0; i < 40; ++i)
    marks += std::string(static_cast<std::size_t>(250 + i), 'm') + "\r\x1a\n";
  files.push_back(marks);
  // 600 LFs are enough to hold a whole block of 256 or 300 bytes wherever the run begins.
  std::string lf_tail = VariedFile(50, 9).first + std::string(600, '\n');
  files.push_back(lf_tail);
  // Every mix of line ends, with pairs split across blocks.
  std::mt19937 rng(4);
  std::string mixed;
  for (int i = 0; i < 4000; ++i) {
    const char* ends[] = {"\r", "\n", "\r\n", "x", "yy", "\x1a"};
    mixed += ends[rng() % 6];
  }
  files.push_back(mixed);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string path = Make(files[k], "scan" + std::to_string(k));
    for (const int buffer : {256, 300, 8192}) {
      // BlockFile works in the caller's memory; declared before f, the buffer outlives it.
      std::vector<std::uint8_t> buf(static_cast<std::size_t>(buffer));
      BlockFile f;
      f.BlockOpen(buf.data(), buffer, path);
      ASSERT_EQ(f.Status, 0);
      f.Rewind();
      std::vector<LineIndexEntry> index = {{1, 0}};
      std::int32_t count = 0;
      // Reading once ahead of the loop keeps the failing read at the end out of the count.
      f.NextLine();
      while (f.Status == 0) {
        ++count;
        if (f.BlockNo > static_cast<int>(index.size()))
          index.push_back({count + 1, static_cast<std::int64_t>(f.Tell())});
        f.NextLine();
      }
      auto lf = LineFile::Open(path, buffer);
      ASSERT_TRUE(lf);
      EXPECT_EQ(lf->LineCount(), count) << k << " " << buffer;
      // ASSERT, since the loop below indexes both lists by this size.
      ASSERT_EQ(lf->Index().size(), index.size()) << k << " " << buffer;
      for (std::size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(lf->Index()[i].line, index[i].line);
        EXPECT_EQ(lf->Index()[i].offset, index[i].offset);
      }
    }
  }
}

TEST_F(LineFileTest, SequentialFetchNeverSeeksAndAJumpReadsOneBlock) {
  const auto [bytes, expect] = VariedFile(400, 11);
  auto lf = LineFile::Open(Make(bytes), 256);
  ASSERT_TRUE(lf);
  const auto seeks = lf->Blocks().file_seeks;
  for (std::int32_t n = 1; n <= 50; ++n) lf->FetchLine(n);
  EXPECT_EQ(lf->Blocks().file_seeks, seeks);

  const auto reads = lf->Blocks().block_reads;
  lf->FetchLine(lf->LineCount());
  EXPECT_EQ(lf->LineText(), expect.back());
  // The fixed seed puts the last line at the same place in its block on each run, and the bound of
  // one read is tested for that layout.
  EXPECT_LE(lf->Blocks().block_reads - reads, 1u);
}

TEST_F(LineFileTest, FetchPastTheEndKeepsTheCurrentLine) {
  auto lf = LineFile::Open(Make("one\r\ntwo\r\n"), 8192);
  ASSERT_TRUE(lf);
  lf->FetchLine(2);
  lf->FetchLine(3);
  EXPECT_EQ(lf->Status(), kLinePastEnd);
  EXPECT_EQ(lf->ErrorText(), "Attempted to read past End Of File.");
  EXPECT_EQ(lf->CurrentLine(), 2);
  EXPECT_EQ(lf->LineText(), "two");
  // A failed status blocks the sequential path until the caller resets it.
  lf->FetchLine(1);
  EXPECT_EQ(lf->LineText(), "one");
}

// Open fails in two ways: no object when the buffer or index cannot be had, or an object with an
// error status when the file cannot be opened. Callers must test the pointer first, then Status.
TEST_F(LineFileTest, OpenFailures) {
  // Too small a buffer, given or left by the memory limit: no object.
  EXPECT_FALSE(LineFile::Open(Make("abc\r\n"), 100));
  platform::SetLargestFreeBlock(200);
  EXPECT_FALSE(LineFile::Open(Make("abc\r\n"), 8192));
  platform::SetLargestFreeBlock(-1);

  // The index a file's size calls for must fit in the largest free block;
  // beyond that there is no limit on the number of blocks.
  const std::string big = Make(VariedFile(3000, 2).first, "big.txt");  // about 600 blocks of 256
  auto many = LineFile::Open(big, 256);
  ASSERT_TRUE(many);
  EXPECT_GT(many->IndexCapacity(), 500);
  EXPECT_GT(many->IndexEntries(), 500);
  many.reset();
  // Room for 100 entries: too little for the big file with its more than 500, enough for the 99
  // blocks of fits.txt. That second file also shows that the 256-byte buffer fits under this
  // limit, so the refusal is due to the index.
  platform::SetLargestFreeBlock(100 * static_cast<std::int64_t>(sizeof(LineIndexEntry)));
  EXPECT_FALSE(LineFile::Open(big, 256));
  EXPECT_TRUE(LineFile::Open(Make(Repeat('z', 256 * 99), "fits.txt"), 256));
  platform::SetLargestFreeBlock(-1);

  // A file that cannot be opened: the object, with the error.
  auto missing = LineFile::Open((dir_ / "nothere.txt").string(), 8192);
  ASSERT_TRUE(missing);
  // The DOS error numbers: 2 for a missing file, 3 for a missing folder on the way to it.
  EXPECT_EQ(missing->Status(), 2);
  EXPECT_EQ(missing->ErrorText(), "File not found.");
  EXPECT_EQ(missing->LineCount(), 0);
  auto no_dir = LineFile::Open((dir_ / "nodir" / "x.txt").string(), 8192);
  ASSERT_TRUE(no_dir);
  EXPECT_EQ(no_dir->Status(), 3);
}

// A file is taken as UTF-8 only when all of it is, with at least one
// character of more than one byte; its lines then keep room for 255
// characters.
TEST_F(LineFileTest, Utf8FilesAreRecognisedWhole) {
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  // Two cases depend on the 256-byte blocks. The lone \xFF is byte 1204, in the fifth and last
  // block, and undoes the valid character seen in the third. After 255 a's, \xC3 ends block 1 and
  // \xA9 opens block 2, which must still count as one character.
  const struct {
    const char* name;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"accented", "caf\xC3\xA9\nna\xC3\xAFve\n", true},
      {"four-byte character", "\xF0\x9F\x98\x80\n", true},
      {"plain ASCII", "plain text\r\n", false},
      {"code page 437", "caf\x82\r\n", false},
      {"Latin-1", "caf\xE9\n", false},
      {"cut short at the end", "caf\xC3", false},
      {"overlong form", "\xC0\xAF\n", false},
      {"surrogate", "\xED\xA0\x80\n", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80\n", false},
      {"valid until the last block", Repeat('a', 600) + "\xC3\xA9\n" + Repeat('b', 600) + "\xFF",
       false},
      {"sequence split across blocks", Repeat('a', 255) + "\xC3\xA9\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lf = LineFile::Open(Make(c.bytes), 256);
    ASSERT_TRUE(lf);
    EXPECT_EQ(lf->Utf8(), c.utf8);
  }
  auto lf = LineFile::Open(Make(accents + "\nnext\n"), 256);
  ASSERT_TRUE(lf);
  ASSERT_TRUE(lf->Utf8());
  // All 300 two-byte characters come back, 600 bytes, so the 255-byte cut of other files does not
  // apply here.
  EXPECT_EQ(ReadAll(*lf), (std::vector<std::string>{accents, "next"}));
}

TEST_F(LineFileTest, FileNameIsTheFullUpperCasePath) {
  auto lf = LineFile::Open(Make("x\r\n", "notes.txt"), 8192);
  ASSERT_TRUE(lf);
  // Only the drive and the name are checked, as the folder between them is a temporary one.
  EXPECT_EQ(lf->FileName().substr(0, 3), "C:\\");
  EXPECT_NE(lf->FileName().find("NOTES.TXT"), std::string::npos);
}

TEST(LineFileErrorText, Table) {
  // A code without a text of its own is shown as a number, taken as 16 bits unsigned: -2 gives
  // 65536 - 2 = 65534.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Success"},
      {5, "File access denied."},
      {6, "Invalid file handle."},
      {104, "File not open for input."},
      {200, "Divide by zero.  Buffersize = 0?"},
      {12, "IOerror 12"},
      {-2, "IOerror 65534"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(LineFile::ErrorText(code), text) << code;
}

TEST(BlockFile, SeekWithoutABufferAndTell) {
  BlockFile f;
  // No buffer has been given yet, and the seek has to report that as a status instead of dividing
  // by a block size of zero.
  f.SeekTo(10);
  EXPECT_EQ(f.Status, kLineDivideByZero);
  std::uint8_t buf[16];
  // The size of zero is what gets reported, although the test has made no file of this name
  // either.
  f.BlockOpen(buf, 0, "whatever");
  EXPECT_EQ(f.Status, kLineNoBuffer);
  EXPECT_EQ(f.Tell(), 0u);
}

}  // namespace
}  // namespace tavo::viewer
