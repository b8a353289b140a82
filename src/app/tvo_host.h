// Where tvo meets the host: operands are host paths taken as they stand,
// text arguments and names shown or created are UTF-8 (in a UTF-8 locale;
// raw bytes otherwise), while packets keep their text in code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::app {

// The path the file services reach an operand by: exactly that host file,
// absolute or relative, of any length.
std::string OperandPath(const std::string& host_path);

// Why an operand could not be opened, in the words of the host's own tools
// ("No such file or directory", "Permission denied", "Is a directory"); other
// codes by their status text; a file that is no packet says what it is.
std::string OperandErrorText(const std::string& operand_path, std::uint16_t status);

// Why a file that opened is no packet: "an LHA archive (method -lh5-), not a
// packet file", "not a packet file (it is empty)", ...
std::string NotPacketText(const std::string& operand_path);

// "tvo: NAME: text" on stderr.
void Fail(const std::string& name, const std::string& text);
// "tvo: NAME: warning: text" on stderr.
void Warn(const std::string& name, const std::string& text);

class HostText {
 public:
  // Takes the character type from the environment.
  HostText();
  explicit HostText(bool utf8) : utf8_(utf8) {}

  bool Utf8() const { return utf8_; }

  // A text from the host in code page 437; false (with the refusal on
  // stderr as "tvo: WHAT: ...") when a character has no code page 437 form or
  // the text is not valid UTF-8.
  bool ToCp437(const std::string& what, std::string_view text, std::string& cp437) const;
  // ToCp437 of a text for a field of `width` characters: cut there, with a
  // warning on stderr when that cuts.
  bool ToField(const std::string& what, std::string_view text, std::size_t width,
               std::string& cp437) const;
  // A code page 437 text as the host shows it, safe for a terminal: in a
  // UTF-8 locale each character as its code page 437 glyph, elsewhere each
  // printable ASCII character as it is; every other byte (NUL, and outside
  // UTF-8 every control and non-ASCII byte) as \xHH, so that no stored byte
  // reaches the terminal as a control character.
  std::string Shown(std::string_view cp437) const;
  // The name of the host file a stored name becomes: its UTF-8 form in a
  // UTF-8 locale, its bytes otherwise.
  std::string FileName(std::string_view cp437) const;
  // The first byte of FileName's answer that is a control character (C0,
  // DEL and, outside UTF-8, C1), as \xHH; "" when there is none.
  std::string ControlIn(std::string_view file_name) const;
  // Shown, padded with spaces to `width` characters.
  std::string ShownPadded(std::string_view cp437, std::size_t width) const;

 private:
  bool utf8_;
};

}  // namespace tavo::app
