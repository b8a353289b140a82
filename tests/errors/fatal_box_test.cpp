// The fatal box: which message a status gives, and whether the program ends.
#include "errors/fatal_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/host_files.h"
#include "common/screen_dump.h"
#include "env/startup.h"
#include "platform/console.h"
#include "ui/ui.h"
#include "ui/windows.h"

namespace tavo::errors {
namespace {

// Only the remainder counts: 20008 gives 8 and 10000 gives 0, which has no message. Status 8 has a
// text of its own without "TAVO file", and 9964 and 9965 share one.
TEST(CheckStatusMessage, ByStatusModulo10000) {
  struct Case {
    std::uint16_t code;
    const char* message;
  };
  const Case cases[] = {
      {0, ""},
      {10000, ""},
      {8, "ERROR : out of memory"},
      {20008, "ERROR : out of memory"},
      {9964, "ERROR : BAD TAVO file format"},
      {9965, "ERROR : BAD TAVO file format"},
      {9962, "ERROR : TAVO file. Bad CRC, file is probably corrupted"},
      {19962, "ERROR : TAVO file. Bad CRC, file is probably corrupted"},
      {1, "ERROR : TAVO file. Unknown error code 0001"},
      {101, "ERROR : TAVO file. Disk is full"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckStatusMessage(c.code), c.message) << c.code;
}

class FatalBoxTest : public ::testing::Test {
 protected:
  FatalBoxTest() : console_(std::make_unique<platform::HeadlessBackend>()), ui_(console_) {
    // Called while the box waits, so the dump shows the box; the blank it returns is the key that
    // ends the wait.
    ui_.SetReadKeyHook([this] {
      ++keys_read_;
      shown_ = testing::DumpScreen(console_);
      return std::uint8_t{' '};
    });
  }
  platform::Console console_;
  ui::Ui ui_;
  // Starts non-zero so that clearing it can be seen. checker_ is built from it and from ui_, so
  // both stay declared above.
  std::uint16_t status_ = 9964;
  StatusChecker checker_{ui_, status_};
  std::string shown_;
  int keys_read_ = 0;
};

TEST_F(FatalBoxTest, ZeroStatusShowsNothing) {
  checker_.CheckStatus(0);
  checker_.CheckStatus(10000);
  EXPECT_EQ(keys_read_, 0);
}

TEST_F(FatalBoxTest, NonZeroStatusEndsTheProgramWithOne) {
  for (std::uint16_t code : {std::uint16_t{8}, std::uint16_t{20008}, std::uint16_t{9964}}) {
    try {
      checker_.CheckStatus(code);
      // Reached only if no exception came: a stop is thrown as ProgramExit, which lets the test go
      // on to the next code.
      ADD_FAILURE() << "CheckStatus(" << code << ") returned";
    } catch (const env::ProgramExit& e) {
      EXPECT_EQ(e.code, 1);
    }
  }
  EXPECT_EQ(keys_read_, 3);
  EXPECT_EQ(status_, 9964);  // a stop leaves the status as it was
}

TEST_F(FatalBoxTest, BoxWithoutStopWaitsClearsTheStatusAndRestoresTheScreen) {
  ui_.colors.Select(env::kCyanSet, false);
  // Taken after the colour set is chosen, so the comparison covers only what the box itself
  // changes.
  const std::string before = testing::DumpScreen(console_);
  checker_.FatalBox("ERROR : BAD TAVO file format", false);
  EXPECT_EQ(keys_read_, 1);
  // Without a stop the program goes on, so the caller's status is set back from 9964 to 0.
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(testing::DumpScreen(console_), before);

  // The box as the user sees it: centred on the middle row in colour entry 8.
  const std::string path = testing::ExpectedScreenPath("errors", "fatal_box");
  const char* update = std::getenv("TAVO_UPDATE_SCREENS");
  if (update != nullptr && std::string(update) == "1") {
    testing::WriteFileBytes(path, shown_);
  } else {
    EXPECT_EQ(testing::ReadFileBytes(path), shown_);
  }
}

}  // namespace
}  // namespace tavo::errors
