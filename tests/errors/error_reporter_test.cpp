// The run-time error trap and the error box: which errors get the box and
// how it looks, which end plainly with their number.
#include "errors/error_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "common/host_files.h"
#include "common/processor_faults.h"
#include "common/screen_dump.h"
#include "env/startup.h"
#include "platform/console.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "ui/windows.h"

namespace tavo::errors {
namespace {

// Whether `s` holds an error address "SSSS:OOOO" at `at`.
bool AddressAt(const std::string& s, std::size_t at) {
  // The length is tested first: the colon test and the loop below index up to at + 8. Hex digits
  // count only as capitals.
  if (at + 9 > s.size() || s[at + 4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = s[at + i];
    if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}
std::size_t FindAddress(const std::string& s) {
  // Written as at + 9 <= size because size() - 9 would wrap round for a text shorter than an
  // address.
  for (std::size_t at = 0; at + 9 <= s.size(); ++at) {
    if (AddressAt(s, at)) return at;
  }
  return std::string::npos;
}
// "Runtime error N at SSSS:OOOO."
bool IsPlainMessage(const std::string& s, int number) {
  const std::string head = "Runtime error " + std::to_string(number) + " at ";
  // The 10 is nine characters of address and the full stop. For 202 the head has 21 characters, so
  // the message must have 31; with the length settled, the address and the last character can be
  // read.
  return s.size() == head.size() + 10 && s.compare(0, head.size(), head) == 0 &&
         AddressAt(s, head.size()) && s.back() == '.';
}

// Blanks are part of the texts, and an unknown number is set right in three places: "#300" but "#
// 37". The title is found in two steps, from code to category and from category to title.
TEST(ErrorTables, DescriptionsCategoriesTitles) {
  struct Case {
    std::uint16_t code;
    const char* description;
    const char* title;  // when no locus is known
  };
  const Case cases[] = {
      {2, "File not found ", " Catastrophic Error "},
      {7, "Memory Control Block Destroyed", " Catastrophic Error "},
      {94, "EMS Memory Swap Error", " Memory Error "},
      {98, "Disk Full", " Disk Error "},
      {101, "Disk write error", " Disk Error "},
      {106, "Invalid numeric format", " Catastrophic Error "},
      {159, "Printer out of paper", " Serial Device Error "},
      {163, "Sharing Confilct", " Network Problem "},
      {200, "Division by zero ", " Catastrophic Error "},
      {201, "Range check error ", " Memory Error "},
      {207, "Invalid floating point operation ", " Memory Error "},
      {300, "Unknown error #300 ", " Catastrophic Error "},
      {37, "Unknown error # 37 ", " Catastrophic Error "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorDescription(c.code), c.description) << c.code;
    EXPECT_EQ(CategoryTitle(ErrorCategory(c.code)), c.title) << c.code;
  }
  // Categories asked for directly, without a code: these two are a title that 98 and 101 also get
  // and one that no code in the table gives.
  EXPECT_EQ(CategoryTitle(2), " Disk Error ");
  EXPECT_EQ(CategoryTitle(3), " Network Error  ");
}

TEST(ErrorAddressText, FourAndFourHexDigits) {
  EXPECT_EQ((ErrorAddress{0x0F3A, 0x01C4}).Text(), "0F3A:01C4");
  // The address of a real function differs from build to build, so only its form can be checked,
  // not its digits.
  const std::string here =
      ErrorAddress::Of(reinterpret_cast<const void*>(&ErrorDescription)).Text();
  EXPECT_TRUE(here.size() == 9 && AddressAt(here, 0)) << here;
  EXPECT_EQ(PlainRuntimeMessage(202, {0x0001, 0x2A3C}), "Runtime error 202 at 0001:2A3C.");
}

using tavo::testing::Divide;
using tavo::testing::kSanitized;
using tavo::testing::Recurse;

// The screen dump `actual` against tests/errors/screens/NAME.txt (rewritten
// from `actual` with TAVO_UPDATE_SCREENS=1).
void ExpectScreen(const std::string& actual, const std::string& name) {
  const std::string path = testing::ExpectedScreenPath("errors", name);
  const char* update = std::getenv("TAVO_UPDATE_SCREENS");
  // Only the value "1" rewrites the expected file, and then nothing is compared. Otherwise a
  // difference leaves the new dump beside the expected one, as NAME.txt.actual, for comparison.
  if (update != nullptr && std::string(update) == "1") {
    testing::WriteFileBytes(path, actual);
    return;
  }
  const std::string expected = testing::ReadFileBytes(path);
  if (expected != actual) testing::WriteFileBytes(path + ".actual", actual);
  EXPECT_EQ(expected, actual) << "screen " << name << " differs; see " << path << ".actual";
}

// The box is on the screen only while it waits for a key, so the read-key hook is where the tests
// look at it: it records the screen and the blink state, then answers 13 to let the box end.
// console_, ui_ and reporter_ are built on one another and must keep this order.
class ErrorBoxTest : public ::testing::Test {
 protected:
  ErrorBoxTest()
      : console_(std::make_unique<platform::HeadlessBackend>()), ui_(console_), reporter_(ui_) {
    // Something on the screen that the box must give back.
    ui::FillRect(console_, ui::Rect{1, 1, 25, 80}, 0x07, 0xB1);
    ui_.windows.OpenWindow(ui::Rect::Sized({5, 10}, 10, 40), 0x1F, 0x1F, 1, ui::ShadowType::None,
                           ui::CloseEffect::None);
    ui_.SetReadKeyHook([this] {
      ++keys_read_;
      // The error address changes with every build: the dump shows "SSSS:OOOO"
      // in its place.
      const std::string row12 = testing::ScreenText(console_, 12, 1, 80);
      // The address is saved before it is painted over, and the dump is taken after that, so
      // address_ holds the real one and the dump stays the same in every build. Text positions
      // count from 0 and columns from 1, hence the + 1.
      if (const std::size_t at = FindAddress(row12); at != std::string::npos) {
        address_ = row12.substr(at, 9);
        const int col = static_cast<int>(at) + 1;
        console_.PutText({12, col}, console_.At({12, col}).attr, "SSSS:OOOO");
      }
      shown_ = testing::DumpScreen(console_);
      title_row_ = testing::ScreenText(console_, 10, 1, 80);
      code_row_ = testing::ScreenText(console_, 13, 1, 80);
      description_row_ = testing::ScreenText(console_, 14, 1, 80);
      blink_while_shown_ = console_.BlinkBit() != 0;
      return std::uint8_t{13};
    });
  }

  platform::Console console_;
  ui::Ui ui_;
  ErrorReporter reporter_;
  std::string shown_, address_, title_row_, code_row_, description_row_;
  // Starts as true, so the check that blinking was off can pass only if the hook ran and saw it
  // off.
  bool blink_while_shown_ = true;
  int keys_read_ = 0;
};

TEST_F(ErrorBoxTest, ErrorsThatGetTheBox) {
  struct Case {
    const char* screen;  // expected dump, or nullptr
    std::function<void()> body;
    const char* title;
    const char* code;
    const char* description;
  };
  // Takes the quotient so that the division has a use. The error leaves the body before the
  // assignment, and sink is still 0 at the end.
  int sink = 0;
  // The box gives the code in decimal and as four hex digits: 200 is $00C8 and 101 is $0065.
  const Case cases[] = {
      {"division_by_zero", [&] { sink = Divide(7); }, " Catastrophic Error ", "200 - $00C8",
       "Division by zero "},
      {"io_error_101", [] { RaiseRuntimeError(101); }, " Disk Error ", "101 - $0065",
       "Disk write error"},
      // Below 98 the operating system's code and locus speak: a disk file.
      {nullptr, [] { RaiseRuntimeError(2); }, " Disk Error ", "2 - $0002", "File not found "},
      {nullptr, [] { RaiseRuntimeError(kRangeCheck); }, " Memory Error ", "201 - $00C9",
       "Range check error "},
      {nullptr, [] { RaiseRuntimeError(kInvalidPointer); }, " Memory Error ", "204 - $00CC",
       "Invalid pointer operation "},
  };
  for (const Case& c : cases) {
    keys_read_ = 0;
    // The trap closes every window, so each round needs a new one to close. The first round has
    // two, counting the one from the constructor.
    ui_.windows.OpenWindow(ui::Rect::Sized({5, 10}, 10, 40), 0x1F, 0x1F, 1, ui::ShadowType::None,
                           ui::CloseEffect::None);
    const TrapOutcome end = RunTrapped(reporter_, c.body);
    EXPECT_TRUE(end.trapped) << c.code;
    // An error shown in the box ends with code 0 and no plain message: its number is on the screen
    // instead.
    EXPECT_EQ(end.exit_code, 0) << c.code;
    EXPECT_EQ(end.plain_message, "") << c.code;
    EXPECT_EQ(keys_read_, 1) << c.code;
    EXPECT_NE(title_row_.find(c.title), std::string::npos) << c.code << title_row_;
    EXPECT_NE(code_row_.find(std::string(":  ") + c.code), std::string::npos) << code_row_;
    EXPECT_NE(description_row_.find(std::string(":  ") + c.description), std::string::npos)
        << description_row_;
    // The address the reporter keeps is the one the user saw in row 12.
    EXPECT_EQ(reporter_.source(), address_) << c.code;
    EXPECT_FALSE(blink_while_shown_) << c.code;
    if (c.screen != nullptr) ExpectScreen(shown_, c.screen);
    // Every window closed, the screen beneath given back, blinking again.
    EXPECT_EQ(ui_.windows.Count(), 0) << c.code;
    // Row 5, column 10 is the upper left corner of the window, so the fill character there shows
    // that the screen beneath came back.
    EXPECT_EQ(testing::ScreenText(console_, 5, 10, 3), "\xB1\xB1\xB1") << c.code;
    EXPECT_NE(console_.BlinkBit(), 0) << c.code;
  }
  EXPECT_EQ(sink, 0);
}

// These errors must reach neither the screen nor the keyboard: the dump stays equal and keys_read_
// stays 0 through the whole test. A failed C++ allocation counts as heap overflow, 203.
TEST_F(ErrorBoxTest, ErrorsThatEndPlainlyWithTheirNumber) {
  struct Case {
    std::function<void()> body;
    int exit_code;
  };
  const Case cases[] = {
      {[] { RaiseRuntimeError(kStackOverflow); }, 202},
      {[] { RaiseRuntimeError(kHeapOverflow); }, 203},
      {[] { throw std::bad_alloc(); }, 203},
      {[] { RaiseRuntimeError(208); }, 208},
  };
  for (const Case& c : cases) {
    const std::string before = testing::DumpScreen(console_);
    const TrapOutcome end = RunTrapped(reporter_, c.body);
    EXPECT_TRUE(end.trapped);
    EXPECT_EQ(end.exit_code, c.exit_code);
    EXPECT_TRUE(IsPlainMessage(end.plain_message, c.exit_code)) << end.plain_message;
    EXPECT_EQ(keys_read_, 0);
    EXPECT_EQ(testing::DumpScreen(console_), before);
  }
  // A real stack overflow ends the same way.
  if (!kSanitized) {  // the address sanitizer watches the stack itself
    int sink = 0;
    // The recursion is cut off by the trap, so the assignment to sink does not happen.
    const TrapOutcome end = RunTrapped(reporter_, [&] { sink = Recurse(0); });
    EXPECT_EQ(end.exit_code, 202);
    EXPECT_TRUE(IsPlainMessage(end.plain_message, 202)) << end.plain_message;
    EXPECT_NE(end.plain_message, "Runtime error 202 at 0000:0000.");  // where it happened
    EXPECT_EQ(keys_read_, 0);
    EXPECT_EQ(sink, 0);
  }
  // An old operating system has no extended error to give: no code, no box.
  reporter_.SetDosVersion(2, 11);
  const TrapOutcome end = RunTrapped(reporter_, [] { RaiseRuntimeError(2); });
  EXPECT_EQ(end.exit_code, 2);
  EXPECT_EQ(keys_read_, 0);
}

// ProgramExit is a wanted way out, not an error, so it must leave RunTrapped unchanged.
TEST_F(ErrorBoxTest, OtherWaysOutPassThroughAndTheTrapIsDisarmedAfter) {
  struct sigaction before {};
  // Read before the first RunTrapped and compared after the second, so the handler must be back
  // both after an exception and after a normal return.
  sigaction(SIGFPE, nullptr, &before);
  EXPECT_THROW(RunTrapped(reporter_, [] { throw env::ProgramExit{1}; }), env::ProgramExit);
  const TrapOutcome normal = RunTrapped(reporter_, [] {});
  EXPECT_FALSE(normal.trapped);
  EXPECT_EQ(normal.exit_code, 0);
  struct sigaction after {};
  sigaction(SIGFPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(keys_read_, 0);
}

}  // namespace
}  // namespace tavo::errors
