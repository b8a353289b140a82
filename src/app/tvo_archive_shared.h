// What the packet commands of tvo share: opening a packet operand, masks,
// the failure texts of a read and a rewrite, whole files and their keys, and
// the help texts several commands print.
//
// Operands are host paths taken as they stand (tvo_host.h); masks select
// stored items. Text goes in and out in the host's character set and is kept
// in the packets in code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/tvo_host.h"
#include "archive/file_mask.h"
#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "platform/dos_file.h"

namespace tavo::app {

inline constexpr const char* kMaskHelp =
    "A mask is matched against the whole stored name, in any case: * any run of characters\n"
    "(none, dots too), ? exactly one; *.* is every name. Quote masks from the shell. When\n"
    "any mask selects nothing, the command fails and changes nothing.";
inline constexpr const char* kShownHelp =
    "Names, subjects and titles are shown in UTF-8 in a UTF-8 locale, else in ASCII; a byte\n"
    "that is no printable character there (a control character) is shown as \\xHH.";
inline constexpr const char* kKeyHelp =
    "The key is that of the text as the installer stores it: the bytes up to and including\n"
    "the first byte 26 (end of text), with one 26 appended where there is none. So the key\n"
    "of an installed item's text is the key it is stored under.";

// Fail, then 1: the exit status of a command that fails.
int Failed(const std::string& name, const std::string& text);

// Whether a host file of that path exists.
bool Exists(const std::string& path);

// A key as 8 hex digits.
std::string KeyText(std::uint32_t key);

// A rewrite of the packet operand `arg` says on stderr when it waits for
// another program's change, or when it cannot lock at all.
void WatchLock(archive::PacketArchive& archive, const std::string& arg);

// The text of a failed rewrite: the status, and the host's reason where the
// archive knows one.
std::string RewriteFailure(const archive::PacketArchive& archive);

// Opens a packet operand, for reading only unless it is to be changed;
// false (with the error shown) when that fails.
bool OpenArg(archive::PacketArchive& archive, const std::string& arg, platform::DosFile::Mode mode);

// Opens a packet and reads its whole directory; false (with the error
// shown) when that fails.
bool LoadPacket(archive::PacketArchive& archive, const std::string& arg, archive::ItemList& items,
                platform::DosFile::Mode mode);

// When a directory walk that stopped with `status` (not 0) after the items
// of `items` stopped because the file ends too early: where it ends, as
// "cut short: the file ends inside the header of item 3"; "" otherwise.
std::string CutShortText(const archive::PacketArchive& archive, const std::string& path,
                         const archive::ItemList& items, std::uint16_t status);

// The words, separated by one space.
std::string Joined(const std::vector<std::string>& words);

// Masks typed by the user, in the code page of the stored names, each
// matched against the whole stored name. False (refusal shown) for a
// character no stored name can hold.
bool ParseMasks(const HostText& host, const std::vector<std::string>& texts,
                archive::MaskList& masks);

// The masks (by the user's text) that select no item of `all`.
std::vector<std::string> Unmatched(const archive::ItemList& all, const archive::MaskList& masks,
                                   const std::vector<std::string>& texts);

// The items of `all` the masks name, in packet order; all of them without masks.
std::vector<const archive::ItemNode*> Matching(const archive::ItemList& all,
                                               const archive::MaskList& masks);

// The item of file-order number `number` (from 1), or none.
const archive::ItemNode* NumberedItem(const archive::ItemList& all, int number);

// Reads a whole file; false (the DOS error code in `rc`) when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes, int& rc);

// The key of a text as the installer stores it.
std::uint32_t InstalledKey(std::string_view bytes);

}  // namespace tavo::app
