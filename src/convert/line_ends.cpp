#include "convert/line_ends.h"

#include <cstring>

#include "convert/frame.h"
#include "convert/run.h"
#include "platform/cp437.h"
#include "platform/host_file.h"

namespace wolbrin {

namespace {

enum class Seen { nothing, carriageReturn, lineFeedsOnly };

// Reads up to the first CR (the usual file stops at its first line end), a
// Ctrl-Z or the end, or until a stop is asked for (a line that never ends:
// the run then stops before its first line).
Seen scanLineEnds(const ConversionContext& c, HostFile& file, int& ioError) {
  char buffer[64 * 1024];
  bool lineFeed = false;
  while (stopRequest(c) == 0) {
    std::size_t got = 0;
    if ((ioError = file.read(buffer, sizeof buffer, got)) != 0) return Seen::nothing;
    std::size_t len = got;
    const void* z = std::memchr(buffer, 26, len);
    if (z) len = static_cast<std::size_t>(static_cast<const char*>(z) - buffer);
    if (std::memchr(buffer, 13, len)) return Seen::carriageReturn;
    lineFeed = lineFeed || std::memchr(buffer, 10, len) != nullptr;
    if (z || got < sizeof buffer) break;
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
  HostFile file;
  if (file.open(source, HostOpen::read) != 0) return true;
  int ioError = 0;
  const Seen seen = scanLineEnds(c, file, ioError);
  if (ioError == 0) ioError = file.close();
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
