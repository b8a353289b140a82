// tvo bundle: the installer's image with a release behind it, as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/payload.h"

namespace tavo::installer {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunCommand(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TvoBundle, WritesAnExecutableInstallerWithTheReleaseBehindIt) {
  const fs::path dir = fs::temp_directory_path() / ("bundle-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string tvo = std::string(TAVO_BIN_DIR) + "/tvo";
  const std::string installer = std::string(TAVO_BIN_DIR) + "/tavo-update";
  std::ofstream(dir / "first.tvo", std::ios::binary) << "first release";
  std::ofstream(dir / "second.tvo", std::ios::binary) << "the second release";
  std::ofstream(dir / "empty.tvo", std::ios::binary);
  const std::string out = (dir / "tavo-update").string();

  ASSERT_EQ(RunCommand(tvo + " bundle " + installer + " " + (dir / "first.tvo").string() + " -o " + out), 0);
  EXPECT_EQ(ReadAll(out), ReadAll(installer) + "first release");
  const fs::perms perms = fs::status(out).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
  std::int64_t file_size = 0, image_size = 0;
  EXPECT_TRUE(MeasureImage(out, file_size, image_size));
  EXPECT_EQ(image_size, static_cast<std::int64_t>(fs::file_size(installer)));

  // No overwrite without --force; with it, a bundled installer is bundled
  // again with its old release left out.
  EXPECT_EQ(RunCommand(tvo + " bundle " + installer + " " + (dir / "second.tvo").string() + " -o " + out), 1);
  EXPECT_EQ(ReadAll(out), ReadAll(installer) + "first release");
  ASSERT_EQ(RunCommand(tvo + " bundle " + out + " " + (dir / "second.tvo").string() + " -o " + out +
                " --force"),
            0);
  EXPECT_EQ(ReadAll(out), ReadAll(installer) + "the second release");

  // Refused: no executable image, an empty release, a missing file.
  const std::string other = (dir / "other").string();
  EXPECT_EQ(RunCommand(tvo + " bundle " + (dir / "first.tvo").string() + " " +
                (dir / "second.tvo").string() + " -o " + other),
            1);
  EXPECT_EQ(RunCommand(tvo + " bundle " + installer + " " + (dir / "empty.tvo").string() + " -o " + other), 1);
  EXPECT_EQ(RunCommand(tvo + " bundle " + installer + " " + (dir / "missing.tvo").string() + " -o " + other), 1);
  EXPECT_FALSE(fs::exists(other));
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".bundle-"), std::string::npos)
        << "work file left behind: " << entry.path();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavo::installer
