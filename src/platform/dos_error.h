// Host errors as the DOS error codes the rest of the system expects.
#pragma once

#include <string>

namespace tavo::platform {

// DOS codes used across the system.
inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosBadHandle = 6;
inline constexpr int kDosWriteFault = 29;
inline constexpr int kDosReadFault = 30;
inline constexpr int kDosReadPastEnd = 100;  // a short read, as the run-time counts it
inline constexpr int kDosDiskFull = 101;     // a short write, as the run-time counts it

// Maps a host errno to its DOS code. `writing` picks 29 or 30 for the
// input/output errors that have no closer DOS meaning. ENOSPC and EDQUOT are
// disk-full (101). ENOENT is 2; pass `missing_dir` true when a directory on the
// way is what is missing, for 3.
int DosErrorFromErrno(int host_errno, bool writing, bool missing_dir = false);

// The host's error number of the last open, create, rename or link of the
// file services that failed on this thread (0 before any), so that a report
// can give the host's own reason beside the DOS code; and its text.
int LastHostError();
void NoteHostError(int host_errno);
std::string HostErrorText(int host_errno);

}  // namespace tavo::platform
