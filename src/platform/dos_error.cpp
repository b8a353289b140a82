/*
 * Turns host errno values into DOS codes and keeps the last noted errno in a variable of each
 * thread's own, so threads do not overwrite one another's reason.
 */
#include "platform/dos_error.h"

#include <cerrno>
#include <cstring>

namespace tavo::platform {

namespace {
thread_local int last_host_error = 0;
}  // namespace

int LastHostError() { return last_host_error; }
void NoteHostError(int host_errno) { last_host_error = host_errno; }
std::string HostErrorText(int host_errno) { return std::strerror(host_errno); }

int DosErrorFromErrno(int host_errno, bool writing, bool missing_dir) {
  switch (host_errno) {
    case 0: return kDosOk;
    case ENOENT: return missing_dir ? kDosPathNotFound : kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kDosAccessDenied;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EBADF: return kDosBadHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosDiskFull;
    // EIO, for example, gives 29 when writing and 30 otherwise.
    default: return writing ? kDosWriteFault : kDosReadFault;
  }
}

}  // namespace tavo::platform
