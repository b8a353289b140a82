// tvo bundle: the installer's image with a release behind it, as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/release_fixture.h"
#include "installer/payload.h"

namespace tavo::installer {
namespace {

namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::WriteFileBytes;
// Goes through the shell with both output streams discarded, so a caller sees only the exit code.
// A command that could not be started by the system call or was ended by a signal gives -1, which
// matches neither the 0 nor the 1 the test expects.
int RunCommand(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Shown {
  int exit_code = -1;
  std::string err;
};
// A command's exit code and standard error.
Shown RunShown(const std::string& command) {
  Shown shown;
  // The order of the redirections matters: standard error is pointed at the pipe first, and only
  // then is standard output sent to /dev/null. The other way round both would be discarded and err
  // would stay empty.
  std::FILE* pipe = ::popen((command + " 2>&1 >/dev/null").c_str(), "r");
  if (pipe == nullptr) return shown;
  char buffer[512];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) shown.err.append(buffer, got);
  // The pipe is closed only after it has been read to its end; closing it earlier could end a
  // command that is still writing. The close also waits for the command and yields its status.
  const int status = ::pclose(pipe);
  shown.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

// The steps build on each other in one folder: the bundle written first is the file that must
// survive a refused overwrite and is then the input of the forced one. The name in `other` stays
// unused until the --unchecked runs.
TEST(TvoBundle, WritesAnExecutableInstallerWithTheReleaseBehindIt) {
  const tavo::testing::TempFolder folder("bundle-");
  const fs::path dir = folder.path();
  const std::string tvo = std::string(TAVO_BIN_DIR) + "/tvo";
  const std::string installer = std::string(TAVO_BIN_DIR) + "/tavo-update";
  WriteFileBytes(dir / "ONE.PAS", "program One; begin end.\r\n\x1a");
  WriteFileBytes(dir / "TWO.PAS", "program Two; begin end.\r\n\x1a");
  ASSERT_EQ(RunCommand(tvo + " add " + (dir / "FIRST.TVO").string() + " " +
                       (dir / "ONE.PAS").string() + " --packet-name CRT.TVO"),
            0);
  ASSERT_EQ(RunCommand(tvo + " add " + (dir / "SECOND.TVO").string() + " " +
                       (dir / "TWO.PAS").string() + " --packet-name DOS.TVO"),
            0);
  // Kept in memory because a bundle is expected to be a plain concatenation: the installer's
  // bytes, then the packet's, with nothing between or after them.
  const std::string first = ReadFileBytes(dir / "FIRST.TVO");
  const std::string second = ReadFileBytes(dir / "SECOND.TVO");
  WriteFileBytes(dir / "EMPTY.TVO", "");
  const std::string out = (dir / "tavo-update").string();

  ASSERT_EQ(
      RunCommand(tvo + " bundle " + installer + " " + (dir / "FIRST.TVO").string() + " -o " + out),
      0);
  EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(installer) + first);
  const fs::perms perms = fs::status(out).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
  // The file here is longer than its image by the size of FIRST.TVO, so the measured image must
  // end where the bare installer ends.
  std::int64_t file_size = 0, image_size = 0;
  EXPECT_TRUE(MeasureImage(out, file_size, image_size));
  EXPECT_EQ(image_size, static_cast<std::int64_t>(fs::file_size(installer)));

  // No overwrite without --force; with it, a bundled installer is bundled
  // again with its old release left out.
  EXPECT_EQ(
      RunCommand(tvo + " bundle " + installer + " " + (dir / "SECOND.TVO").string() + " -o " + out),
      1);
  EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(installer) + first);
  // Input and output are the same file, so the image has to be taken from it before the new bundle
  // replaces it.
  ASSERT_EQ(RunCommand(tvo + " bundle " + out + " " + (dir / "SECOND.TVO").string() + " -o " + out +
                       " --force"),
            0);
  EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(installer) + second);

  // Refused: no executable image, an empty release, a missing file.
  const std::string other = (dir / "other").string();
  EXPECT_EQ(RunCommand(tvo + " bundle " + (dir / "FIRST.TVO").string() + " " +
                       (dir / "SECOND.TVO").string() + " -o " + other),
            1);
  EXPECT_EQ(RunCommand(tvo + " bundle " + installer + " " + (dir / "EMPTY.TVO").string() + " -o " +
                       other),
            1);
  EXPECT_EQ(RunCommand(tvo + " bundle " + installer + " " + (dir / "MISSING.TVO").string() +
                       " -o " + other),
            1);
  // The three refused runs share this output name, so one check shows that none of them left a
  // file.
  EXPECT_FALSE(fs::exists(other));
  // A release the installer would stop on or cut is refused, saying why;
  // --unchecked bundles it all the same (how the installer's failure paths
  // are tried), with a warning.
  WriteFileBytes(dir / "CUT.PAS",
                 "kept\x1a"
                 "dropped\x1a");
  // CUT.PAS has 4 + 1 + 7 + 1 = 13 bytes with its first end-of-text byte at offset 4, the numbers
  // expected in the message below. Its literal is in two pieces because the d after \x1a would
  // otherwise be read as another hex digit.
  ASSERT_EQ(RunCommand(tvo + " add " + (dir / "CUT.TVO").string() + " " +
                       (dir / "CUT.PAS").string() + " --force"),
            0);
  struct Case {
    std::string release;
    // The whole of standard error, compared exactly for the refused run; the --unchecked run is
    // only searched for the warning's prefix.
    std::string err;
  } cases[] = {
      {(dir / "ONE.PAS").string(),
       "tvo: bundle: " + (dir / "ONE.PAS").string() +
           ": not a packet file (no item header in its first 2048 bytes) (--unchecked bundles "
           "it all the same)\n"},
      {(dir / "CUT.TVO").string(),
       "tvo: bundle: " + (dir / "CUT.TVO").string() +
           ": item CUT.PAS: byte 26 (end of text) at offset 4 of 13: the installer keeps the "
           "text only up to it (--unchecked bundles it all the same)\n"},
  };
  for (const Case& c : cases) {
    const Shown refused = RunShown(tvo + " bundle " + installer + " " + c.release + " -o " + other);
    EXPECT_EQ(refused.exit_code, 1) << c.release;
    EXPECT_EQ(refused.err, c.err);
    EXPECT_FALSE(fs::exists(other));
    const Shown warned =
        RunShown(tvo + " bundle " + installer + " " + c.release + " -o " + other + " --unchecked");
    EXPECT_EQ(warned.exit_code, 0) << c.release;
    EXPECT_NE(warned.err.find("tvo: bundle: warning: "), std::string::npos) << warned.err;
    EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(installer) + ReadFileBytes(c.release));
    // The next case expects its refused run to leave no such file, and its --unchecked run passes
    // no --force.
    fs::remove(other);
  }
  // Looks at the folder after successful and refused runs alike. Only the last part of each path
  // is searched, so the folder's own name plays no part.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".bundle-"), std::string::npos)
        << "work file left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace tavo::installer
