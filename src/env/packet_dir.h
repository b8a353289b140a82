// Where the packet files ("*.TVO") are: a likely directory, found without
// asking the user, from the configured directory, the environment variable
// "TAVO" and a search of the drive for packet files.
#pragma once

#include <string>

namespace tavo::env {

// Fills `result` with a directory path (at most 79 characters). `tavo_dir` is
// the configured packet directory (the TAVODIR setting). The content of
// `result` on entry takes part: a value left there is reduced to its directory
// part when nothing better is found. Never fails; in the worst case the result
// is the current directory.
void LocatePacketDir(std::string& result, const std::string& tavo_dir);

}  // namespace tavo::env
