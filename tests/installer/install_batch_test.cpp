// The install that holds each packet's changes and writes every packet once
// leaves exactly what the install with one rewrite per item leaves: after a
// normal end, after Esc between items, and while and after the fatal box of
// an item, whatever the bound on the bytes it holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "common/release_fixture.h"
#include "common/screen_dump.h"
#include "installer/installer_program.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/host_drive.h"
#include "platform/workers.h"
#include "ui/screen.h"

namespace tavo::installer::testing {
namespace {

using Packets = std::map<std::string, std::string>;

// Shows every screen to a hook, which may push keys.
class HookedBackend : public platform::HeadlessBackend {
 public:
  void Present(const std::vector<platform::Cell>& cells, platform::Pos, std::uint16_t,
               bool) override {
    if (on_present) on_present(cells);
  }
  std::function<void(const std::vector<platform::Cell>&)> on_present;
};

std::string Row(const std::vector<platform::Cell>& cells, int row) {
  std::string text;
  for (int col = 0; col < 80; ++col) text += static_cast<char>(cells[(row - 1) * 80 + col].ch);
  return text;
}

// The item number the progress window shows, 0 when none.
int ItemShown(const std::vector<platform::Cell>& cells) {
  const std::string row = Row(cells, 16);
  return row[6] < '0' || row[6] > '9' ? 0 : std::atoi(row.c_str() + 6);
}

// The names of the packets that differ between two sets, "" when none.
std::string Differing(const Packets& a, const Packets& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.contains(name) || b.at(name) != bytes) names += name + " ";
  for (const auto& [name, bytes] : b)
    if (!a.contains(name)) names += name + " (only in the second) ";
  return names;
}

struct Outcome {
  int code = 0;
  Packets at_end;
  Packets at_box;                   // the packets while the fatal box was on the screen
  std::vector<std::string> others;  // other files left in the collection
};

class InstallBatchTest : public ::testing::Test {
 protected:
  InstallBatchTest() {
    setenv(platform::kDriveCSetting, fx.Root().c_str(), 1);
    setenv("TAVO", "C:\\TAVO", 1);
    old_dir = fs::current_path();
    fs::current_path(fx.Work());
  }
  ~InstallBatchTest() override {
    fs::current_path(old_dir);
    unsetenv(platform::kDriveCSetting);
    unsetenv("TAVO");
  }

  void Restore(const Packets& packets) {
    fs::remove_all(fx.Collection());
    fs::create_directories(fx.Collection());
    for (const auto& [name, bytes] : packets) WriteFileBytes(fx.Collection() / name, bytes);
  }

