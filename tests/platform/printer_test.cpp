#include "platform/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  const std::vector<std::tuple<int, int, std::string>> cases = {
      {0, 0, "LPT1"}, {1, 0, "LPT1"}, {2, 1, "LPT2"}, {3, 2, "LPT3"}, {4, 0, "LPT1"}, {255, 0, "LPT1"}};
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
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("printer_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
  }
  void TearDown() override {
    for (int p = 0; p < 3; ++p) ::unsetenv(PrinterSetting(p).c_str());
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A stand-in spooler on PATH: keeps its arguments and its standard input.
  void FakeSpooler(int exit_code) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "lpr") << "#!/bin/sh\n"
                               << "echo \"$@\" >> '" << (dir_ / "args").string() << "'\n"
                               << "cat >> '" << (dir_ / "jobs").string() << "'\n"
                               << "echo '--' >> '" << (dir_ / "jobs").string() << "'\n"
                               << "exit " << exit_code << "\n";
    fs::permissions(bin / "lpr", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  fs::path dir_;
  std::string old_path_;
};

TEST_F(HostPrinterTest, FileDestinationPerPort) {
  ::setenv("TAVO_LPT2", (dir_ / "lpt2.out").c_str(), 1);
  HostPrinterService host;
  PrinterDevice dev(host);
  dev.SelectPrinter(2);
  EXPECT_EQ(dev.WriteLine("first"), 0);
  EXPECT_EQ(dev.Write("\x0c\r\n"), 0);
  EXPECT_EQ(Slurp(dir_ / "lpt2.out"), "first\r\n\x0c\r\n");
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
  EXPECT_EQ(Slurp(dir_ / "jobs"), "page one\r\n\x0c--\nqueued\r\n--\n");
  EXPECT_EQ(Slurp(dir_ / "args"), "\n-P office; rm -rf /\n");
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
