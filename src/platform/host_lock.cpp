#include "platform/host_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace wolbrin {

namespace {

struct flock wholeFile(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;  // to the end, however far the file grows
  return l;
}

}  // namespace

int lockHostFile(int handle, bool exclusive, std::int64_t& holder) {
  holder = 0;
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  struct flock l = wholeFile(type);
  int r = 0;
  do {
    r = ::fcntl(handle, F_SETLK, &l);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  if (errno != EACCES && errno != EAGAIN) return 0;  // the host cannot lock this file
  struct flock probe = wholeFile(type);
  if (::fcntl(handle, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) {
    holder = probe.l_pid;
  }
  return kHostLocked;
}

}  // namespace wolbrin
