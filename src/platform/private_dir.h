// Folders of the program's own: made fresh where nobody else can see into
// them or replace what they hold, and removed whole.
#pragma once

#include <string>

namespace tavo::platform {

// The system's temporary directory (TMPDIR when set and not empty, else
// /tmp) as an absolute host path with "." and ".." taken out; "" when a
// relative TMPDIR cannot be made absolute.
std::string SystemTempDir();

// Creates a fresh directory, mode 0700, in the host directory `parent`: named
// `stem` and four random upper-case letters or digits (upper case, so that a
// DOS path, which the system upper-cases, finds exactly this one). A name that
// is taken is tried again, up to 100 times. Answers its host path, or "" when
// none could be made (the host's reason is then LastHostError, dos_error.h).
std::string MakePrivateDir(const std::string& parent, const std::string& stem);

// Removes an empty directory; false when it cannot.
bool RemoveDir(const std::string& host_path);

// Removes a directory and everything in it (links as links, never what they
// point to). What cannot be removed stays; nothing is reported.
void RemoveTree(const std::string& host_path);

}  // namespace tavo::platform
