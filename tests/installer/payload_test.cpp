// The program image measured from its header, and the copy of what lies behind it.
#include "installer/payload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/release_fixture.h"
#include "common/small_mount.h"
#include "common/temp_drive.h"
#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::installer {
namespace {

namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Writes the low byte first, in place. The string must already reach past at + 1, since indexing
// does not make it grow.
void Put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Takes a 64-bit value but stores only its low 32 bits.
void Put32(std::string& s, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An MZ header stating `pages` pages and `last_page` bytes in the last one.
std::string MzFile(unsigned last_page, unsigned pages, std::size_t length) {
  // The length must be at least 6 to hold the fields set below. It is independent of the size the
  // header states, which is how a payload is simulated.
  std::string s(length, '\x55');
  s[0] = 'M';
  s[1] = 'Z';
  Put16(s, 2, last_page);
  Put16(s, 4, pages);
  return s;
}

// A 64-bit little-endian ELF file: one segment at [seg_off, seg_off+seg_size),
// one PROGBITS section at [sec_off, sec_off+sec_size), a NOBITS section that
// claims much more, and the section header table (3 entries) at `shoff`.
std::string ElfFile(std::uint64_t seg_off, std::uint64_t seg_size, std::uint64_t sec_off,
                    std::uint64_t sec_size, std::uint64_t shoff, std::size_t length) {
  // The length must cover the whole section header table, up to shoff + 192, because the fields
  // are written by index.
  std::string s(length, '\0');
  s[0] = 0x7F;
  s[1] = 'E';
  s[2] = 'L';
  s[3] = 'F';
  s[4] = 2;  // 64 bits
  s[5] = 1;  // little-endian
  s[6] = 1;
  Put64(s, 32, 64);     // e_phoff
  Put64(s, 40, shoff);  // e_shoff
  Put16(s, 52, 64);     // e_ehsize
  Put16(s, 54, 56);     // e_phentsize
  Put16(s, 56, 1);      // e_phnum
  Put16(s, 58, 64);     // e_shentsize
  Put16(s, 60, 3);      // e_shnum
  // The single program header starts at 64, right behind the ELF header, as e_phoff says. Its file
  // offset lies 8 bytes in and its size in the file 32 bytes in.
  Put32(s, 64, 1);      // PT_LOAD
  Put64(s, 64 + 8, seg_off);
  Put64(s, 64 + 32, seg_size);
  // Entry 0 of the table stays all zero, as ELF reserves it. The two real sections are therefore
  // entries 1 and 2, 64 bytes apart.
  const std::size_t sec1 = shoff + 64, sec2 = shoff + 128;
  Put32(s, sec1 + 4, 1);  // SHT_PROGBITS
  Put64(s, sec1 + 24, sec_off);
  Put64(s, sec1 + 32, sec_size);
  Put32(s, sec2 + 4, 8);  // SHT_NOBITS: no room in the file
  // If this size were counted, the image would seem to end near 2 GB, so each ELF case also checks
  // that the section is ignored.
  Put64(s, sec2 + 24, 0x100);
  Put64(s, sec2 + 32, 0x7FFFFFFF);
  return s;
}

// Each test works inside a folder of its own as the current directory, because the copy targets
// are given as relative names.
class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  // The block size and the current directory belong to the whole process, so both are put back for
  // the next test. The folder is left here, before the member that holds it is destroyed.
  void TearDown() override {
    platform::SetLargestFreeBlock(-1);
    fs::current_path(old_dir_);
  }
  // Must be declared before dir_, which is initialised from it.
  tavo::testing::TempFolder folder_{"payload-"};
  fs::path dir_ = folder_.path(), old_dir_;
};

TEST_F(PayloadTest, MeasuresMzImages) {
  struct Case {
    unsigned last_page, pages;
    std::size_t length;
    std::int64_t image;
  };
  // The image size is (pages - 1) * 512 + last_page, and a last_page of 0 means a full page. So 16
  // and 277 give 276 * 512 + 16 = 141328, and 0 and 3 give 3 * 512 = 1536.
  const Case cases[] = {
      {16, 277, 382294, 141328},  // this release: image and payload
      {0, 3, 1536, 1536},         // last page full, no payload
      {0, 3, 1600, 1536},
      {100, 1, 100, 100},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_ / "prog.exe", MzFile(c.last_page, c.pages, c.length));
    std::int64_t file_size = -1, image_size = -1;
    // The result tells whether file size and image size differ, that is, whether anything lies
    // behind the image.
    const bool differ = MeasureImage((dir_ / "prog.exe").string(), file_size, image_size);
    EXPECT_EQ(file_size, static_cast<std::int64_t>(c.length)) << c.pages;
    EXPECT_EQ(image_size, c.image) << c.pages;
    EXPECT_EQ(differ, c.image != static_cast<std::int64_t>(c.length)) << c.pages;
  }
}

