// Many tvo processes changing the same packets at once: every writer's change
// is kept, every packet stays sound, no work file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/packet_fixture.h"
#include "common/tvo_run.h"
#include "platform/file_lock.h"

namespace {

using tavo::archive::testing::SnippetText;
using tavo::archive::testing::TempFolder;
using tavo::archive::testing::Tvo;
using tavo::archive::testing::WriteFileBytes;

// Starts tvo in `dir`; its standard error goes to `err` (for the report of a
// failure), its output nowhere.
// tvo started in `dir`, its errors to the file `err` (and its output to
// `out`).
pid_t Start(const std::string& dir, std::vector<std::string> args, const std::string& err,
            const std::string& out = "/dev/null") {
  return tavo::archive::testing::StartTvo(dir, std::move(args), out, err);
}

int Wait(pid_t child) { return tavo::archive::testing::WaitForExit(child); }

// The stored names `tvo list` gives for a packet.
std::set<std::string> StoredNames(const std::string& dir, const std::string& packet) {
  std::set<std::string> names;
  for (const std::string& line : tavo::archive::testing::Lines(Tvo(dir, {"list", packet}).out)) {
    char number[16], name[64];
    if (std::sscanf(line.c_str(), " %15s %63s", number, name) == 2 && number[0] >= '0' &&
        number[0] <= '9')
      names.insert(name);
  }
  return names;
}

// Names a writer left behind: work files and lock companions.
std::vector<std::string> LeftBehind(const TempFolder& dir) {
  std::vector<std::string> left;
  for (const std::string& name : dir.Names())
    if (name.find(".)") != std::string::npos) left.push_back(name);
  return left;
}

std::string Name(char kind, int round, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%c%02d%02d.PAS", kind, round % 100, i % 100);
  return text;
}

struct SharingCase {
  const char* title;
  std::vector<std::string> packets;  // the writers of a round take them in turn
  int writers;                       // per round, half adds and half deletes
  int rounds;
};

void PrintTo(const SharingCase& c, std::ostream* os) { *os << c.title; }

class PacketSharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(PacketSharing, WritersAtOnceKeepEveryChange) {
  const SharingCase& c = GetParam();
  TempFolder dir;
  const std::string err = dir.host("err");
  // Every packet holds an item no writer touches, so that none is ever
  // emptied (and removed) by the deletes.
  WriteFileBytes(dir.host("KEEP.PAS"), SnippetText(3000, 7) + "\x1a");
  for (const std::string& packet : c.packets)
    ASSERT_EQ(Tvo(dir.host(), {"add", packet, "KEEP.PAS"}).exit_code, 0);

