// Drive C: over a host directory.
//
// The system works with DOS paths: an optional drive letter and colon,
// components separated by "\" (a "/" is taken as a separator too), upper case
// where the system shows them. Drive C: is a host directory, "/" unless the
// environment setting TAVO_DRIVE_C names another; it is the only drive.
//
// A component resolves to the host entry of exactly that name, else to the
// first entry, in byte order, that equals it ignoring case; a component that
// matches nothing stays as written (so that files can be created under it).
// Where several entries equal it ignoring case and none exactly, the first is
// a guess: a caller that opens what the user named asks AmbiguousEntries
// first and refuses the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::platform {

inline constexpr const char* kDriveCSetting = "TAVO_DRIVE_C";

// The host directory that is drive C:, without a trailing "/" unless it is "/".
std::string DriveRoot();

// The longest DOS path; every path the system keeps is cut to it.
inline constexpr std::size_t kMaxDosPath = 79;

// A host path that the file services below and in dos_file.h take as it
// stands, wherever they take a DOS path: no drive C:, no case lookup, no cut
// to 79 characters, "\" and ":" plain characters of a name. A relative one is
// taken from the process's current directory. The packet tool's operands
// travel this way, so that a file is never reached under another name.
std::string LiteralPath(const std::string& host_path);
bool IsLiteralPath(const std::string& path);
// A DOS path cut to kMaxDosPath; a literal host path stays whole.
std::string CutDosPath(const std::string& path);

// The host path a DOS path names. Relative paths are taken from the process's
// current directory, wherever it lies (outside drive C: too). "." and ".." are resolved. The
// path is cut to 79 characters first (a literal host path is given back as
// it stands). A trailing separator is kept as a
// trailing "/", so that the host takes the name for a directory only.
std::string HostPath(const std::string& dos_path);

// A DOS path one of whose components matches no host entry exactly but
// several ignoring case (Crt.tvo and crt.tvo for CRT.TVO): which one the
// user meant is no guess, so such a path must be refused. `at` is the host
// path up to that component, written as the DOS path has it; `entries` the
// host paths it matches, in byte order. Both empty when the path is not
// ambiguous (a literal host path never is).
struct Ambiguity {
  std::string at;
  std::vector<std::string> entries;
};
Ambiguity AmbiguousEntries(const std::string& dos_path);
// "the name matches A and B, none of them exactly", for a report.
std::string AmbiguityText(const Ambiguity& ambiguity);

// The DOS form of a host path below drive C:, upper-cased:
// /home/ann/tavo -> C:\HOME\ANN\TAVO (with drive C: = "/"). A host path outside
// drive C: gives "".
std::string DosPath(const std::string& host_path);

// FullPath of the system: the full upper-case DOS path with drive letter,
// "." and ".." resolved, cut to 79. FullPath(".\") is the current directory
// with a trailing backslash; FullPath("\.") is "C:\".
// A relative path whose full form the DOS form cannot hold (the current
// directory outside drive C:, or the result longer than 79) comes back as it
// is, upper-cased ("" as ".\"): still relative, it names what the file
// services open for it, where its full form cut to 79 would name another file.
// A literal host path comes back as it stands.
std::string FullPath(const std::string& dos_path);

// The current directory in DOS form, no trailing "\" unless a root; ".\"
// when the DOS form cannot hold it (outside drive C:, longer than 79).
std::string CurrentDir();
// Changes the process's current directory; false when that fails.
bool ChangeDir(const std::string& dos_path);

// A process environment variable, "" when unset.
std::string GetEnv(const std::string& name);
// Sets one for this process and the programs it starts; false when it cannot.
bool SetEnv(const std::string& name, const std::string& value);

// The directories of the host PATH, each in DOS form, in their order.
std::vector<std::string> PathDirectories();

// Attributes of a DOS path in DOS bits (01h read-only, 02h hidden, 10h
// directory, 20h archive). False when the path does not exist.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAny = 0x3F;
bool GetAttributes(const std::string& dos_path, std::uint8_t& attributes);

// The size of the file a DOS path names, as its directory entry gives it
// (a link followed); -1 when there is none to read.
std::int64_t FileSize(const std::string& dos_path);

// What a DOS path names, a link in its last component taken as the link.
enum class EntryKind { kNone, kFile, kDirectory, kLink, kOther };
EntryKind KindOf(const std::string& dos_path);

// Whether two host paths name the same file (the same entry of the same file
// system, whatever links or case lead there). False when either names nothing.
bool SameFile(const std::string& host_a, const std::string& host_b);

// The host path with every link, "." and ".." resolved, from the current
// directory when relative; "" when it names nothing.
std::string RealHostPath(const std::string& host_path);

// The host path made absolute from the current directory, with "." and ".."
// taken out by name only (links stay as written); "" when the current
// directory cannot be read.
std::string AbsoluteHostPath(const std::string& host_path);

// One directory entry as a DOS directory search reports it.
struct DirEntry {
  std::string name;         // the host name as it is (not upper-cased)
  std::uint8_t attributes;  // DOS bits as above
  std::uint32_t size;       // cut to 32 bits
  std::uint16_t date;       // DOS packed date of the modification time, local
  std::uint16_t time;       // DOS packed time of the modification time, local
};

// The entries matching a DOS name or mask ("*" and "?", DOS rules, no case)
// in the directory part of `dos_pattern`, whose attributes fit `attr_mask`
// (an entry with the directory bit is listed only when the mask has it),
// in host byte order of name. "." and ".." are not listed. For a literal host
// path the last component is one name, not a mask: that entry or none.
std::vector<DirEntry> FindEntries(const std::string& dos_pattern, std::uint8_t attr_mask);

// The same search in a host directory given by its host path: `name_mask` is
// one DOS name or mask without a directory part.
std::vector<DirEntry> FindHostEntries(const std::string& host_dir, const std::string& name_mask,
                                      std::uint8_t attr_mask);

// True when `name` matches the DOS name or mask `mask` ("*" and "?", no case;
// the extension is what follows the last ".").
bool MatchesDosMask(const std::string& mask, const std::string& name);

// The DOS form of a host file name, as FullPath shows it (ASCII letters
// upper-cased; other bytes, such as those of UTF-8 names, kept).
std::string DosName(const std::string& host_name);

// The DOS path of what `dos_path` reaches, each component spelled as the
// host entry it resolves to (ASCII letters upper-cased, as DosPath gives
// them), so that a name typed in other letters' case carries the bytes of
// the host's own name. `dos_path` itself when it names nothing, lies outside
// drive C: or would grow past 79 characters.
std::string ResolvedDosPath(const std::string& dos_path);

// How names are compared ignoring case: the system's code page 437 upper case.
std::uint8_t FoldNameChar(std::uint8_t c);

// The host path through which the running program reads its own file, on
// whatever path it was started (/proc/self/exe).
std::string OwnProgramFile();

// The running program's own file as a DOS path; "" when it lies outside
// drive C:.
std::string ProgramPath();

// Free bytes on the file system that holds (or would hold) the DOS path
// `dos_path`: its own, or that of the nearest directory above it that exists.
// Capped at 2,147,483,647; -1 when it cannot be read. FreeSpace("\\") is drive
// C:'s root.
std::int64_t FreeSpace(const std::string& dos_path);

// DOS packed date and time of now, local time.
void DosNow(std::uint16_t& date, std::uint16_t& time);

}  // namespace tavo::platform