TEST_F(PayloadTest, FilesWithoutAKnownImage) {
  std::int64_t file_size = -1, image_size = -1;
  // A missing file sets both sizes to 0, overwriting the -1 they start with. Equal sizes then give
  // false.
  EXPECT_FALSE(MeasureImage((dir_ / "missing").string(), file_size, image_size));
  EXPECT_EQ(file_size, 0);
  EXPECT_EQ(image_size, 0);

  WriteFileBytes(dir_ / "notes.txt", "just some text, no header at all");
  // Text without a header counts as 32 bytes behind an image of 0, so the result is true. True
  // alone does not prove that there is a program image; the image size has to be looked at too.
  EXPECT_TRUE(MeasureImage((dir_ / "notes.txt").string(), file_size, image_size));
  EXPECT_EQ(file_size, 32);
  EXPECT_EQ(image_size, 0);
}

TEST_F(PayloadTest, ElfImageEndsAtTheLastThingItDescribes) {
  struct Case {
    const char* what;
    std::uint64_t seg_off, seg_size, sec_off, sec_size, shoff;
    std::int64_t image;
  };
  // The furthest end wins. In the first row the table ends at 0x4C0, past the section at 0x300 and
  // the segment at 0x200. In the second the segment's 0x900 beats the table's 0x4C0. In the third
  // the section ends at 0x600 + 0x400 = 0xA00, past the table's end at 0x3C0.
  const Case cases[] = {
      {"section header table last", 0, 0x200, 0x200, 0x100, 0x400, 0x400 + 3 * 64},
      {"segment last", 0, 0x900, 0x200, 0x100, 0x400, 0x900},
      {"section contents last", 0, 0x200, 0x600, 0x400, 0x300, 0xA00},
  };
  for (const Case& c : cases) {
    const std::size_t image = static_cast<std::size_t>(c.image);
    WriteFileBytes(dir_ / "prog",
                   ElfFile(c.seg_off, c.seg_size, c.sec_off, c.sec_size, c.shoff, image) +
                       std::string(77, 'P'));
    std::int64_t file_size = 0, image_size = 0;
    EXPECT_TRUE(MeasureImage((dir_ / "prog").string(), file_size, image_size)) << c.what;
    EXPECT_EQ(file_size, c.image + 77) << c.what;
    EXPECT_EQ(image_size, c.image) << c.what;
  }
}

TEST_F(PayloadTest, BuiltInstallerIsAllImageUntilAReleaseIsAppended) {
  const std::string installer = std::string(TAVO_BIN_DIR) + "/tavo-update";
  std::int64_t file_size = 0, image_size = 0;
  // A real linked program, unlike the hand-made headers above: its last described byte must be its
  // last byte, or the linker's own output would be taken for a payload.
  EXPECT_FALSE(MeasureImage(installer, file_size, image_size));
  ASSERT_GT(file_size, 0);
  EXPECT_EQ(image_size, file_size);

  const std::string release = "\x1b-tv1-release bytes behind the image";
  WriteFileBytes(dir_ / "bundled", ReadFileBytes(installer) + release);
  std::int64_t bundled_size = 0, bundled_image = 0;
  EXPECT_TRUE(MeasureImage((dir_ / "bundled").string(), bundled_size, bundled_image));
  // Appending bytes does not move the end of the image, which stays at the full size of the plain
  // installer.
  EXPECT_EQ(bundled_image, file_size);
  EXPECT_EQ(bundled_size, file_size + static_cast<std::int64_t>(release.size()));

  ASSERT_TRUE(CopyPayload((dir_ / "bundled").string(), kPayloadArchiveName, bundled_image));
  EXPECT_EQ(ReadFileBytes(dir_ / kPayloadArchiveName), release);
}

