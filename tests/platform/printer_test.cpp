#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/host_files.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

// A port that answers with scripted statuses (the last one repeats) and keeps
// what it printed.
class ScriptedPort : public PrinterService {
 public:
  explicit ScriptedPort(std::deque<std::uint8_t> statuses) : statuses_(std::move(statuses)) {}
  std::uint8_t PrintChar(int port, std::uint8_t ch) override {
    last_port = port;
    const std::uint8_t s = statuses_.front();
    if (statuses_.size() > 1) statuses_.pop_front();
    if (s & kPrinterSelected) printed.push_back(static_cast<char>(ch));
    return s;
  }
  std::string printed;
  int last_port = -1;

 private:
  std::deque<std::uint8_t> statuses_;
};

TEST(PrinterDevice, SelectPrinterPortsAndNames) {
  ScriptedPort port({0x90});
  PrinterDevice dev(port);
  EXPECT_EQ(dev.Name(), "LPT1");
  const std::vector<std::tuple<int, int, std::string>> cases = {{0, 0, "LPT1"}, {1, 0, "LPT1"},
                                                                {2, 1, "LPT2"}, {3, 2, "LPT3"},
                                                                {4, 0, "LPT1"}, {255, 0, "LPT1"}};
  for (const auto& [n, p, name] : cases) {
    dev.SelectPrinter(static_cast<std::uint8_t>(n));
    EXPECT_EQ(dev.Port(), p) << n;
    EXPECT_EQ(dev.Name(), name) << n;
  }
  dev.SelectPrinter(3);
  EXPECT_EQ(dev.WriteLine("x"), 0);
  EXPECT_EQ(port.last_port, 2);
}

TEST(PrinterDevice, OnlyTheSelectedBitCounts) {
  struct Case {
    std::uint8_t status;
    int result;
  };
  for (const Case c : {Case{144, 0}, Case{48, 0}, Case{0x19, 0}, Case{8, 8}, Case{0x80, 0x80}}) {
    ScriptedPort port({c.status});
    PrinterDevice dev(port);
    EXPECT_EQ(dev.WriteLine("abc"), c.result) << int(c.status);
    EXPECT_EQ(port.printed, c.result == 0 ? "abc\r\n" : "") << int(c.status);
    EXPECT_EQ(dev.Pending(), c.result == 0 ? 0u : 5u);
  }
}

TEST(PrinterDevice, FailedCharactersStayAndAreSentLater) {
  // Two characters print, the third fails: it and the rest stay buffered.
  ScriptedPort port({0x90, 0x90, 0x08, 0x90});
  PrinterDevice dev(port);
  EXPECT_EQ(dev.Write("abcd"), 8);
  EXPECT_EQ(port.printed, "ab");
  EXPECT_EQ(dev.Pending(), 2u);
  EXPECT_EQ(dev.Write("e"), 0);
  EXPECT_EQ(port.printed, "abcde");
}

TEST(PrinterDevice, DownPortKeepsAtMostOneBuffer) {
  ScriptedPort port({0x08});
  PrinterDevice dev(port);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(dev.WriteLine(std::string(100, 'x')), 8);
  EXPECT_EQ(dev.Pending(), PrinterDevice::kBufferSize);
}

class HostPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { old_path_ = ::getenv("PATH") ? ::getenv("PATH") : ""; }
  void TearDown() override {
    for (int p = 0; p < 3; ++p) ::unsetenv(PrinterSetting(p).c_str());
    ::setenv("PATH", old_path_.c_str(), 1);
  }
  // A stand-in spooler on PATH: keeps its arguments and its standard input.
  void FakeSpooler(int exit_code) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const std::string args = (dir_ / "args").string(), jobs = (dir_ / "jobs").string();
    tavo::testing::WriteFileBytes(bin / "lpr", "#!/bin/sh\necho \"$@\" >> '" + args +
                                                   "'\ncat >> '" + jobs + "'\necho '--' >> '" +
                                                   jobs + "'\nexit " + std::to_string(exit_code) +
                                                   "\n");
    fs::permissions(bin / "lpr", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  tavo::testing::TempFolder folder_{"printer_"};
  fs::path dir_ = folder_.path();
  std::string old_path_;
};

// Runs `body` in a child process and gives its exit code, or -1 when it had
// not ended after `limit` (it is killed then): a destination that blocks for
// good must not hang the test.
int InChild(const std::function<int()>& body,
            std::chrono::seconds limit = std::chrono::seconds(60)) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostPrinterTest, FileDestinationPerPort) {
  ::setenv("TAVO_LPT2", (dir_ / "lpt2.out").c_str(), 1);
  HostPrinterService host;
  PrinterDevice dev(host);
  dev.SelectPrinter(2);
  EXPECT_EQ(dev.WriteLine("first"), 0);
  EXPECT_EQ(dev.Write("\x0c\r\n"), 0);
  EXPECT_EQ(tavo::testing::ReadFileBytes(dir_ / "lpt2.out"), "first\r\n\x0c\r\n");
}

