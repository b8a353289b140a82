// Small operations on DOS paths, files, directories and the drive. None of
// them reports errors: each answers false, zero or an empty path. Every path
// argument is cut to 79 characters first, and so is every path returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/strings.h"

namespace tavo::env {

class DirTree;

// --- path text ---------------------------------------------------------------

// p unchanged when empty or ending in ":" or "\", else p + "\".
using support::AddBackslash;
// Drops a trailing "\" unless p is "\" or a root such as "C:\".
std::string RemoveBackslash(const std::string& p);
// The directory and the last component: "C:\A\B.TXT" gives ("C:\A", "B.TXT"),
// "C:\B.TXT" gives ("C:\", "B.TXT"), "C:B" gives ("C:", "B"). A single letter
// is taken for a drive.
void SplitPath(const std::string& p, std::string& dir, std::string& last);
// The directory p names, with a trailing "\": a last component with ".", "?"
// or "*" is a file name or mask and is dropped, any other is a directory.
std::string DirectoryOf(const std::string& p);
// `name` (its directory part dropped) in the directory of `dir`, as a full path.
std::string JoinPath(const std::string& dir, const std::string& name);
// Everything up to and including the last "\" or ":".
std::string SplitDir(const std::string& p);
// Name and extension of the last component.
std::string FileNameOf(const std::string& p);
// The name of the last component without its extension.
std::string BaseNameOf(const std::string& p);

// --- tests -----------------------------------------------------------------------

// An existing entry that is neither a directory nor a volume label; no wildcards.
bool FileExists(const std::string& p);
// Whether the directory of p exists (a last component with a "." is a file name).
bool DirExists(const std::string& p);
// Whether p itself is a directory.
bool IsDirectory(const std::string& p);
// Whether any entry of any kind matches the name or mask p.
bool MatchExists(const std::string& p);
// The highest drive letter: C, the only drive.
char LastDrive();
// Whether the drive answers the free-space query.
bool DriveValid(char letter);
// The size of the first entry matching p, 0 when none does.
std::uint32_t FileSize(const std::string& p);

// --- searches ----------------------------------------------------------------------

// Finds a file or mask: as given, in the current directory, along PATH, then in
// every directory of the drive in ascending order of path. For a mask the
// result is the mask in the directory that holds a match. "" when not found.
// The tree of the drive is listed once into `tree` and used again by later
// searches with the same tree.
std::string FindFile(const std::string& name, DirTree& tree);
// The same with a tree of its own, listed anew for this search.
std::string FindFile(const std::string& name);
// The directories of PATH only; "" when none holds a match.
std::string SearchPath(const std::string& name);
// Looks for a file as given, beside the program, then along PATH. `path` is
// where it was found, or the name itself when it was not.
bool LocateFile(const std::string& name, std::string& path);
// The same with the program's path given (a DOS path of the program file).
bool LocateFile(const std::string& name, std::string& path, const std::string& program_path);

// --- changes --------------------------------------------------------------------------

// Deletes a file that can be opened for writing; false when it cannot (a
// read-only file among them) or the deletion fails.
bool EraseFile(const std::string& p);

// --- memory ----------------------------------------------------------------------------

// `size` bytes from the heap, or false (block none) when the heap cannot give them.
bool TryAlloc(void*& block, std::size_t size);
// Frees a block of TryAlloc (when there is one) and sets the reference to none.
void FreeBlock(void*& block, std::size_t size);

}  // namespace tavo::env
