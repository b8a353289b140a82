// The terminal closed (SIGHUP) or the installer told to stop (SIGTERM) at
// several instants of a run in a real terminal: the run ends as after an Esc
// at that point (what was installed stays, the item in hand whole), leaves no
// work or temporary file, gives the terminal back and ends by the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <thread>

#include "common/release_fixture.h"
#include "installer/installer_program.h"
#include "platform/console.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "ui/screen.h"

namespace tavo::installer::testing {
namespace {

constexpr std::uint32_t kObsoleteCrc = 0xAFACF224;
constexpr std::uint32_t kObsoleteDirs = 0x9492A996;

using KeyMap = std::map<std::string, std::vector<std::uint32_t>>;

// What the packets hold after the obsolete snippets went and the first
// `items` items of the release were installed.
KeyMap Installed(const ReleaseFixture& fx, const KeyMap& before, std::size_t items) {
  KeyMap keys = before;
  for (auto& [name, k] : keys)
    std::erase_if(k, [](std::uint32_t key) { return key == kObsoleteCrc || key == kObsoleteDirs; });
  for (std::size_t i = 0; i < items; ++i) {
    auto& k = keys[fx.release[i].packet];
    if (std::find(k.begin(), k.end(), SnippetKey(fx.release[i])) == k.end())
      k.push_back(SnippetKey(fx.release[i]));
  }
  std::erase_if(keys, [](const auto& entry) { return entry.second.empty(); });
  return keys;
}

enum class Instant { kAtThePrompt, kInTheReleaseNotes };

TEST(InstallSignalsE2E, ASignalEndsTheRunAsAnEscWouldAndByThatSignal) {
  struct Case {
    const char* name;
    Instant instant;
    int sig;
  } cases[] = {
      {"SIGHUP at the prompt", Instant::kAtThePrompt, SIGHUP},
      {"SIGTERM at the prompt", Instant::kAtThePrompt, SIGTERM},
      {"SIGINT at the prompt", Instant::kAtThePrompt, SIGINT},
      {"SIGHUP in the release notes", Instant::kInTheReleaseNotes, SIGHUP},
      {"SIGTERM in the release notes", Instant::kInTheReleaseNotes, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFixture fx;
    fx.BuildDefault();
    if (c.instant == Instant::kInTheReleaseNotes)
      WriteFileBytes(fx.Work() / "NEWFOR.311", "NEW FOR THIS RELEASE\r\n");
    const fs::path tmp = fx.Root() / "TMP";
    fs::create_directories(tmp);
    const KeyMap before = fx.CollectionKeys();
    const auto bytes_before = fx.PacketBytes();

    TmuxPane pane(fx.Work(),
                  fx.Environment() + " TMPDIR=" + Quote(tmp.string()) + " ./tavo-update");
    ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
    if (c.instant == Instant::kInTheReleaseNotes) {
      pane.SendKeys("Enter");
      ASSERT_TRUE(pane.WaitFor("NEW FOR THIS RELEASE")) << pane.Capture();
    }
    ASSERT_TRUE(pane.Signal("tavo-update", c.sig));
    EXPECT_EQ(pane.ExitCode(), 128 + c.sig) << pane.Capture();
    // The terminal is back: the full screen is gone, and no last words
    // beside the shell's own.
    const std::string shown = pane.Capture();
    for (const char* text : {"Disk Update Program", "Files Path", "NEW FOR", "tavo-update:"})
      EXPECT_EQ(shown.find(text), std::string::npos) << shown;

    EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{});
    std::string output;
    EXPECT_TRUE(fx.PacketsPass(&output)) << output;
    const KeyMap after = fx.CollectionKeys();
    if (c.instant == Instant::kAtThePrompt)
      EXPECT_EQ(fx.PacketBytes(), bytes_before);
    else
      EXPECT_EQ(after, Installed(fx, before, fx.release.size()));
  }
}

// A user who presses Enter at the path prompt and then, at the `at`-th look
// at the keyboard after it (the item loop looks once or more per item), either
// presses Esc or has the signal `sig` arrive. Waits do not end the script.
class EndAtPoll : public platform::HeadlessBackend {
 public:
  EndAtPoll(int at, int sig) : at_(at), sig_(sig) {
    PushPause(1);  // the start-up empties the keyboard buffer
    PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  }
  void PollKeys(std::deque<platform::KeyWord>& keys) override {
    if (!ScriptEmpty()) return HeadlessBackend::PollKeys(keys);
    if (++polls_ != at_) return;
    if (sig_ == 0)
      keys.push_back(ui::KeyWordFor(ui::kKeyEsc));
    else
      ::kill(::getpid(), sig_);
  }
  void WaitInput(int) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

