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
// Both output streams are discarded, so the exit code is all a test gets to see. std::system
// returns a wait status, not the code itself, hence the decoding. A command that did not exit
// normally gives -1, which matches neither the 0 nor the 1 the tests expect.
int RunCommand(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  // Both packets are read before any bundling, so the expected bytes do not depend on what the
  // bundle command does with its input files.
  const std::string first = ReadFileBytes(dir / "FIRST.TVO");
  const std::string second = ReadFileBytes(dir / "SECOND.TVO");
  WriteFileBytes(dir / "EMPTY.TVO", "");
  const std::string out = (dir / "tavo-update").string();

  ASSERT_EQ(
      RunCommand(tvo + " bundle " + installer + " " + (dir / "FIRST.TVO").string() + " -o " + out),
      0);
  // The release follows the image directly, with no padding or marker between them. That is why
  // its start can be found from the image size alone.
  EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(installer) + first);
  const fs::perms perms = fs::status(out).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
  std::int64_t file_size = 0, image_size = 0;
  EXPECT_TRUE(MeasureImage(out, file_size, image_size));
  EXPECT_EQ(image_size, static_cast<std::int64_t>(fs::file_size(installer)));

  // No overwrite without --force; with it, a bundled installer is bundled
  // again with its old release left out.
  EXPECT_EQ(
      RunCommand(tvo + " bundle " + installer + " " + (dir / "SECOND.TVO").string() + " -o " + out),
      1);
  // The refused run must not have touched the file: it still ends with the first release, not the
  // second.
  EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(installer) + first);
  // Input and output are the same file here, so the image has to be read before the output is
  // replaced. The result is installer plus second, not installer plus first plus second.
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
  // One check covers the three refusals, as they share this output name. It has to stand before
  // the next run, which does create the file.
  EXPECT_FALSE(fs::exists(other));
  // A release that is no packet is bundled all the same, with a warning: a
  // damaged release is how the installer's failure path is tried.
  std::string warning;
  {
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output is dropped. The other way round, both would be lost.
    const std::string command = tvo + " bundle " + installer + " " + (dir / "ONE.PAS").string() +
                                " -o " + other + " 2>&1 >/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) warning.append(buffer, got);
    // The loop has read to the end of the pipe, so pclose only waits for the exit status. Zero
    // shows that the warning does not turn into a failure.
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
  }
  EXPECT_NE(warning.find("does not read as a packet"), std::string::npos) << warning;
  EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(installer) + ReadFileBytes(dir / "ONE.PAS"));
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Scanned last, after successful and refused runs alike, so a work file left by either kind
    // would show up.
    EXPECT_EQ(entry.path().filename().string().find(".bundle-"), std::string::npos)
        << "work file left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace tavo::installer
