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

// The directory the environment variable TAVO names. A value that names an
// existing host directory is that directory (a host path such as
// /home/ann/tavo, also with drive C: moved elsewhere, or of any length);
// any other value is a DOS path, as the system has always read it.
struct TavoSetting {
  std::string value;     // as set; "" when unset
  std::string host_dir;  // the existing directory it names (a host path); "" for none
  // Its DOS form with a trailing "" when the DOS form holds it and leads
  // back to it; "" otherwise.
  std::string dos_dir;
  // Why an existing directory has no usable DOS form ("" when it has one, or
  // when TAVO names no existing directory).
  std::string problem;
};
TavoSetting ReadTavoSetting();

}  // namespace tavo::env
