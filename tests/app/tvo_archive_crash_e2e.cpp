// tvo add killed at random instants: after every kill the packet is whole
// under its own name (tvo test passes), as it was or with the new item.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/packet_fixture.h"

namespace {

using tavo::archive::testing::SnippetText;
using tavo::archive::testing::TempFolder;
using tavo::archive::testing::WriteFileBytes;

pid_t Start(const std::string& dir, std::vector<std::string> args) {
  return tavo::archive::testing::StartTvo(dir, std::move(args));
}

// Exit code, or 128 + signal.
int Wait(pid_t child) { return tavo::archive::testing::WaitForExit(child); }

int RunTvo(const std::string& dir, std::vector<std::string> args) {
  return Wait(Start(dir, std::move(args)));
}

// Writes 0001.PAS to 0300.PAS of assorted sizes into `dir`: the arguments
// of an add of them all to P.TVO.
std::vector<std::string> AddOfThreeHundredFiles(const TempFolder& dir) {
  std::vector<std::string> args{"add", "P.TVO"};
  for (int i = 1; i <= 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    WriteFileBytes(dir.host(name),
                   SnippetText(400 + (i * 37) % 3000, static_cast<unsigned>(i)) + "\x1a");
    args.push_back(name);
  }
  return args;
}

TEST(TvoArchiveCrash, AddKilledAtRandomInstantsLeavesASoundPacket) {
  TempFolder dir;
  ASSERT_EQ(RunTvo(dir.host(), AddOfThreeHundredFiles(dir)), 0);
  ASSERT_EQ(RunTvo(dir.host(), {"test", "P.TVO"}), 0);

  // How long an add takes here, to spread the kills over it: the median of
  // the adds that ran to their end, kept up to date as the runs go on (the
  // machine may be busy with other work at times).
  std::vector<long> durations;
  auto span_us = [&] {
    std::vector<long> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    return std::max<long>(200, sorted[sorted.size() / 2] * 13 / 10);
  };
  for (int i = 0; i < 5; ++i) {
    WriteFileBytes(dir.host("T0.PAS"), SnippetText(2000, 999) + "\x1a");
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTvo(dir.host(), {"add", "P.TVO", "T0.PAS"}), 0);
    durations.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count()));
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  int killed = 0, finished = 0;
  constexpr int kRuns = 200;
  for (int run = 1; run <= kRuns; ++run) {
    char name[16];
    std::snprintf(name, sizeof name, "N%03d.PAS", run);
    WriteFileBytes(dir.host(name),
                   SnippetText(500 + run * 11, static_cast<unsigned>(run) + 5000) + "\x1a");
    const long at = std::uniform_int_distribution<long>(0, span_us())(random);
    auto started = std::chrono::steady_clock::now();
    pid_t child = Start(dir.host(), {"add", "P.TVO", name});
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(child, SIGKILL);
    int code = Wait(child);
    if (code == 128 + SIGKILL) {
      ++killed;
    } else {
      ++finished;
      durations.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count()));
    }
    ASSERT_EQ(code == 0 || code == 128 + SIGKILL, true) << "run " << run << " exit " << code;
    ASSERT_EQ(RunTvo(dir.host(), {"test", "P.TVO"}), 0)
        << "run " << run << " killed after " << at << " us (seed " << seed << ")";
  }
  std::printf("%d runs: %d killed, %d finished (kills spread over %ld us at the end, seed %u)\n",
              kRuns, killed, finished, span_us(), seed);
  EXPECT_GT(killed, kRuns / 4);

  // Whatever work files the last kill left go with the next rewrite.
  ASSERT_EQ(RunTvo(dir.host(), {"add", "P.TVO", "T0.PAS"}), 0);
  for (const std::string& name : dir.Names()) {
    EXPECT_EQ(name.find(".)"), std::string::npos) << name;
  }
}

// SIGTERM, SIGHUP or Ctrl-C's SIGINT at random instants of an add: tvo ends
// by the signal, the packet is whole as it was or with the new item, and the
// work files of the rewrite are gone at once (not only at the next rewrite).
TEST(TvoArchiveCrash, AddEndedBySignalsLeavesNoWorkFiles) {
  TempFolder dir;
  ASSERT_EQ(RunTvo(dir.host(), AddOfThreeHundredFiles(dir)), 0);
  WriteFileBytes(dir.host("T0.PAS"), SnippetText(2000, 999) + "\x1a");
  long span = 0;
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTvo(dir.host(), {"add", "P.TVO", "T0.PAS"}), 0);
    span = std::max<long>(span, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count());
  }
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  int ended = 0;
  for (int run = 1; run <= 60; ++run) {
    const int sig = signals[run % 3];
    char name[16];
    std::snprintf(name, sizeof name, "S%03d.PAS", run);
    WriteFileBytes(dir.host(name),
                   SnippetText(700 + run * 13, static_cast<unsigned>(run)) + "\x1a");
    const long at = std::uniform_int_distribution<long>(0, span)(random);
    const pid_t child = Start(dir.host(), {"add", "P.TVO", name});
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(child, sig);
    const int code = Wait(child);
    ASSERT_TRUE(code == 0 || code == 128 + sig) << "run " << run << " exit " << code;
    if (code != 0) ++ended;
    ASSERT_EQ(RunTvo(dir.host(), {"test", "P.TVO"}), 0)
        << "run " << run << " (seed " << seed << ")";
    for (const std::string& left : dir.Names())
      ASSERT_EQ(left.find(".)"), std::string::npos)
          << left << " after run " << run << " ended by " << sig << " after " << at << " us";
  }
  EXPECT_GT(ended, 10);
}

}  // namespace
