#include "convert/line_ends.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/frame.h"
#include "convert/run.h"
#include "platform/cp437.h"
#include "platform/host_error.h"

namespace wolbrin {

namespace {

enum class Seen { nothing, carriageReturn, lineFeedsOnly };

// Reads up to the first CR (the usual file stops at its first line end), a
// Ctrl-Z or the end.
Seen scanLineEnds(int fd, const std::string& name, int& ioError) {
  char buffer[64 * 1024];
  bool lineFeed = false;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ioError = hostErrorCode(errno, HostOperation::read, name);
      return Seen::nothing;
    }
    if (got == 0) break;
    std::size_t len = static_cast<std::size_t>(got);
    const void* z = std::memchr(buffer, 26, len);
    if (z) len = static_cast<std::size_t>(static_cast<const char*>(z) - buffer);
    if (std::memchr(buffer, 13, len)) return Seen::carriageReturn;
    lineFeed = lineFeed || std::memchr(buffer, 10, len) != nullptr;
    if (z) break;
  }
  return lineFeed ? Seen::lineFeedsOnly : Seen::nothing;
}

}  // namespace

bool checkExchangeLineEnds(ConversionContext& c, std::string_view sourceName,
                           ConversionMessageCode refusal, ConversionOutcome& out, LineEnds& ends) {
  ends = LineEnds::cr;
  if (c.options.lfLines) {
    ends = LineEnds::crOrLf;
    return true;
  }
  const std::string source = hostFileName(c, sourceName);
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  int ioError = 0;
  const Seen seen = scanLineEnds(fd, source, ioError);
  ::close(fd);
  if (ioError != 0) {
    out.ioError = ioError;
    return false;
  }
  if (seen != Seen::lineFeedsOnly) return true;
  const std::string shown = c.names == NameForm::cp437 ? std::string(sourceName)
                                                       : utf8ToCp437(sourceName);
  out.cause = shown + ": Zeilen enden nur mit LF, nicht mit CR (--lf-lines liest LF als "
                      "Zeilenende)";
  showMessage(c, out, refusal);
  return false;
}

}  // namespace wolbrin
