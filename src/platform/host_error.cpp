/*
 * Turns an errno value into a DOS-style error number in two steps: first a switch on the errno
 * itself, then, for values not listed there, a choice by the operation that failed. The path
 * counts only for ENOENT, where a second look at the host tells a missing file from a missing
 * directory.
 */
#include "platform/host_error.h"

#include <cerrno>
#include <sys/stat.h>

namespace wolbrin {
namespace {

// True when the directory part of path exists (or there is none).
bool directoryExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  // A file in the root would leave an empty directory name, so "/x" is looked up as "/", while
  // "a/b/c" gives "a/b".
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int hostErrorCode(int err, HostOperation op, const std::string& path) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      // With the default empty path there is no slash to find, so ENOENT then gives 2.
      return directoryExists(path) ? kHostNotFound : kHostPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kHostPathNotFound;
    case EMFILE:
    case ENFILE:
      return kHostTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kHostAccessDenied;
    case EBADF:
      return kHostBadHandle;
    case ENOMEM:
      return kHostOutOfMemory;
    case EEXIST:
      return kHostFileExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kHostWriteError;
    case EROFS:
      return kHostWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
      return kHostDriveNotReady;
    case EIO:
      return kHostHardwareFailure;
    default:
      break;
  }
  switch (op) {
    case HostOperation::open:
      return err == EINVAL ? kHostBadAccessMode : kHostAccessDenied;
    case HostOperation::read:
      return kHostReadError;
    case HostOperation::write:
    case HostOperation::close:
      return kHostWriteError;
  }
  return kHostAccessDenied;
}

}  // namespace wolbrin