TEST_F(PayloadTest, CopiesTheTailInBufferPieces) {
  // This release's figures: four pieces of 65521, 65521, 65521 and 44403 bytes.
  std::string file = MzFile(16, 277, 382294);
  // The pattern repeats every 256 bytes, and 65521 is no multiple of 256. A piece written twice or
  // in the wrong order would therefore not match.
  for (std::size_t i = 141328; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
  WriteFileBytes(dir_ / "prog.exe", file);
  ASSERT_TRUE(CopyPayload((dir_ / "prog.exe").string(), kPayloadArchiveName, 141328));
  EXPECT_EQ(ReadFileBytes(dir_ / kPayloadArchiveName), file.substr(141328));

  // Small buffers: a tail that is an exact multiple of the buffer, one that
  // is not, and an empty one.
  const std::string tail = "0123456789abcdefghijklmnopqrstu";  // 31 bytes
  WriteFileBytes(dir_ / "small", "IMAGE" + tail);
  // For the 31-byte tail these give one full piece, 31 single bytes, four pieces of 7 with 3 left
  // over, and one piece that does not fill the buffer.
  for (std::int64_t buffer : {31, 1, 7, 64}) {
    platform::SetLargestFreeBlock(buffer);
    ASSERT_TRUE(CopyPayload((dir_ / "small").string(), "OUT.DDD", 5)) << buffer;
    EXPECT_EQ(ReadFileBytes(dir_ / "OUT.DDD"), tail) << buffer;
  }
  // Offset 36 is the 5 image bytes plus the 31 of the tail, the very end of the file. An empty
  // payload is a success and leaves an empty file.
  ASSERT_TRUE(CopyPayload((dir_ / "small").string(), "OUT.DDD", 36));
  EXPECT_EQ(ReadFileBytes(dir_ / "OUT.DDD"), "");

  // With no memory for a buffer the copy reports failure, although the source is readable and has
  // a tail.
  platform::SetLargestFreeBlock(0);
  EXPECT_FALSE(CopyPayload((dir_ / "small").string(), "OUT.DDD", 5));
}

TEST_F(PayloadTest, TargetIsCreatedFreshNeverThroughALink) {
  WriteFileBytes(dir_ / "prog", "IMAGEpayload");
  WriteFileBytes(dir_ / "victim", "precious");
  // A link planted under the work file's name, and a second name (hard link)
  // of another file.
  fs::create_symlink(dir_ / "victim", dir_ / kPayloadArchiveName);
  ASSERT_TRUE(CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5));
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), "precious");
  // symlink_status looks at the name itself; a plain status would follow a link and hide it.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir_ / kPayloadArchiveName)));
  EXPECT_EQ(ReadFileBytes(dir_ / kPayloadArchiveName), "payload");

  fs::remove(dir_ / kPayloadArchiveName);
  fs::create_hard_link(dir_ / "victim", dir_ / kPayloadArchiveName);
  // Opening the existing name for writing would change the victim too, as both names share one
  // file. The old name has to go before a new file is made.
  ASSERT_TRUE(CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5));
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), "precious");
  EXPECT_EQ(ReadFileBytes(dir_ / kPayloadArchiveName), "payload");

  // A dangling link: nothing appears where it points.
  fs::remove(dir_ / kPayloadArchiveName);
  fs::create_symlink(dir_ / "planted", dir_ / kPayloadArchiveName);
  ASSERT_TRUE(CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5));
  EXPECT_FALSE(fs::exists(dir_ / "planted"));
  EXPECT_EQ(ReadFileBytes(dir_ / kPayloadArchiveName), "payload");
}

