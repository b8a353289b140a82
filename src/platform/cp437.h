// Code page 437, the character set of the screen and of every text the system
// keeps, and its Unicode glyphs for drawing on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::platform {

// The glyph the PC shows for `ch`, as a Unicode code point. The control range
// has its picture glyphs (01h is U+263A, 1Ah is U+2192, 7Fh is U+2302); 00h
// is U+0000 and FFh the no-break space, both drawn blank.
char32_t Cp437ToUnicode(std::uint8_t ch);

// The code page 437 character whose glyph is `cp`, or -1 when there is none.
// Code points 20h to 7Eh map to themselves.
int UnicodeToCp437(char32_t cp);

// A printable ASCII stand-in for `ch` on a terminal that cannot draw its
// glyph: box lines as "+", "-" and "|", shades and blocks as "#", accented
// letters as their base letter, other symbols as a close character.
char Cp437ToAscii(std::uint8_t ch);

// One UTF-8 sequence at the start of `text`: its code point in `cp` and its
// length, or 0 when the bytes there are no valid sequence (a stray or missing
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, an
// empty text).
std::size_t DecodeUtf8(std::string_view text, char32_t& cp);

// The UTF-8 form of a code page 437 text (00h becomes a blank).
std::string Cp437ToUtf8(std::string_view text);

// The code page 437 form of a UTF-8 text, one character for each character
// (the inverse of Cp437ToUtf8, so the control-range pictures come back as
// their codes). False when a character has no code page 437 form or the text
// is not valid UTF-8: `refused` then holds that character's bytes (or the
// stray byte) and `out` what came before it.
bool Utf8ToCp437(std::string_view utf8, std::string& out, std::string& refused);

// A host file name or path in code page 437, as the screen shows it: UTF-8
// sequences become their code page 437 character ("?" when it has none);
// bytes that are not UTF-8 are kept as they are.
std::string HostNameInCp437(std::string_view name);

// The host form of a name or path typed in code page 437: its characters
// from 80h on in UTF-8, the ASCII ones as they are (the inverse of
// HostNameInCp437 for the characters code page 437 has).
std::string Cp437ToHostName(std::string_view text);

// Takes the character type from the environment (LC_ALL, LC_CTYPE, LANG) and
// tells whether it is UTF-8: text from and to the host is UTF-8 then, and raw
// bytes otherwise.
bool UseHostCharacterType();

}  // namespace tavo::platform
