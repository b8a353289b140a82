/*
 * Runs the file calls that take DOS paths against a temporary host directory serving as drive C,
 * and compares the outcome with what the host file system shows. DosFile carries an open file
 * through reading, writing, seeking and kernel copies, while free functions rename, link, delete
 * and inspect by path. Failures come back as DOS error codes. Tests that touch state of the whole
 * process, such as standard input or the environment, put it back themselves.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/host_files.h"
#include "common/small_mount.h"
#include "common/temp_drive.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

using tavo::testing::ReadFileBytes;

// The test framework builds a new fixture for each test, so each starts on a fresh drive and may
// reuse file names.
class DosFiles : public ::testing::Test {
 protected:
  tavo::testing::TempDrive drive;
};

TEST_F(DosFiles, WriteReadSeekTruncate) {
  drive.MakeDir("tavo");
  DosFile f;
  ASSERT_EQ(f.Create("C:\\TAVO\\NEW.PAS"), kDosOk);
  ASSERT_EQ(f.Write("hello world", 11), kDosOk);
  std::uint32_t size = 0, pos = 0;
  ASSERT_EQ(f.Size(size), kDosOk);
  EXPECT_EQ(size, 11u);
  ASSERT_EQ(f.Seek(5), kDosOk);
  ASSERT_EQ(f.Position(pos), kDosOk);
  EXPECT_EQ(pos, 5u);
  // Truncate cuts at the file position: having moved to 5, it keeps "hello" out of 11 bytes. The
  // position is then at the end, so the test seeks to 0 before reading.
  ASSERT_EQ(f.Truncate(), kDosOk);
  ASSERT_EQ(f.Flush(), kDosOk);
  ASSERT_EQ(f.Seek(0), kDosOk);
  char buf[32];
  std::size_t got = 0;
  ASSERT_EQ(f.Read(buf, sizeof buf, got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "hello");
  // The end of the file is no error: the call succeeds with a count of 0, and a reader has to look
  // at the count to stop.
  ASSERT_EQ(f.Read(buf, sizeof buf, got), kDosOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f.Close(), kDosOk);
  EXPECT_FALSE(f.IsOpen());
  // Created under the name as written, in the directory found without case.
  EXPECT_EQ(ReadFileBytes(drive.Host("tavo/NEW.PAS")), "hello");

  DosFile r;
  ASSERT_EQ(r.Open("c:\\tavo\\new.pas", DosFile::Mode::kRead), kDosOk);
  EXPECT_EQ(r.Write("x", 1), kDosAccessDenied);  // opened for reading only
}

TEST_F(DosFiles, ErrorsAsDosCodes) {
  drive.MakeDir("tavo");
  drive.WriteFile("tavo/old.tvo", "old");
  fs::create_symlink(drive.Host("tavo/old.tvo"), drive.Host("tavo/link.tvo"));
  DosFile f;
  // A missing last name gives "file not found", a missing directory on the way gives "path not
  // found".
  EXPECT_EQ(f.Open("C:\\TAVO\\NONE.TVO", DosFile::Mode::kRead), kDosFileNotFound);
  EXPECT_EQ(f.Open("C:\\NODIR\\NONE.TVO", DosFile::Mode::kRead), kDosPathNotFound);
  EXPECT_EQ(f.Open("C:\\TAVO", DosFile::Mode::kRead), kDosAccessDenied);
  EXPECT_EQ(f.Create("C:\\NODIR\\X"), kDosPathNotFound);
  // The name counts as taken although the host file is old.tvo, since existing names are looked up
  // without regard to case.
  EXPECT_EQ(f.CreateNew("C:\\TAVO\\OLD.TVO"), kDosAccessDenied);
  EXPECT_EQ(f.Create("C:\\TAVO\\LINK.TVO"), kDosAccessDenied);  // never written through a link
  // Create would have emptied the link's target if it had followed the link.
  EXPECT_EQ(ReadFileBytes(drive.Host("tavo/old.tvo")), "old");
  EXPECT_EQ(f.Open("D:\\X", DosFile::Mode::kRead), kDosPathNotFound);
  // A separator after a file's name: the name is taken for a directory.
  EXPECT_EQ(f.Open("C:\\TAVO\\OLD.TVO\\", DosFile::Mode::kRead), kDosPathNotFound);
  EXPECT_NE(f.Create("C:\\TAVO\\NEW.TVO\\"), kDosOk);
  EXPECT_FALSE(fs::exists(drive.Host("tavo/NEW.TVO")));
  char c;
  std::size_t got;
  // None of the calls above managed to open f, so it has no handle to read from or write to.
  EXPECT_EQ(f.Read(&c, 1, got), kDosBadHandle);
  EXPECT_EQ(f.Write(&c, 1), kDosBadHandle);
  EXPECT_EQ(DeleteFile("C:\\TAVO\\NONE.TVO"), kDosFileNotFound);
  EXPECT_EQ(DeleteFile("C:\\TAVO"), kDosAccessDenied);
}

TEST_F(DosFiles, RenameLinkDelete) {
  drive.WriteFile("a.tvo", "A");
  drive.WriteFile("b.tvo", "B");
  // An existing target is replaced only when the third argument asks for it; a refused rename
  // leaves both files as they were.
  EXPECT_EQ(RenameFile("C:\\A.TVO", "C:\\B.TVO"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes(drive.Host("b.tvo")), "B");
  EXPECT_EQ(RenameFile("C:\\A.TVO", "C:\\B.TVO", true), kDosOk);
  EXPECT_EQ(ReadFileBytes(drive.Host("b.tvo")), "A");
  EXPECT_FALSE(fs::exists(drive.Host("a.tvo")));
  EXPECT_EQ(RenameFile("C:\\B.TVO", "C:\\.)1("), kDosOk);
  EXPECT_TRUE(fs::exists(drive.Host(".)1(")));
  EXPECT_EQ(RenameFile("C:\\MISSING", "C:\\X"), kDosFileNotFound);
  // Adds a second name for the same file. Like a plain rename, it does not take over a name
  // already in use.
  EXPECT_EQ(LinkFile("C:\\.)1(", "C:\\SECOND"), kDosOk);
  EXPECT_EQ(LinkFile("C:\\.)1(", "C:\\SECOND"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes(drive.Host("SECOND")), "A");
  EXPECT_EQ(FlushDirectoryOf("C:\\SECOND"), kDosOk);
  EXPECT_EQ(DeleteFile("C:\\second"), kDosOk);
  EXPECT_FALSE(fs::exists(drive.Host("SECOND")));
}

TEST_F(DosFiles, TimestampRoundTrip) {
  DosFile f;
  ASSERT_EQ(f.Create("C:\\STAMP.TXT"), kDosOk);
  // The DOS date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
  // the low five: 14 * 512 + 11 * 32 + 27 = 7547.
  const std::uint16_t date = ((1994 - 1980) << 9) | (11 << 5) | 27;
  // Hours start at bit 11, minutes at bit 5, and seconds are stored halved: 13 * 2048 + 45 * 32 +
  // 15 = 28079. An odd number of seconds could not survive the round trip.
  const std::uint16_t time = (13 << 11) | (45 << 5) | (30 / 2);
  ASSERT_EQ(f.SetTimestamp(date, time), kDosOk);
  f.Close();
  // Looked up after the close, so a time stamp changed by closing would be noticed.
  auto entries = FindEntries("C:\\STAMP.TXT", 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, date);
  EXPECT_EQ(entries[0].time, time);
}

TEST_F(DosFiles, MovedFileKeepsItsDescriptor) {
  DosFile a;
  ASSERT_EQ(a.Create("C:\\M.TXT"), kDosOk);
  DosFile b(std::move(a));
  // The moved-from object must report itself closed; otherwise both destructors would close the
  // same descriptor.
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.Write("z", 1), kDosOk);
  a = std::move(b);
  EXPECT_TRUE(a.IsOpen());
}

// Standard input read whole, across many reads; a failed read says so.
TEST_F(DosFiles, ReadStandardInput) {
  std::string text(200000, 'x');
  // Puts the low byte of the index at each seventh place, zeros and line ends included, so a lost
  // or swapped block or a text conversion would show.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(i);
  drive.WriteFile("IN", text);
  // Descriptor 0 belongs to the whole process, so a duplicate is kept and put back after the loop.
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  struct Case {
    std::string host;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {drive.Host("IN"), true, text},
      {"/dev/null", true, ""},
      {drive.root(), false, ""},  // a directory does not read
  };
  for (const Case& c : cases) {
    // A directory can be opened for reading; it is the read that fails, which is the failure
    // wanted here.
    const int fd = ::open(c.host.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << c.host;
    ASSERT_EQ(dup2(fd, 0), 0);
    ::close(fd);
    // The old content must be gone afterwards, even when the read fails.
    std::string bytes = "old";
    EXPECT_EQ(ReadStandardInput(bytes), c.ok) << c.host;
    // Compared as a bool so that a failure prints a length instead of 200000 bytes.
    EXPECT_EQ(bytes == c.bytes, true) << c.host << ": " << bytes.size() << " bytes";
  }
  dup2(saved, 0);
  ::close(saved);
}

// What a path names, its size, and where its links lead.
TEST_F(DosFiles, EntryKindSizeAndRealPath) {
  drive.WriteFile("tavo/crt.tvo", "12345");
  fs::create_symlink(drive.Host("tavo/crt.tvo"), drive.Host("link"));
  fs::create_symlink(drive.Host("nowhere"), drive.Host("dangling"));
  struct Case {
    const char* path;
    EntryKind kind;
    // -1 is what FileSize returns when there is nothing to measure; -2 is this table's own mark
    // for a size that is not checked.
    std::int64_t size;
  };
  const Case cases[] = {
      {"C:\\TAVO\\CRT.TVO", EntryKind::kFile, 5},
      {"C:\\TAVO", EntryKind::kDirectory, -2},  // a directory's size is the host's figure
      {"C:\\LINK", EntryKind::kLink, 5},        // the size of what it points to
      {"C:\\DANGLING", EntryKind::kLink, -1},
      {"C:\\MISSING", EntryKind::kNone, -1},
      {"D:\\TAVO", EntryKind::kNone, -1},
  };
  for (const Case& c : cases) {
    // KindOf looks at the entry itself while FileSize follows links, so LINK is a link of size 5
    // and DANGLING a link with no size.
    EXPECT_EQ(KindOf(c.path), c.kind) << c.path;
    if (c.size != -2) {
      EXPECT_EQ(FileSize(c.path), c.size) << c.path;
    }
  }
  EXPECT_EQ(KindOf(LiteralPath("/dev/null")), EntryKind::kOther);
  EXPECT_EQ(FileSize(LiteralPath(drive.Host("tavo/crt.tvo"))), 5);

  // The expected path is resolved too, since the temporary directory may itself be reached through
  // a link.
  const std::string real = fs::canonical(drive.Host("tavo/crt.tvo")).string();
  EXPECT_EQ(RealHostPath(drive.Host("link")), real);
  EXPECT_EQ(RealHostPath("tavo/../link"), real);  // from the current directory
  EXPECT_EQ(RealHostPath(drive.Host("dangling")), "");
  EXPECT_EQ(RealHostPath(""), "");
  // Made absolute by name only: the link stays a link.
  EXPECT_EQ(AbsoluteHostPath("tavo/./../link"), (fs::current_path() / "link").string());
  EXPECT_EQ(AbsoluteHostPath(drive.Host("tavo/..")), drive.Host(""));

  // The same file by a link, by a second name, by another case; not another file.
  ASSERT_EQ(SymlinkFile(drive.Host("tavo/crt.tvo"), "C:\\SECOND"), kDosOk);
  EXPECT_EQ(KindOf("C:\\SECOND"), EntryKind::kLink);
  EXPECT_EQ(SymlinkFile(drive.Host("tavo/crt.tvo"), "C:\\SECOND"), kDosAccessDenied);
  ASSERT_EQ(LinkFile("C:\\TAVO\\CRT.TVO", "C:\\HARD"), kDosOk);
  // Has the same five bytes as crt.tvo, so SameFile would fail below if it compared contents
  // instead of identity.
  drive.WriteFile("tavo/dos.tvo", "12345");
  const std::string crt = drive.Host("tavo/crt.tvo");
  EXPECT_TRUE(SameFile(crt, drive.Host("SECOND")));
  EXPECT_TRUE(SameFile(crt, drive.Host("HARD")));
  EXPECT_TRUE(SameFile(crt, HostPath("C:\\TAVO\\CRT.TVO")));
  EXPECT_FALSE(SameFile(crt, drive.Host("tavo/dos.tvo")));
  EXPECT_FALSE(SameFile(crt, drive.Host("dangling")));
  EXPECT_FALSE(SameFile(crt, ""));

  ASSERT_EQ(MakeExecutable("C:\\TAVO\\CRT.TVO"), kDosOk);
  // The rights come to 0755: all for the owner, reading and running for everyone else.
  EXPECT_EQ(fs::status(crt).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(MakeExecutable("C:\\MISSING"), kDosFileNotFound);
}

TEST(Environment, SetAndGet) {
  ASSERT_TRUE(SetEnv("TAVO_TEST_SETTING", "C:\\TAVO"));
  EXPECT_EQ(GetEnv("TAVO_TEST_SETTING"), "C:\\TAVO");
  // The equals sign separates name from value in the environment, so a name cannot contain one.
  EXPECT_FALSE(SetEnv("BAD=NAME", "x"));
  unsetenv("TAVO_TEST_SETTING");
  EXPECT_EQ(GetEnv("TAVO_TEST_SETTING"), "");
}

// The kernel copy between two open files: from a given place of one to where
// the other stands, the source's own position untouched.
TEST_F(DosFiles, CopyInKernel) {
  drive.WriteFile("SRC", "0123456789");
  DosFile src, out;
  ASSERT_EQ(src.Open("C:\\SRC", DosFile::Mode::kRead), kDosOk);
  ASSERT_EQ(out.Create("C:\\OUT"), kDosOk);
  ASSERT_EQ(out.Write("ab", 2), kDosOk);

  // Takes "3456" from offset 3 and puts it at position 2 of the output, behind "ab".
  KernelCopy k = CopyInKernel(src, 3, out, 4);
  EXPECT_EQ(k.copied, 4u);
  EXPECT_EQ(k.error, kDosOk);
  EXPECT_FALSE(k.unavailable);
  // Starts at a value other than 0, so the 0 expected below must come from Position.
  std::uint32_t at = 99;
  ASSERT_EQ(src.Position(at), kDosOk);
  EXPECT_EQ(at, 0u);

  // The source ends first: what there was, and no error.
  k = CopyInKernel(src, 8, out, 10);
  EXPECT_EQ(k.copied, 2u);
  EXPECT_EQ(k.error, kDosOk);
  EXPECT_FALSE(k.unavailable);
  ASSERT_EQ(out.Close(), kDosOk);
  EXPECT_EQ(ReadFileBytes(drive.Host("OUT")), "ab345689");

  // Not a regular file: the kernel cannot, the caller copies.
  DosFile null;
  ASSERT_EQ(null.Open(LiteralPath("/dev/null"), DosFile::Mode::kReadWrite), kDosOk);
  k = CopyInKernel(src, 0, null, 10);
  // "Unavailable" is reported apart from the error code, so a caller can tell "copy it yourself"
  // from a failed copy.
  EXPECT_TRUE(k.unavailable);
  EXPECT_EQ(k.copied, 0u);
  EXPECT_EQ(k.error, kDosOk);
}

TEST_F(DosFiles, CopyInKernelOntoAFullDiskIsDiskFull) {
  tavo::testing::SmallFileSystem small(drive.Host("SMALL"), 64 * 1024);
  // Where the small file system cannot be mounted, the test is skipped with the reason instead of
  // failing.
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  drive.WriteFile("SMALL/SRC", std::string(16 * 1024, 'x'));
  DosFile src, out;
  ASSERT_EQ(src.Open("C:\\SMALL\\SRC", DosFile::Mode::kRead), kDosOk);
  ASSERT_EQ(out.Create("C:\\SMALL\\OUT"), kDosOk);
  // Filled only after the source is written and the output created, so that the copy is the first
  // step to run out of room.
  small.Fill("FILL");
  const KernelCopy k = CopyInKernel(src, 0, out, 16 * 1024);
  if (k.unavailable) GTEST_SKIP() << "no kernel copy on this file system";
  EXPECT_EQ(k.error, kDosDiskFull);
  // How much still fits depends on the file system, so only a short count is required.
  EXPECT_LT(k.copied, 16u * 1024);
}

}  // namespace
}  // namespace tavo::platform
