// Words for the result codes of the packet archive.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::errors {

// The text of a status code, looked up by the code modulo 10000. A code not in
// the table reads "Unknown error code " and the full code, at least four
// digits with leading zeros ("Unknown error code 0007").
std::string StatusText(std::uint16_t code);

}  // namespace tavo::errors