  // Installs the release on `start`; Esc is pressed once item `esc_after` is
  // shown (0: never).
  Outcome Install(const Packets& start, const InstallerOptions& options, int esc_after = 0) {
    Restore(start);
    if (before_run) before_run();
    Outcome out;
    auto* backend = new HookedBackend();
    bool first_item_seen = false;
    backend->on_present = [&](const std::vector<platform::Cell>& cells) {
      if (!first_item_seen && ItemShown(cells) == 1) {
        first_item_seen = true;
        if (at_first_item) at_first_item();
      }
      if (esc_after > 0 && ItemShown(cells) == esc_after) {
        backend->PushKeys({ui::KeyWordFor(ui::kKeyEsc)});
        esc_after = 0;
      }
      if (out.at_box.empty() && Row(cells, 13).find("Error Check TAVO pack") != std::string::npos) {
        out.at_box = fx.PacketBytes();
        backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});  // the key that ends the box
      }
    };
    platform::Console console{std::unique_ptr<platform::ConsoleBackend>(backend)};
    backend->PushPause(1);  // the start-up empties the keyboard buffer
    backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
    std::string last_words;
    out.code = RunInstaller(console, {"tavo-update", fx.Release().string()}, &last_words, options);
    out.at_end = fx.PacketBytes();
    out.others = fx.OtherFiles();
    return out;
  }

  // The item-by-item install and the batched one, at these bounds, from the
  // same packets.
  // The item-by-item install's packets at the end.
  Packets ExpectSameAsItemByItem(int esc_after = 0) {
    const Outcome reference = Install(start, {.item_by_item = true}, esc_after);
    EXPECT_NE(Differing(reference.at_end, start), "");
    for (std::size_t bound : {archive::kDefaultBatchBytes, std::size_t{1}, std::size_t{600}}) {
      SCOPED_TRACE("bound " + std::to_string(bound));
      const Outcome batched = Install(start, {.batch_bytes = bound}, esc_after);
      EXPECT_EQ(batched.code, reference.code);
      EXPECT_EQ(Differing(batched.at_box, reference.at_box), "");
      EXPECT_EQ(Differing(batched.at_end, reference.at_end), "");
      EXPECT_TRUE(batched.others.empty()) << batched.others.front();
      std::string output;
      EXPECT_TRUE(fx.PacketsPass(&output)) << output;
    }
    return reference.at_end;
  }

  // A release that exercises what the held directory must get right: an
  // item already in its packet, one repeating an earlier item of the
  // release, a packet losing an obsolete snippet and gaining new ones, and a
  // packet whose next number is taken and whose last item orders after the
  // new ones (so they go in before it), and texts too short to pack (stored
  // as they are: one letter, and none but the end-of-text byte).
  void BuildCollectionAndRelease(const std::string& missing_packet_at_item = "") {
    fx.AddToCollection({
        {"CRT.TVO", "0001.PAS", "{ CRT: clear the screen }\r\nbegin ClrScr end.\r\n", ""},
        {"CRT.TVO", "0002.PAS", "{ CRT: a window }\r\nbegin Window(1,1,40,10) end.\r\n", ""},
        {"CRC.TVO", "0001.PAS", "{ CRC: a table }\r\n", ""},
        {"CRC.TVO", "0002.PAS", "{ CRC: the old slow way }\r\n", "AFACF224"},
        {"ODD.TVO", "0001.PAS", "{ ODD: first }\r\n", ""},
        {"ODD.TVO", "0003.PAS", "{ ODD: third }\r\n", ""},
        {"ODD.TVO", "ZZZ.PAS", "{ ODD: last by name }\r\n", ""},
    });
    std::vector<Snippet> items;
    auto text = [](int i) {
      std::string t = "{ New snippet " + std::to_string(i) + " }\r\n";
      for (int line = 0; line < 3 + i % 5; ++line)
        t += "  WriteLn(" + std::to_string(line * i) + ");\r\n";
      return t;
    };
    const char* const packets[] = {"CRT.TVO", "ODD.TVO", "CRC.TVO"};
    for (int i = 1; i <= 12; ++i) {
      char stored[16];
      std::snprintf(stored, sizeof stored, "%04d.PAS", 100 + i);
      items.push_back({packets[i % 3], stored, text(i), ""});
    }
    items[2].text = "{ CRT: a window }\r\nbegin Window(1,1,40,10) end.\r\n";  // already in CRT.TVO
    items[2].packet = "CRT.TVO";
    items[7].text = items[4].text;  // repeats item 5 of the release
    items[7].packet = items[4].packet;
    if (!missing_packet_at_item.empty()) items[8].packet = missing_packet_at_item;
    items.push_back({"CRT.TVO", "0113.PAS", "x", ""});
    items.push_back({"ODD.TVO", "0114.PAS", "", ""});
    fx.BuildRelease(items);
    start = fx.PacketBytes();
  }

  Packets start;
  // Runs once the packets are laid out, before the installer starts.
  std::function<void()> before_run;
  // Runs once item 1 is shown.
  std::function<void()> at_first_item;

  ReleaseFixture fx;
  fs::path old_dir;
};

TEST_F(InstallBatchTest, ANormalEndLeavesWhatTheItemByItemInstallLeaves) {
  BuildCollectionAndRelease();
  ExpectSameAsItemByItem();
}

TEST_F(InstallBatchTest, ThreadsThatFailToStartLeaveTheSamePackets) {
  // No thread starts, one, two: the texts are packed as they are added or by
  // fewer threads ahead, and the packets are written here or by fewer threads.
  BuildCollectionAndRelease();
  const Outcome reference = Install(start, {});
  EXPECT_NE(Differing(reference.at_end, start), "");
  for (int allowed : {0, 1, 2}) {
    SCOPED_TRACE("starts " + std::to_string(allowed));
    platform::LimitWorkerStartsForTest(allowed);
    const Outcome limited = Install(start, {});
    platform::LimitWorkerStartsForTest(-1);
    EXPECT_EQ(limited.code, reference.code);
    EXPECT_EQ(Differing(limited.at_end, reference.at_end), "");
    EXPECT_TRUE(limited.others.empty()) << limited.others.front();
  }
}

// Another program (a process of its own) holds a packet's lock while it
// changes the packet, after the install has read the packet's directory
// ahead (while the progress window opened) and before the install may open
// it: the install waits, and builds on the packet as that program left it,
// as the install item by item does.
TEST_F(InstallBatchTest, APacketChangedBeforeTheItemLoopReachesItIsReadAgain) {
  BuildCollectionAndRelease();
  fx.AddToCollection({{"ODD.TVO", "0050.PAS", "{ ODD: added by another program }\r\n", ""}});
  const std::string changed = fx.PacketBytes().at("ODD.TVO");
  ASSERT_NE(changed, start.at("ODD.TVO"));
  const std::string companion =
      platform::FileLock::CompanionOf((fx.Collection() / "ODD.TVO").string());
  pid_t other = -1;
  int release = -1;  // written to: the other program lets the lock go
  before_run = [&] {
    int go[2], held[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(held), 0);
    other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      const int fd = open(companion.c_str(), O_RDWR | O_CREAT, 0666);
      char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(held[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
      unlink(companion.c_str());
      _exit(0);
    }
    close(go[0]);
    close(held[1]);
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    close(held[0]);
    release = go[1];
  };
  at_first_item = [&] {
    // The directories are read ahead by now (a few small packets).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WriteFileBytes(fx.Collection() / "ODD.TVO", changed);
    const char c = 'x';
    ASSERT_EQ(write(release, &c, 1), 1);
    close(release);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(status, 0);
  };
  const Packets end = ExpectSameAsItemByItem();
  EXPECT_NE(end.at("ODD.TVO").find("0050.PAS"), std::string::npos);
}

// The items are worked ahead of the screen, but no packet takes its new
// form before the screen has shown the last item that changes it: while item
// 1 is shown (and the work has had time to finish), every packet on disk is
// as it was.
TEST_F(InstallBatchTest, NoPacketChangesBeforeTheScreenShowsItsLastItem) {
  BuildCollectionAndRelease();
  Packets at_first;
  at_first_item = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    at_first = fx.PacketBytes();
  };
  const Outcome done = Install(start, {});
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(Differing(at_first, start), "");
  EXPECT_NE(Differing(done.at_end, start), "");
  EXPECT_TRUE(done.others.empty()) << done.others.front();
}

