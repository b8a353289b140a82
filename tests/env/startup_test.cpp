/*
 * Checks how a program gets its shared resources at the start and gives them back at the end. An
 * ExitChain collects procedures and runs them newest first; one that throws does not keep the
 * older ones from running. A SharedUnit, made from the program's name, remembers the start
 * directory and allocates the snippet buffer, then puts its own procedure on the chain, which
 * calls the supplied steps in a fixed order. The name also decides whether the settings are saved.
 */
#include "env/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/host_files.h"
#include "platform/host_drive.h"

namespace tavo::env {
namespace {

// A procedure leaves the chain when it has run, so the second Run adds nothing to the list.
TEST(ExitChainTest, RunsInReverseOnceEachAndSurvivesFailingProcedures) {
  ExitChain chain;
  std::vector<std::string> ran;
  chain.Install([&] { ran.push_back("screen"); });
  chain.Install([&] { ran.push_back("printer"); });
  chain.Install([&] {
    ran.push_back("trap");
    throw ProgramExit{1};  // a way out from inside the chain
  });
  chain.Install([&] {
    ran.push_back("shared");
    // Installed while the chain runs: runs next, before the older ones.
    chain.Install([&] { ran.push_back("late"); });
  });
  chain.Run();
  chain.Run();  // nothing is left to run twice
  EXPECT_EQ(ran, (std::vector<std::string>{"shared", "late", "trap", "printer", "screen"}));
  EXPECT_TRUE(chain.Empty());
}

// 64000 bytes of the free block are held back, and the rest is kept between 1 and 64000. 100000
// gives 36000; 128001 leaves 64001, cut to 64000; 64000 leaves nothing, raised to 1.
TEST(SnippetBufferTest, SizeFollowsTheLargestFreeBlock) {
  struct Case {
    std::int64_t free;
    std::size_t size;
  };
  for (const Case& c : {Case{300000, 64000}, Case{128001, 64000}, Case{128000, 64000},
                        Case{100000, 36000}, Case{64001, 1}, Case{64000, 1}, Case{0, 1}}) {
    EXPECT_EQ(SnippetBufferSizeFor(c.free), c.size) << c.free;
  }
}

TEST(SharedUnitTest, PrinterPortAndTextExtension) {
  struct Case {
    const char* setting;
    int ports;
    int number;
    const char* after;
  };
  // A port that is malformed or beyond the number present becomes port 1, and the setting is
  // rewritten to match: LPT3 with two ports turns into LPT1.
  for (const Case& c :
       {Case{"LPT3", 1, 1, "LPT1"}, Case{"LPT3", 3, 3, "LPT3"}, Case{"LPT3", 2, 1, "LPT1"},
        Case{"LPT2", 2, 2, "LPT2"}, Case{"PRN", 3, 1, "LPT1"}, Case{"LPT4", 3, 1, "LPT1"},
        Case{"LPT", 3, 1, "LPT1"}}) {
    std::string setting = c.setting;
    EXPECT_EQ(ChoosePrinterPort(setting, c.ports), c.number) << c.setting << " " << c.ports;
    EXPECT_EQ(setting, c.after);
  }
  EXPECT_EQ(CleanTextExtension("*.TXT"), "TXT");
  EXPECT_EQ(CleanTextExtension("PAS"), "PAS");
}

TEST(SharedUnitTest, SettingsOnlyForAProgramNamedKlip) {
  EXPECT_TRUE(SharedUnit("/usr/bin/KLIPAD").UsesSettingsFile());
  EXPECT_TRUE(SharedUnit("./xKLIPy").UsesSettingsFile());
  EXPECT_FALSE(SharedUnit("/usr/bin/klipad").UsesSettingsFile());
  EXPECT_FALSE(SharedUnit("tavo-update").UsesSettingsFile());
}

TEST(SharedUnitTest, ExitRestoresInOrderAndGoesBackToTheStartDirectory) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const tavo::testing::TempFolder folder("startup_test_");
  const fs::path root = folder.path();
  fs::create_directories(root / "sub");
  setenv(platform::kDriveCSetting, root.c_str(), 1);
  fs::current_path(root);

  for (const char* name : {"tavo-update", "KLIPAD"}) {
    SharedUnit unit(name);
    unit.RememberStartDirectory();
    unit.AllocateSnippetBuffer(300000);
    ASSERT_EQ(unit.SnippetBuffer().size(), 64000u);
    std::vector<std::string> steps;
    ExitChain chain;
    chain.Install([&] { steps.push_back("screen layer"); });
    // Installed after the screen layer's procedure and therefore run before it.
    unit.InstallExit(chain, {.close_windows = [&] { steps.push_back("windows"); },
                             .save_settings = [&] { steps.push_back("settings"); },
                             .dispose_list = [&] { throw 1; },  // a failing step
                             .restore_mode = [&] { steps.push_back("mode"); },
                             .normal_cursor = [&] { steps.push_back("cursor"); }});
    fs::current_path(root / "sub");  // the run moved elsewhere
    chain.Run();
    std::vector<std::string> want{"windows", "mode", "cursor", "screen layer"};
    // Only the KLIPAD round saves, directly after the windows close. The step that throws adds no
    // entry and does not stop the mode and cursor steps behind it.
    if (unit.UsesSettingsFile()) want.insert(want.begin() + 1, "settings");
    EXPECT_EQ(steps, want) << name;
    EXPECT_FALSE(unit.SnippetBufferAllocated());
    EXPECT_EQ(fs::current_path(), root) << name;
  }
  // Leaves the temporary directory before folder goes out of scope.
  fs::current_path(before);
  unsetenv(platform::kDriveCSetting);
}

}  // namespace
}  // namespace tavo::env