 private:
  int at_, sig_, polls_ = 0;
};

// Enter at the path prompt, then the signal `sig` at the `at`-th wait of the
// animations after it (the prompt's window closing, the progress window
// opening), while the items are worked behind them.
class EndAtWait : public platform::HeadlessBackend {
 public:
  EndAtWait(int at, int sig) : at_(at), sig_(sig) {
    PushPause(1);
    PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  }
  void Sleep(int ms) override {
    if (ScriptEmpty() && ++waits_ == at_) ::kill(::getpid(), sig_);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

 private:
  int at_, sig_, waits_ = 0;
};

// The release installed on that script in a child process, which ends as the
// installer does on a terminal: by the signal noted, if one was. The wait
// status.
int InstallEndingAt(const ReleaseFixture& fx, const fs::path& tmp, int at, int sig,
                    bool at_wait = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(platform::kDriveCSetting, fx.Root().c_str(), 1);
    setenv("TAVO", "C:\\TAVO", 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    if (chdir(fx.Work().c_str()) != 0) _exit(100);
    try {
      platform::InstallEndSignals();
      int code = 0;
      {
        const platform::DeferEndSignals defer;
        platform::Console console(at_wait ? std::unique_ptr<platform::ConsoleBackend>(
                                                std::make_unique<EndAtWait>(at, sig))
                                          : std::make_unique<EndAtPoll>(at, sig));
        code = RunInstaller(console, {"tavo-update", fx.Release().string()});
      }
      if (const int noted = platform::PendingEndSignal()) platform::EndBySignal(noted);
      _exit(code);
    } catch (...) {
      _exit(101);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A release of 30 items on the default collection, laid out afresh for each
// run, and what every run must leave behind: no work file, no temporary
// file, nothing but packets in the collection.
class InstallSignalsRunsTest : public ::testing::Test {
 protected:
  InstallSignalsRunsTest() {
    fx.BuildDefault(30);
    original = fx.PacketBytes();
    fs::create_directories(tmp);
  }
  void Restore() {
    fs::remove_all(fx.Collection());
    fs::create_directories(fx.Collection());
    for (const auto& [name, bytes] : original) WriteFileBytes(fx.Collection() / name, bytes);
  }
  void ExpectNothingElseLeft() {
    EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{});
  }
  ReleaseFixture fx;
  std::map<std::string, std::string> original;
  const fs::path tmp = fx.Root() / "TMP";
};

// Among the items: a signal at the k-th look at the keyboard leaves the
// packets byte for byte as an Esc there does (the items before it installed
// and written, the item in hand whole or not begun), and nothing else behind.
TEST_F(InstallSignalsRunsTest, ASignalAmongTheItemsLeavesThePacketsAsAnEscThere) {
  std::set<std::map<std::string, std::string>> states;  // what the Escs left
  for (int at : {1, 2, 3, 7, 15, 29}) {
    Restore();
    const int esc = InstallEndingAt(fx, tmp, at, 0);
    ASSERT_TRUE(WIFEXITED(esc) && WEXITSTATUS(esc) == 0) << at;
    const auto after_esc = fx.PacketBytes();
    states.insert(after_esc);
    for (int sig : {SIGHUP, SIGTERM}) {
      SCOPED_TRACE("look " + std::to_string(at) + ", " + platform::EndSignalName(sig));
      Restore();
      const int status = InstallEndingAt(fx, tmp, at, sig);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(fx.PacketBytes(), after_esc);
      ExpectNothingElseLeft();
    }
  }
  // The looks fell at different points among the items.
  EXPECT_GE(states.size(), 4u);
}

// A signal while the windows move, before the progress window is open:
// though the items may be worked by then, nothing the screen has not shown
// is written, the obsolete snippets' removal included: every packet stays
// as it was, and nothing else is left behind.
TEST_F(InstallSignalsRunsTest, ASignalWhileTheWindowsMoveLeavesEveryPacketAsItWas) {
  for (int at : {2, 6, 10}) {
    SCOPED_TRACE("wait " + std::to_string(at));
    Restore();
    const int status = InstallEndingAt(fx, tmp, at, SIGHUP, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    const auto after = fx.PacketBytes();
    for (const auto& [name, bytes] : original)
      EXPECT_TRUE(after.contains(name) && after.at(name) == bytes) << name;
    EXPECT_EQ(after.size(), original.size());
    ExpectNothingElseLeft();
  }
}

}  // namespace
}  // namespace tavo::installer::testing