  const auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= c.rounds; ++round) {
    // The items the deletes of this round take out, added beforehand.
    std::vector<std::vector<std::string>> doomed(c.packets.size());
    for (int i = 0; i < c.writers / 2; ++i) {
      const std::string name = Name('D', round, i);
      WriteFileBytes(dir.host(name), SnippetText(2000 + i * 50, round * 100 + i) + "\x1a");
      doomed[i % c.packets.size()].push_back(name);
      WriteFileBytes(dir.host(Name('A', round, i)),
                     SnippetText(1500 + i * 70, round * 1000 + i) + "\x1a");
    }
    for (std::size_t p = 0; p < c.packets.size(); ++p) {
      std::vector<std::string> args{"add", c.packets[p]};
      args.insert(args.end(), doomed[p].begin(), doomed[p].end());
      ASSERT_EQ(Tvo(dir.host(), args).exit_code, 0);
    }
    // All writers at once, adds and deletes in turn.
    struct Writer {
      pid_t pid;
      std::string what;
    };
    std::vector<Writer> writers;
    for (int i = 0; i < c.writers; ++i) {
      const int item = i / 2;
      const std::string& packet = c.packets[item % c.packets.size()];
      std::vector<std::string> args =
          i % 2 == 0 ? std::vector<std::string>{"add", packet, Name('A', round, item)}
                     : std::vector<std::string>{"delete", packet, Name('D', round, item)};
      writers.push_back(
          {Start(dir.host(), args, err + std::to_string(i)), args[0] + " " + args[2]});
    }
    for (std::size_t i = 0; i < writers.size(); ++i) {
      ASSERT_EQ(Wait(writers[i].pid), 0) << "round " << round << ": " << writers[i].what << ": "
                                         << tavo::testing::ReadFileBytes(err + std::to_string(i));
    }
    for (std::size_t p = 0; p < c.packets.size(); ++p) {
      const std::set<std::string> names = StoredNames(dir.host(), c.packets[p]);
      EXPECT_EQ(names.count("KEEP.PAS"), 1u);
      for (int item = 0; item < c.writers / 2; ++item) {
        if (static_cast<std::size_t>(item) % c.packets.size() != p) continue;
        EXPECT_EQ(names.count(Name('A', round, item)), 1u) << "round " << round;
        EXPECT_EQ(names.count(Name('D', round, item)), 0u) << "round " << round;
      }
      ASSERT_EQ(Tvo(dir.host(), {"test", c.packets[p]}).exit_code, 0) << "round " << round;
    }
    ASSERT_EQ(LeftBehind(dir), std::vector<std::string>{}) << "round " << round;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %d rounds of %d writers at once in %.1f s\n", c.title, c.rounds, c.writers,
              seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PacketSharing,
    ::testing::Values(SharingCase{"OnePacket", {"P.TVO"}, 20, 50},
                      // Their work files once shared one name.
                      SharingCase{"TwoPacketsOfOneBaseName", {"P.TVO", "P.OLD"}, 20, 50}),
    [](const auto& info) { return std::string(info.param.title); });

// A writer that finds the packet locked says so after a second and goes on
// when the lock goes; Ctrl-C ends the wait with nothing changed.
TEST(PacketSharingWait, AWriterWaitsSayingSoAndCtrlCEndsTheWaitWithNothingChanged) {
  TempFolder dir;
  WriteFileBytes(dir.host("KEEP.PAS"), SnippetText(3000, 7) + "\x1a");
  WriteFileBytes(dir.host("NEW.PAS"), SnippetText(3000, 8) + "\x1a");
  ASSERT_EQ(Tvo(dir.host(), {"add", "P.TVO", "KEEP.PAS"}).exit_code, 0);
  const std::string before = tavo::testing::ReadFileBytes(dir / "P.TVO");
  const std::string err = dir.host("err");
  {
    // Another program holds the packet.
    tavo::platform::FileLock other;
    ASSERT_EQ(other.Take(dir.host("P.TVO")), tavo::platform::LockResult::kLocked);
    const pid_t add = Start(dir.host(), {"add", "P.TVO", "NEW.PAS"}, err);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(tavo::testing::ReadFileBytes(err),
              "tvo: waiting for another program that is changing P.TVO\n");
    EXPECT_EQ(tavo::testing::ReadFileBytes(dir / "P.TVO"), before);
    kill(add, SIGINT);
    EXPECT_EQ(Wait(add), 128 + SIGINT);
    EXPECT_EQ(tavo::testing::ReadFileBytes(dir / "P.TVO"), before);
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{".P.TVO.)lock("});

    // Waited for to the end, the add goes in once the lock is let go.
    const pid_t second = Start(dir.host(), {"add", "P.TVO", "NEW.PAS"}, err);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
    EXPECT_EQ(Wait(second), 0) << tavo::testing::ReadFileBytes(err);
  }
  EXPECT_EQ(StoredNames(dir.host(), "P.TVO"), (std::set<std::string>{"KEEP.PAS", "NEW.PAS"}));
  EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
}