TEST_F(HostPrinterTest, UnwritableDestinationIsNotSelected) {
  // A directory cannot be opened for writing, not even by root.
  ::setenv("TAVO_LPT1", dir_.c_str(), 1);
  HostPrinterService host;
  EXPECT_EQ(host.PrintChar(0, 'x') & kPrinterSelected, 0);
  PrinterDevice dev(host);
  EXPECT_NE(dev.WriteLine("lost"), 0);
  EXPECT_EQ(host.PrintChar(7, 'x') & kPrinterSelected, 0);
}

// A FIFO that nobody opens for reading, or whose reader takes nothing: after
// the bounded wait the port answers "not selected", and once it has, it
// answers at once (a hundred lines in far less than a hundred waits).
TEST_F(HostPrinterTest, BlockingFifoIsNotSelectedAfterTheWait) {
  const fs::path fifo = dir_ / "lpt1.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("TAVO_LPT1", fifo.c_str(), 1);
  const auto no_reader = [] {
    HostPrinterService host;
    PrinterDevice dev(host);
    if (dev.WriteLine("nobody reads this") != kPrinterIoError) return 1;
    for (int i = 0; i < 100; ++i) {
      if (dev.WriteLine("still nobody") == 0) return 2;
    }
    return 0;
  };
  EXPECT_EQ(InChild(no_reader, std::chrono::seconds(60)), 0);

  // A reader that keeps the FIFO open and never reads: the pipe fills up.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto full = [] {
    HostPrinterService host;
    PrinterDevice dev(host);
    const std::string line(1000, 'x');
    for (int i = 0; i < 1000; ++i) {
      if (dev.WriteLine(line) != 0) return 0;  // refused once the pipe is full
    }
    return 1;
  };
  EXPECT_EQ(InChild(full, std::chrono::seconds(60)), 0);
  ::close(reader);
}

// A reader that comes within the wait gets the text.
TEST_F(HostPrinterTest, FifoReaderComingLateGetsTheText) {
  const fs::path fifo = dir_ / "late.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("TAVO_LPT1", fifo.c_str(), 1);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    got = tavo::testing::ReadFileBytes(fifo);
  });
  {
    HostPrinterService host;
    PrinterDevice dev(host);
    EXPECT_EQ(dev.WriteLine("late but there"), 0);
  }  // closing the port ends the reader's file
  reader.join();
  EXPECT_EQ(got, "late but there\r\n");
}

// A spooler that neither reads its job nor ends is stopped after the wait.
TEST_F(HostPrinterTest, HangingSpoolerIsNotSelected) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  tavo::testing::WriteFileBytes(bin / "lpr", "#!/bin/sh\nexec sleep 600\n");
  fs::permissions(bin / "lpr", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  const auto hand_over = [] {
    HostPrinterService host;
    PrinterDevice dev(host);
    if (dev.WriteLine("page") != 0) return 2;
    return dev.Write("\x0c") == kPrinterIoError ? 0 : 1;
  };
  EXPECT_EQ(InChild(hand_over, std::chrono::seconds(60)), 0);
}

TEST_F(HostPrinterTest, SpoolerGetsOneJobPerPageOnStandardInput) {
  FakeSpooler(0);
  ::setenv("TAVO_LPT3", "lpr:office; rm -rf /", 1);
  {
    HostPrinterService host;
    PrinterDevice dev(host);
    dev.SelectPrinter(1);
    EXPECT_EQ(dev.WriteLine("page one"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "jobs"));  // nothing until the page ends
    EXPECT_EQ(dev.Write("\x0c\r\n"), 0);
    dev.SelectPrinter(3);
    EXPECT_EQ(dev.WriteLine("queued"), 0);
    // The blank rest of port 1's job ("\r\n") is not sent; port 3's is, at release.
  }
  EXPECT_EQ(tavo::testing::ReadFileBytes(dir_ / "jobs"), "page one\r\n\x0c--\nqueued\r\n--\n");
  EXPECT_EQ(tavo::testing::ReadFileBytes(dir_ / "args"), "\n-P office; rm -rf /\n");
}

TEST_F(HostPrinterTest, FailingSpoolerAnswersNotSelected) {
  FakeSpooler(1);
  HostPrinterService host;
  PrinterDevice dev(host);
  EXPECT_EQ(dev.WriteLine("text"), 0);
  EXPECT_EQ(dev.Write("\x0c"), kPrinterIoError);
}

}  // namespace
}  // namespace tavo::platform
