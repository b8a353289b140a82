/*
 * Carries text between the host and packets and puts operand errors into words. HostText settles
 * once whether the locale is UTF-8, and its conversions branch on that flag: ToCp437 brings
 * arguments in, while Shown and FileName take stored text out for display and for the disk.
 * ToField and ShownPadded add a width to these. Refusals are printed here through Fail and Warn,
 * while the exit code is left to the caller.
 */
#include "app/tvo_host.h"

#include <cstdio>
#include <iostream>

#include "archive/packet_archive.h"
#include "errors/status_text.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"

namespace tavo::app {

std::string OperandPath(const std::string& host_path) { return platform::LiteralPath(host_path); }

std::string OperandErrorText(const std::string& operand_path, std::uint16_t status) {
  switch (status) {
    case platform::kDosFileNotFound:
    case platform::kDosPathNotFound: return "No such file or directory";
    case platform::kDosAccessDenied: {
      // An access-denied status alone does not tell a directory from a protected file, so the
      // attributes are looked up to choose the wording.
      std::uint8_t attributes = 0;
      if (platform::GetAttributes(operand_path, attributes) &&
          (attributes & platform::kAttrDirectory) != 0) {
        return "Is a directory";
      }
      return "Permission denied";
    }
    case archive::kStatusNotPacket: return NotPacketText(operand_path);
    default: return errors::StatusText(status);
  }
}

std::string NotPacketText(const std::string& operand_path) {
  // What the file is instead, where its first bytes tell.
  platform::DosFile file;
  char head[8] = {};
  std::size_t got = 0;
  if (file.Open(operand_path, platform::DosFile::Mode::kRead) == 0) {
    if (file.Read(head, sizeof head, got) != 0) got = 0;
    file.Close();
  }
  if (got == 0) return "not a packet file (it is empty)";
  // An LHarc header: its method id "-lh5-", "-lz4-", ... at offset 2.
  if (got >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-') {
    // Bytes 2 to 6 form the id, hence the test for at least 7 bytes read. Byte 5 has not been
    // checked yet, so the id is quoted only if all of it prints.
    std::string method(head + 2, 5);
    bool shows = true;
    for (char c : method) shows = shows && c > 0x20 && c < 0x7F;
    return "an LHA archive" + (shows ? " (method " + method + ")" : std::string()) +
           ", not a packet file";
  }
  return "not a packet file (no item header in its first 2048 bytes)";
}

void Fail(const std::string& name, const std::string& text) {
  // Buffered output goes first, so that messages keep their place after lines already printed when
  // both streams share a terminal.
  std::fflush(stdout);
  std::cerr << "tvo: " << name << ": " << text << "\n";
}

void Warn(const std::string& name, const std::string& text) {
  std::fflush(stdout);
  std::cerr << "tvo: " << name << ": warning: " << text << "\n";
}

HostText::HostText() : utf8_(platform::UseHostCharacterType()) {}

namespace {
// Expects one whole UTF-8 character. The lead byte gives its low bits by length, then each further
// byte adds six: E2 82 AC starts as 2, becomes 82h, then 20ACh, shown as "U+20AC".
std::string CodePoint(std::string_view utf8_char) {
  // The character named by its code point too: it may not show on the terminal.
  char32_t cp = 0;
  const auto b = static_cast<std::uint8_t>(utf8_char[0]);
  const std::size_t n = utf8_char.size();
  cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<std::uint8_t>(utf8_char[k]) & 0x3F);
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}
}  // namespace

bool HostText::ToCp437(const std::string& what, std::string_view text, std::string& cp437) const {
  if (!utf8_) {
    cp437.assign(text);
    return true;
  }
  std::string refused;
  if (platform::Utf8ToCp437(text, cp437, refused)) return true;
  const auto first = static_cast<std::uint8_t>(refused[0]);
  // A lone byte of 80h or more is never a whole UTF-8 character, so this case means broken
  // encoding and not a character without a code page 437 form.
  if (refused.size() == 1 && first >= 0x80) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", first);
    Fail(what, std::string("not valid UTF-8 (byte ") + hex + "h)");
  } else if (first < 0x20 || first == 0x7F) {
    Fail(what, "the control character " + CodePoint(refused) + " cannot be stored");
  } else {
    Fail(what, "the character \"" + refused + "\" (" + CodePoint(refused) +
                   ") has no code page 437 form");
  }
  return false;
}

bool HostText::ToField(const std::string& what, std::string_view text, std::size_t width,
                       std::string& cp437) const {
  if (!ToCp437(what, text, cp437)) return false;
  // Code page 437 has one byte per character, so the size is the width. A cut is no failure: 15
  // characters for a width of 12 keep the first 12 and still return true.
  if (cp437.size() > width) {
    cp437.resize(width);
    Warn(what, "cut to " + std::to_string(width) + " characters: \"" + Shown(cp437) + "\"");
  }
  return true;
}

std::string HostText::Shown(std::string_view cp437) const {
  std::string shown;
  shown.reserve(cp437.size());
  for (const char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    // In UTF-8 every byte but NUL has a glyph that prints.
    if (utf8_ ? b != 0 : b >= 0x20 && b < 0x7F) {
      shown += utf8_ ? platform::Cp437ToUtf8(std::string_view(&c, 1)) : std::string(1, c);
    } else {
      // A stored backslash is printable and is not escaped, so the result is for display and
      // cannot be turned back into the bytes.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    }
  }
  return shown;
}

std::string HostText::FileName(std::string_view cp437) const {
  return utf8_ ? platform::Cp437ToUtf8(cp437) : std::string(cp437);
}

std::string HostText::ControlIn(std::string_view file_name) const {
  for (const char c : file_name) {
    const auto b = static_cast<std::uint8_t>(c);
    // 80h to 9Fh are tested only outside UTF-8, where they are C1 controls; in UTF-8 they occur
    // inside ordinary characters, such as the 89h in É (C3 89).
    if (b < 0x20 || b == 0x7F || (!utf8_ && b >= 0x80 && b < 0xA0)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      return hex;
    }
  }
  return {};
}

std::string HostText::ShownPadded(std::string_view cp437, std::size_t width) const {
  std::string padded(cp437);
  // Padded before conversion, while one byte is still one character; a glyph may take several
  // bytes in UTF-8. Longer text is not cut.
  if (padded.size() < width) padded.resize(width, ' ');
  return Shown(padded);
}

}  // namespace tavo::app
