#include "platform/host_error.h"

#include <cerrno>
#include <sys/stat.h>

namespace wolbrin {
namespace {

// True when the directory part of path exists (or there is none).
bool directoryExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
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
      return directoryExists(path) ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return 101;
    default:
      break;
  }
  switch (op) {
    case HostOperation::read:
      return 100;
    case HostOperation::write:
    case HostOperation::close:
      return 101;
    case HostOperation::open:
      break;
  }
  return 5;
}

}  // namespace wolbrin
