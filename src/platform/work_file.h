// Work files: a file written beside its target and renamed over it (or
// removed) once complete.
//
// Every work file is made here, by MakeWorkFile, and nowhere else: its name
// is one that no other file and no other process uses (".NAME.)PID-N(" beside
// the target NAME, with this process's id and a number of its own), and it is
// created exclusively, never over an existing entry. A process that dies
// leaves its work files behind; only a writer that holds the target's lock
// (file_lock.h) may know that no one writes them, and removes them.
#pragma once

#include <string>

#include "platform/dos_file.h"
#include "platform/end_signals.h"

namespace tavo::platform {

// Creates a new work file for the host file `target` in the target's
// directory, open for reading and writing in `file`; `work` receives its
// host path, and `removal` holds it for removal should a signal end the
// program (registered before the file exists, so that no instant is left
// out; the caller resets it once the file is renamed or removed). A DOS code,
// 0 on success (the host's reason in LastHostError).
int MakeWorkFile(const std::string& target, DosFile& file, std::string& work,
                 RemovalOnSignal& removal);

// True when the directory entry `name` is a work file of the file named
// `target_name` (both bare names, no directory).
bool IsWorkFileOf(const std::string& target_name, const std::string& name);

// Removes the work files left beside the host file `target` by processes
// that are gone. Only for a caller that holds the target's lock.
void RemoveLeftWorkFiles(const std::string& target);

// Gives the open work file the mode, owner and group of the host file
// `target`'s (as far as the process may: the owner only for root, the group
// only one the process is in); false when the mode cannot be given.
bool TakeOwnership(DosFile& work, const std::string& target);

}  // namespace tavo::platform
