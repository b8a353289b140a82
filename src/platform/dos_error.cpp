#include "platform/dos_error.h"

#include <cerrno>

namespace tavo::platform {

int DosErrorFromErrno(int host_errno, bool writing, bool missing_dir) {
  switch (host_errno) {
    case 0:
      return kDosOk;
    case ENOENT:
      return missing_dir ? kDosPathNotFound : kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosBadHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    default:
      return writing ? kDosWriteFault : kDosReadFault;
  }
}

}  // namespace tavo::platform
