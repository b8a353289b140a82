/*
 * Builds repeatable filler text from a seed by appending words or random lines until the size is
 * reached, then cutting.
 */
#include "common/snippet_text.h"

#include <random>

namespace tavo::testing {

std::string SnippetText(std::size_t size, unsigned seed, Packing packing) {
  std::string text;
  if (packing == Packing::kPoorly) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
    std::mt19937 random(seed);
    while (text.size() < size) {
      // The "- 1" leaves out the terminating NUL of the array.
      for (int i = 0; i < 70; ++i) text += kChars[random() % (sizeof kChars - 1)];
      text += "\r\n";
    }
  } else {
    static const char* const kWords[] = {"BEGIN", "END;", "WriteLn", "(Count)",     "IF",
                                         "THEN",  "ELSE", "Result",  ":=",          "FOR",
                                         "I",     "TO",   "DO",      "Inc(Total);", "{ note }"};
    unsigned state = seed * 2654435761u + 1;
    while (text.size() < size) {
      // Unsigned wrap-around is intended; the picks use shifted bits because the lowest ones
      // repeat quickly.
      state = state * 1103515245u + 12345u;
      text += kWords[(state >> 16) % (sizeof kWords / sizeof *kWords)];
      text += (state >> 8) % 5 == 0 ? "\r\n  " : " ";
    }
  }
  // Cuts the overshoot, possibly mid-word or between CR and LF.
  text.resize(size);
  return text;
}

}  // namespace tavo::testing
