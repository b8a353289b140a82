/*
 * Turns the cells of a console into a text dump and checks it against a stored one. DumpScreen
 * walks the screen twice, first for the glyphs through ScreenText and then for the attributes,
 * with rows and columns counted from 1. ScreenMatchesFile takes one dump and either stores it as
 * the expected file or compares the two byte for byte. Only when they differ are both split into
 * lines, to build the failure message.
 */
#include "common/screen_dump.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/cp437.h"

namespace tavo::testing {

namespace {

// Letters are handed out in this order, so the 71 characters cover 71 different attributes;
// further ones share '?' but still get their own legend entries.
constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+*=<>%&$@";

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return n < 10 ? "0" + s : s;
}

// Keeps the low eight bits, high digit first: 31 gives "1F".
std::string Hex2(int v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[(v >> 4) & 15], kHex[v & 15]};
}

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ScreenText(const platform::Console& con, int row, int col, int len) {
  std::string s;
  // A run past the right edge is cut, not wrapped: on 80 columns, col 78 with len 10 gives three
  // characters.
  for (int c = col; c < col + len && c <= con.Columns(); ++c) {
    s += static_cast<char>(con.At({row, c}).ch);
  }
  return s;
}

std::string DumpScreen(const platform::Console& con) {
  std::ostringstream out;
  out << "screen " << con.Columns() << "x" << con.Rows() << "\ntext\n";
  for (int r = 1; r <= con.Rows(); ++r) {
    std::string raw = ScreenText(con, r, 1, con.Columns());
    // The closing bar keeps trailing blanks of a row visible in the file.
    out << TwoDigits(r) << "|" << platform::Cp437ToUtf8(raw) << "|\n";
  }
  out << "attributes\n";
  std::map<int, char> letter;
  // The map iterates by attribute value, so this list keeps the order of first appearance for the
  // legend.
  std::vector<int> order;
  for (int r = 1; r <= con.Rows(); ++r) {
    out << TwoDigits(r) << "|";
    for (int c = 1; c <= con.Columns(); ++c) {
      const int a = con.At({r, c}).attr;
      auto it = letter.find(a);
      if (it == letter.end()) {
        // The count of attributes seen so far is the index of the next letter: the first gets 'a',
        // the second 'b'.
        const std::size_t i = order.size();
        const char l = i < kLetters.size() ? kLetters[i] : '?';
        it = letter.emplace(a, l).first;
        order.push_back(a);
      }
      out << it->second;
    }
    out << "|\n";
  }
  out << "legend";
  for (int a : order) out << " " << letter[a] << "=" << Hex2(a);
  out << "\n";
  return out.str();
}

std::string ExpectedScreenPath(const std::string& folder, const std::string& name) {
  return std::string(TAVO_SOURCE_DIR) + "/tests/" + folder + "/screens/" + name + ".txt";
}

::testing::AssertionResult ScreenMatchesFile(const platform::Console& con,
                                             const std::string& path) {
  const std::string actual = DumpScreen(con);
  const char* update = std::getenv("TAVO_UPDATE_SCREENS");
  // Only the exact value "1" rewrites the file; the test then passes without comparing anything.
  if (update != nullptr && std::string(update) == "1") {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "written " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::ofstream(path + ".actual", std::ios::binary) << actual;
    return ::testing::AssertionFailure()
           << "no expected screen " << path << " (actual written to " << path << ".actual)";
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string expected = buf.str();
  if (expected == actual) return ::testing::AssertionSuccess();
  std::ofstream(path + ".actual", std::ios::binary) << actual;
  const auto e = SplitLines(expected);
  const auto a = SplitLines(actual);
  auto failure = ::testing::AssertionFailure();
  failure << "screen differs from " << path << " (actual in " << path << ".actual)\n";
  int shown = 0;
  for (std::size_t i = 0; i < std::max(e.size(), a.size()) && shown < 6; ++i) {
    const std::string el = i < e.size() ? e[i] : "<none>";
    const std::string al = i < a.size() ? a[i] : "<none>";
    if (el != al) {
      failure << "line " << (i + 1) << "\n  expected: " << el << "\n  actual:   " << al << "\n";
      ++shown;
    }
  }
  return failure;
}

}  // namespace tavo::testing