// What an add says it replaced is what it replaced in the packet as it found
// it under the lock, not as it read it before: another program may add or
// remove the item while the add waits.
TEST(PacketSharingWait, AnAddSaysReplacedOnlyForWhatItReplaced) {
  TempFolder dir;
  WriteFileBytes(dir.host("KEEP.PAS"), SnippetText(3000, 7) + "\x1a");
  WriteFileBytes(dir.host("NEW.PAS"), SnippetText(3000, 8) + "\x1a");
  // The two states of the packet, made under its own name.
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  ASSERT_EQ(Tvo(dir.host(), {"add", "a/P.TVO", "KEEP.PAS"}).exit_code, 0);
  ASSERT_EQ(Tvo(dir.host(), {"add", "b/P.TVO", "KEEP.PAS", "NEW.PAS"}).exit_code, 0);
  const std::string without = tavo::testing::ReadFileBytes(dir / "a" / "P.TVO");
  const std::string with = tavo::testing::ReadFileBytes(dir / "b" / "P.TVO");
  struct Case {
    const std::string* read_before;
    const std::string* found_under_lock;
    const char* said;
  };
  for (const Case& c : {Case{&with, &without, ""}, Case{&without, &with, "replaced NEW.PAS\n"}}) {
    WriteFileBytes(dir.host("P.TVO"), *c.read_before);
    tavo::platform::FileLock other;
    ASSERT_EQ(other.Take(dir.host("P.TVO")), tavo::platform::LockResult::kLocked);
    const pid_t add =
        Start(dir.host(), {"add", "P.TVO", "NEW.PAS"}, dir.host("err"), dir.host("out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteFileBytes(dir.host("P.TVO"), *c.found_under_lock);
    other.Release();
    EXPECT_EQ(Wait(add), 0) << tavo::testing::ReadFileBytes(dir.host("err"));
    EXPECT_EQ(tavo::testing::ReadFileBytes(dir.host("out")), c.said);
    EXPECT_EQ(StoredNames(dir.host(), "P.TVO"), (std::set<std::string>{"KEEP.PAS", "NEW.PAS"}));
  }
}

// A delete of the last item it found says the packet is removed only when it
// is: an item another program added while the delete waited keeps it.
TEST(PacketSharingWait, ADeleteSaysThePacketRemovedOnlyWhenItIs) {
  TempFolder dir;
  WriteFileBytes(dir.host("A.PAS"), SnippetText(3000, 7) + "\x1a");
  WriteFileBytes(dir.host("B.PAS"), SnippetText(3000, 8) + "\x1a");
  std::filesystem::create_directories(dir / "b");
  ASSERT_EQ(Tvo(dir.host(), {"add", "P.TVO", "A.PAS"}).exit_code, 0);
  ASSERT_EQ(Tvo(dir.host(), {"add", "b/P.TVO", "A.PAS", "B.PAS"}).exit_code, 0);
  tavo::platform::FileLock other;
  ASSERT_EQ(other.Take(dir.host("P.TVO")), tavo::platform::LockResult::kLocked);
  const pid_t del =
      Start(dir.host(), {"delete", "P.TVO", "A.PAS"}, dir.host("err"), dir.host("out"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WriteFileBytes(dir.host("P.TVO"), tavo::testing::ReadFileBytes(dir / "b" / "P.TVO"));
  other.Release();
  EXPECT_EQ(Wait(del), 0) << tavo::testing::ReadFileBytes(dir.host("err"));
  EXPECT_EQ(tavo::testing::ReadFileBytes(dir.host("out")), "");
  EXPECT_EQ(StoredNames(dir.host(), "P.TVO"), (std::set<std::string>{"B.PAS"}));
}

TEST(PacketSharingExtract, TwoExtractsIntoOneFolderEachWriteTheirWholeFile) {
  TempFolder dir;
  // Two packets, each with its own X.PAS, large enough for the two writes to
  // overlap.
  const std::string first = SnippetText(300000, 1) + "\x1a";
  const std::string second = SnippetText(300000, 2) + "\x1a";
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  std::filesystem::create_directories(dir / "out");
  WriteFileBytes(dir / "one" / "X.PAS", first);
  WriteFileBytes(dir / "two" / "X.PAS", second);
  ASSERT_EQ(Tvo(dir.host("one"), {"add", "../X1.TVO", "X.PAS"}).exit_code, 0);
  ASSERT_EQ(Tvo(dir.host("two"), {"add", "../X2.TVO", "X.PAS"}).exit_code, 0);
  int firsts = 0;
  for (int round = 1; round <= 50; ++round) {
    const pid_t a =
        Start(dir.host(), {"extract", "X1.TVO", "X.PAS", "-d", "out", "--force"}, dir.host("err1"));
    const pid_t b =
        Start(dir.host(), {"extract", "X2.TVO", "X.PAS", "-d", "out", "--force"}, dir.host("err2"));
    ASSERT_EQ(Wait(a), 0) << tavo::testing::ReadFileBytes(dir.host("err1"));
    ASSERT_EQ(Wait(b), 0) << tavo::testing::ReadFileBytes(dir.host("err2"));
    const std::string got = tavo::testing::ReadFileBytes(dir / "out" / "X.PAS");
    ASSERT_TRUE(got == first || got == second) << "round " << round << ": a mixed file";
    firsts += got == first;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
      names.push_back(entry.path().filename().string());
    ASSERT_EQ(names, std::vector<std::string>{"X.PAS"}) << "round " << round;
  }
  std::printf("50 rounds of two extracts at once: the first's file stayed in %d\n", firsts);
}

}  // namespace
