// An install beside other writers of its collection: tvo adds to its packets
// while it runs, and a second install of the release at the same time. No
// change is lost, every release item is in once, every packet stays sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/release_fixture.h"
#include "common/screen_dump.h"
#include "installer/installer_program.h"
#include "platform/console.h"
#include "platform/host_drive.h"
#include "ui/screen.h"

namespace tavo::installer::testing {
namespace {

using tavo::testing::DumpScreen;

// The release installed on the headless screen from `dir` (which holds a copy
// of the installer), Enter at the path prompt, in a child process; its pid.
pid_t StartInstall(const ReleaseFixture& fx, const fs::path& dir) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv(platform::kDriveCSetting, fx.Root().c_str(), 1);
  setenv("TAVO", "C:\\TAVO", 1);
  if (chdir(dir.c_str()) != 0) _exit(100);
  try {
    auto backend = std::make_unique<platform::HeadlessBackend>();
    backend->PushPause(1);  // the start-up empties the keyboard buffer
    backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
    platform::Console console(std::move(backend));
    const int code = RunInstaller(console, {"tavo-update", (dir / "tavo-update").string()});
    if (code != 0) WriteFileBytes(dir / "screen.txt", DumpScreen(console));
    _exit(code);
  } catch (...) {
    _exit(101);
  }
}

pid_t StartTvo(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(100);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  std::string program = std::string(TAVO_BIN_DIR) + "/tvo";
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class InstallSharingE2E : public ::testing::Test {
 protected:
  InstallSharingE2E() {
    fx.BuildDefault(20);
    original = fx.PacketBytes();
    // A second place to run the installer from, with its own copy.
    fs::create_directories(second);
    fs::copy_file(fx.Release(), second / "tavo-update");
    fs::permissions(second / "tavo-update", fs::perms::owner_all);
  }

  void Restore() const {
    fs::remove_all(fx.Collection());
    fs::create_directories(fx.Collection());
    for (const auto& [name, bytes] : original) WriteFileBytes(fx.Collection() / name, bytes);
  }

  // Every release item is in its packet exactly once, every packet passes
  // tvo test, and nothing else is left in the collection.
  void ExpectReleaseOnceAndSound(int round) const {
    const auto keys = fx.CollectionKeys();
    for (const Snippet& s : fx.release) {
      const auto it = keys.find(s.packet);
      ASSERT_NE(it, keys.end()) << s.packet;
      EXPECT_EQ(std::count(it->second.begin(), it->second.end(), SnippetKey(s)), 1)
          << "round " << round << ": " << s.packet << " " << s.stored;
    }
    std::string output;
    EXPECT_TRUE(fx.PacketsPass(&output)) << "round " << round << ": " << output;
    EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{}) << "round " << round;
  }

  ReleaseFixture fx;
  std::map<std::string, std::string> original;
  fs::path second = fx.Root() / "WORK2";
};

constexpr int kRounds = 50;

TEST_F(InstallSharingE2E, AnInstallBesideTvoAddsKeepsEveryAdd) {
  static const char* const packets[] = {"CRT.TVO", "DOS.TVO", "CRC.TVO"};
  constexpr int kAdds = 12;
  for (int i = 0; i < kAdds; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "X%03d.PAS", i);
    WriteFileBytes(fx.Collection().parent_path() / "SRC" / name,
                   "{ added beside the install " + std::to_string(i) + " }\r\n\x1a");
  }
  const auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= kRounds; ++round) {
    Restore();
    const pid_t install = StartInstall(fx, fx.Work());
    std::vector<pid_t> adds;
    for (int i = 0; i < kAdds; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "X%03d.PAS", i);
      adds.push_back(
          StartTvo(fx.Root() / "SRC", {"add", (fx.Collection() / packets[i % 3]).string(), name}));
    }
    ASSERT_EQ(Wait(install), 0) << ReadFileBytes(fx.Work() / "screen.txt");
    for (pid_t add : adds) ASSERT_EQ(Wait(add), 0) << "round " << round;
    for (int i = 0; i < kAdds; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "X%03d.PAS", i);
      const auto names = StoredNames(fx.Collection() / packets[i % 3]);
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 1)
          << "round " << round << ": " << packets[i % 3] << " " << name;
    }
    ExpectReleaseOnceAndSound(round);
  }
  std::printf("%d rounds of an install beside %d tvo adds in %.1f s\n", kRounds, kAdds,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

TEST_F(InstallSharingE2E, TwoInstallsAtOnceTakeTurnsAndTheSecondSkipsWhatTheFirstAdded) {
  const auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= kRounds; ++round) {
    Restore();
    const pid_t first = StartInstall(fx, fx.Work());
    const pid_t other = StartInstall(fx, second);
    ASSERT_EQ(Wait(first), 0) << ReadFileBytes(fx.Work() / "screen.txt");
    ASSERT_EQ(Wait(other), 0) << ReadFileBytes(second / "screen.txt");
    ExpectReleaseOnceAndSound(round);
  }
  std::printf("%d rounds of two installs at once in %.1f s\n", kRounds,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// Two installs started from one folder share the name of the release copy
// there: the second waits until the first has removed its copy, then makes
// its own.
TEST_F(InstallSharingE2E, TwoInstallsFromOneFolderTakeTurnsOverTheReleaseCopy) {
  std::vector<std::string> work_files;
  for (const auto& entry : fs::directory_iterator(fx.Work()))
    work_files.push_back(entry.path().filename().string());
  std::sort(work_files.begin(), work_files.end());
  for (int round = 1; round <= kRounds / 5; ++round) {
    Restore();
    const pid_t first = StartInstall(fx, fx.Work());
    const pid_t other = StartInstall(fx, fx.Work());
    ASSERT_EQ(Wait(first), 0) << ReadFileBytes(fx.Work() / "screen.txt");
    ASSERT_EQ(Wait(other), 0) << ReadFileBytes(fx.Work() / "screen.txt");
    ExpectReleaseOnceAndSound(round);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(fx.Work()))
      left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, work_files) << "round " << round;
  }
}

}  // namespace
}  // namespace tavo::installer::testing