TEST_F(InstallBatchTest, EscAfterItemKLeavesWhatTheItemByItemInstallLeaves) {
  BuildCollectionAndRelease();
  std::vector<Packets> ends;
  for (int k : {1, 5, 11, 0}) {
    SCOPED_TRACE("Esc after item " + std::to_string(k));
    ends.push_back(ExpectSameAsItemByItem(k));
    // Each stop leaves less than a later one.
    if (ends.size() > 1) {
      EXPECT_NE(Differing(ends[ends.size() - 2], ends.back()), "");
    }
  }
}

TEST_F(InstallBatchTest, AFatalBoxAtItemKLeavesWhatTheItemByItemInstallLeaves) {
  // Item 9 names a packet the collection does not have.
  BuildCollectionAndRelease("GONE.TVO");
  const Outcome reference = Install(start, {.item_by_item = true});
  ASSERT_EQ(reference.code, 1);
  ASSERT_FALSE(reference.at_box.empty());
  ASSERT_NE(Differing(reference.at_box, start), "");
  ExpectSameAsItemByItem();
}

// A packet that cannot be written (the disk full for it) ends the install
// through the fatal box with the status text, exit code 1; every packet is
// whole: as it was, or as the install leaves it.
TEST_F(InstallBatchTest, APacketThatCannotBeWrittenEndsInTheFatalBox) {
  // A packet too big for the file size the install may write, named by the
  // release beside the small ones.
  std::string big;
  for (unsigned i = 0, x = 7; big.size() < 200000; ++i, x = x * 1103515245u + 12345u)
    big += std::to_string(x >> 8) + (i % 9 == 0 ? "\r\n" : " ");
  fx.AddToCollection({{"BIG.TVO", "0001.PAS", big, ""}});
  BuildCollectionAndRelease();
  std::vector<Snippet> items = fx.release;
  items.push_back({"BIG.TVO", "0200.PAS", "{ BIG: one more }\r\n", ""});
  items.push_back({"CRT.TVO", "0201.PAS", "{ CRT: after the big one }\r\n", ""});
  fx.BuildRelease(items);
  start = fx.PacketBytes();
  const Outcome complete = Install(start, {.item_by_item = true});
  ASSERT_EQ(complete.code, 0);
  Restore(start);

  // The install with the file size limit, in a process of its own: its exit
  // code and the fatal box's words.
  const fs::path words = fx.Root() / "last_words.txt";
  auto limited_install = [&](const InstallerOptions& options) {
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{100000, 100000};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        auto backend = std::make_unique<platform::HeadlessBackend>();
        backend->PushPause(1);
        // Enter at the prompt, then the key that ends the box.
        backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter), ui::KeyWordFor(ui::kKeyEnter)});
        platform::Console console(std::move(backend));
        std::string last_words;
        const int code =
            RunInstaller(console, {"tavo-update", fx.Release().string()}, &last_words, options);
        WriteFileBytes(words, last_words);
        _exit(code);
      } catch (...) {
        _exit(101);
      }
    }
    int status = 0;
    EXPECT_GE(child, 0);
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Item by item, the run stops at BIG's item with the packets before it
  // written.
  ASSERT_EQ(limited_install({.item_by_item = true}), 1);
  const Packets by_item = fx.PacketBytes();
  Restore(start);

  EXPECT_EQ(limited_install({}), 1);
  EXPECT_EQ(ReadFileBytes(words), "ERROR : TAVO file. Disk is full");
  const Packets after = fx.PacketBytes();
  ASSERT_EQ(after.size(), start.size());
  EXPECT_EQ(after.at("BIG.TVO"), start.at("BIG.TVO"));
  // The failed write is seen while the packets after it are still being
  // written: the run stops where the item-by-item install stops, or after
  // the last item.
  for (const auto& [name, bytes] : after)
    EXPECT_TRUE(bytes == start.at(name) || bytes == complete.at_end.at(name) ||
                bytes == by_item.at(name))
        << name;
  EXPECT_TRUE(fx.OtherFiles().empty()) << fx.OtherFiles().front();
  std::string output;
  EXPECT_TRUE(fx.PacketsPass(&output)) << output;
}

}  // namespace
}  // namespace tavo::installer::testing
