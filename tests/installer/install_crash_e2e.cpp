// An install killed at random instants, then run again to the end, leaves the
// packets exactly as an uninterrupted install does, and no packet is ever
// missing on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "common/release_fixture.h"
#include "common/screen_dump.h"
#include "installer/installer_program.h"
#include "platform/console.h"
#include "platform/host_drive.h"
#include "ui/screen.h"

namespace tavo::installer::testing {
namespace {

using tavo::testing::DumpScreen;

using Clock = std::chrono::steady_clock;

// The release installed on the headless screen with Enter at the path
// prompt, in a child process; its pid.
pid_t StartInstall(const ReleaseFixture& fx) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv(platform::kDriveCSetting, fx.Root().c_str(), 1);
  setenv("TAVO", "C:\\TAVO", 1);
  if (chdir(fx.Work().c_str()) != 0) _exit(100);
  // Whatever happens, the child never returns into the test runner.
  try {
    auto backend = std::make_unique<platform::HeadlessBackend>();
    backend->PushPause(1);  // the start-up empties the keyboard buffer
    backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
    platform::Console console(std::move(backend));
    const int code = RunInstaller(console, {"tavo-update", fx.Release().string()});
    if (code != 0) WriteFileBytes(fx.Root() / "screen.txt", DumpScreen(console));
    _exit(code);
  } catch (...) {
    _exit(101);
  }
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::map<std::string, std::string> Packets(const ReleaseFixture& fx) { return fx.PacketBytes(); }

void Restore(const ReleaseFixture& fx, const std::map<std::string, std::string>& packets) {
  fs::remove_all(fx.Collection());
  fs::create_directories(fx.Collection());
  for (const auto& [name, bytes] : packets) WriteFileBytes(fx.Collection() / name, bytes);
}

TEST(InstallCrashE2E, KilledAtRandomThenRunToTheEndGivesTheSamePackets) {
  ReleaseFixture fx;
  // Packets of some size, so that kills land inside rewrites too.
  std::string filler;
  for (int i = 0; filler.size() < 100000; ++i) filler += "  { line " + std::to_string(i) + " }\r\n";
  fx.AddToCollection(
      {{"CRT.TVO", "0009.PAS", filler, ""}, {"DOS.TVO", "0009.PAS", filler + "D", ""}});
  fx.BuildDefault(20);
  const auto original = Packets(fx);

  const auto t0 = Clock::now();
  ASSERT_EQ(Wait(StartInstall(fx)), 0) << ReadFileBytes(fx.Root() / "screen.txt");
  const auto full = Clock::now() - t0;
  const auto reference = Packets(fx);
  ASSERT_NE(reference, original);
  ASSERT_TRUE(fx.PacketsPass());

  std::mt19937 random(20260222);
  // The kills fall anywhere in the time an install takes. That time moves with
  // the machine's load, so a run that ends before its kill shortens the span.
  long span_us = std::chrono::duration_cast<std::chrono::microseconds>(full).count();
  span_us += span_us / 10;
  int killed_midway = 0;
  // Until 100 runs were killed before their end.
  for (int run = 0; killed_midway < 100 && run < 1000; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Restore(fx, original);
    const auto until = Clock::now() + std::chrono::microseconds(
                                          std::uniform_int_distribution<long>(0, span_us)(random));
    const pid_t pid = StartInstall(fx);
    // Every packet of the result is there at every look until the kill.
    while (Clock::now() < until) {
      for (const auto& [name, bytes] : reference)
        ASSERT_TRUE(fs::exists(fx.Collection() / name)) << name << " missing";
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGKILL);
    if (Wait(pid) == -SIGKILL)
      ++killed_midway;
    else
      span_us = std::max(span_us * 9 / 10, 1000L);
    for (const auto& [name, bytes] : reference)
      ASSERT_TRUE(fs::exists(fx.Collection() / name)) << name << " missing after the kill";
    std::string output;
    ASSERT_TRUE(fx.PacketsPass(&output)) << output;

    ASSERT_EQ(Wait(StartInstall(fx)), 0);
    ASSERT_EQ(Packets(fx), reference);
  }
  EXPECT_EQ(killed_midway, 100);
}

}  // namespace
}  // namespace tavo::installer::testing