TEST_F(PayloadTest, TargetThatCannotBeCreatedFails) {
  WriteFileBytes(dir_ / "prog", "IMAGEpayload");
  // The directory is not empty, so it cannot be removed to make way for the file.
  fs::create_directory(dir_ / kPayloadArchiveName);
  fs::create_directory(dir_ / kPayloadArchiveName / "inside");
  EXPECT_FALSE(CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5));
  EXPECT_TRUE(fs::is_directory(dir_ / kPayloadArchiveName / "inside"));
  EXPECT_FALSE(CopyPayload((dir_ / "missing").string(), "OTHER.DDD", 5));
  // A source that cannot be opened must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(dir_ / "OTHER.DDD"));
}

TEST_F(PayloadTest, ACopyCutShortByAFullDiskLeavesNoFileAndSaysSo) {
  WriteFileBytes(dir_ / "prog", "IMAGE" + std::string(40000, 'p'));
  // The payload of 40000 bytes cannot fit into 16384, so the copy starts and then runs out of
  // room.
  tavo::testing::SmallFileSystem small(dir_ / "small", 16384);
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  // Free space is that of the file system the file goes to.
  EXPECT_LE(platform::FreeSpace("SMALL\\" + std::string(kPayloadArchiveName)), 16384);
  EXPECT_GT(platform::FreeSpace(kPayloadArchiveName), 16384);
  int error = -1;
  EXPECT_FALSE(CopyPayload((dir_ / "prog").string(), "SMALL\\" + std::string(kPayloadArchiveName),
                           5, &error));
  EXPECT_EQ(error, 101);
  EXPECT_FALSE(fs::exists(dir_ / "small" / kPayloadArchiveName));
  // The same copy succeeds where there is room, and it sets the error back to 0 from the 101 of
  // the failed one.
  EXPECT_TRUE(CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5, &error));
  EXPECT_EQ(error, 0);
}

TEST_F(PayloadTest, ReadOnlyFileOfTheNameIsKeptAndTheCopyFails) {
  WriteFileBytes(dir_ / "prog", "IMAGEpayload");
  WriteFileBytes(dir_ / kPayloadArchiveName, "the user's own");
  fs::permissions(dir_ / kPayloadArchiveName,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root writes to read-only files, so as root the copy is tried by "nobody".
  fs::permissions(dir_, fs::perms::all);
  // True only if the copy fails and the file still has its old contents; a failure after the file
  // was replaced does not pass. The directory is writable, so the system would allow the name to
  // be deleted, and the refusal has to come from the copy itself.
  const auto refused = [this] {
    return !CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5) &&
           ReadFileBytes(dir_ / kPayloadArchiveName) == "the user's own";
  };
  bool ran = true;
  const bool kept = ::geteuid() == 0 ? tavo::testing::AsUnprivileged(refused, ran) : refused();
  if (!ran) GTEST_SKIP() << "could not run as an unprivileged user";
  EXPECT_TRUE(kept) << "the read-only file was replaced or the copy reported success";
  // A link to a read-only file is only a name: it goes, the file stays.
  fs::rename(dir_ / kPayloadArchiveName, dir_ / "kept");
  fs::create_symlink(dir_ / "kept", dir_ / kPayloadArchiveName);
  EXPECT_TRUE(CopyPayload((dir_ / "prog").string(), kPayloadArchiveName, 5));
  EXPECT_EQ(ReadFileBytes(dir_ / kPayloadArchiveName), "payload");
  EXPECT_EQ(ReadFileBytes(dir_ / "kept"), "the user's own");
}

TEST(PayloadSpace, NeedsTwiceThePayload) {
  // The payload is 382294 - 141328 = 240966 bytes, and twice that is 481932.
  const std::int32_t need = PayloadSpaceNeed(382294, 141328);
  EXPECT_EQ(need, 481932);
  // Exactly the needed space is enough, one byte less is not. The empty string means there is
  // nothing to complain about. A negative free space is below the need and gets the message as
  // well.
  EXPECT_EQ(PayloadSpaceMessage(need, 481932), "");
  EXPECT_EQ(PayloadSpaceMessage(need, 481931), "We Need AT LEAST 481932 bytes of FREE disk space");
  EXPECT_EQ(PayloadSpaceMessage(0, 0), "");
  EXPECT_EQ(PayloadSpaceMessage(need, -1), "We Need AT LEAST 481932 bytes of FREE disk space");
}

}  // namespace
}  // namespace tavo::installer
