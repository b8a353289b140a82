// Whole screens as readable text, for tests: the text of every row as its
// code page 437 glyphs, then the attributes of every row, one letter per
// cell, with a legend of the letters (given in order of first appearance).
//
//   screen 80x25
//   text
//   01|▒▒▒▒...|
//   attributes
//   01|aaaa...|
//   legend a=07 b=78
//
// Expected screens live in files; a test compares with ScreenMatchesFile.
// With TAVO_UPDATE_SCREENS=1 in the environment the files are (re)written
// from the screen instead, for a reviewer to read in the diff.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace tavo::testing {

std::string DumpScreen(const platform::Console& con);

// The raw code page 437 text of `len` cells from (row, col).
std::string ScreenText(const platform::Console& con, int row, int col, int len);

// `<source>/tests/<folder>/screens/<name>.txt`
std::string ExpectedScreenPath(const std::string& folder, const std::string& name);

// Compares the screen with the dump in `path`; on a difference the message
// names the first differing lines and the actual dump is written beside the
// expected one as `<path>.actual`.
::testing::AssertionResult ScreenMatchesFile(const platform::Console& con, const std::string& path);

}  // namespace tavo::testing
