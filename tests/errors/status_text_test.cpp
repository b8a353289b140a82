/*
 * Checks the table of status texts, where the remainder by 10000 chooses the text, and the
 * fallback text for codes the table does not have.
 */
#include "errors/status_text.h"

#include <gtest/gtest.h>

namespace tavo::errors {
namespace {

TEST(StatusText, LooksUpTheCodeModuloTenThousand) {
  struct Case {
    std::uint16_t code;
    const char* text;
  } cases[] = {
      {0, "Ok"},
      {2, "File not found"},
      {10002, "File not found"},
      {101, "Disk is full"},
      {9911, "file already exists"},
      {19906, "No files in TAVO file"},
      {19962, "Bad CRC, file is probably corrupted"},
      {9964, "Bad archive file format"},
      {9966, "Not a ZIP file"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.code), c.text) << c.code;
}

// The lookup uses the remainder but the message prints the code as given: 10001 is looked up as 1
// and shown as 10001, while 7 is filled up to 0007.
TEST(StatusText, UnknownCodesShowTheFullCodeWithAtLeastFourDigits) {
  EXPECT_EQ(StatusText(7), "Unknown error code 0007");
  EXPECT_EQ(StatusText(1), "Unknown error code 0001");
  EXPECT_EQ(StatusText(10001), "Unknown error code 10001");
  EXPECT_EQ(StatusText(65535), "Unknown error code 65535");
}

}  // namespace
}  // namespace tavo::errors
