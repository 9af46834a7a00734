#include "encoding/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encoding/numbers.h"
#include "platform/host_error.h"

namespace wolbrin {
namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;
// The application's files look for a Ctrl-Z only in their last 128 bytes.
constexpr std::size_t kAppendWindow = 128;
constexpr std::size_t kBufferSize = 64 * 1024;

enum class Mode { closed, reading, writing };

}  // namespace

struct TextFile::Impl {
  int fd = -1;
  Mode mode = Mode::closed;
  std::string name;
  std::unique_ptr<char[]> buffer{new char[kBufferSize]};
  // Reading: buffer[pos, end) not yet consumed; `base` bytes came before it.
  std::size_t pos = 0;
  std::size_t end = 0;
  std::uint64_t base = 0;
  bool physicalEnd = false;
  // Writing: buffer[0, pending) not yet written.
  std::size_t pending = 0;
  int error = 0;
  LineEnds ends = LineEnds::cr;

  // The first line end (CR, or CR / LF for crOrLf) in p[0, len), or nullptr.
  const char* findLineEnd(const char* p, std::size_t len) const {
    const char* cr = static_cast<const char*>(std::memchr(p, kCR, len));
    if (ends == LineEnds::cr) return cr;
    const std::size_t upTo = cr ? static_cast<std::size_t>(cr - p) : len;
    const char* lf = static_cast<const char*>(std::memchr(p, kLF, upTo));
    return lf ? lf : cr;
  }

  void fail(int code) {
    if (error == 0) error = code;
  }

  void reset(Mode m, int newFd, const std::string& hostName) {
    fd = newFd;
    mode = m;
    name = hostName;
    pos = end = pending = 0;
    base = 0;
    physicalEnd = false;
  }

  bool mayRead() {
    if (mode == Mode::reading) return true;
    fail(mode == Mode::closed ? 103 : 104);
    return false;
  }
  bool mayWrite() {
    if (mode == Mode::writing) return true;
    fail(mode == Mode::closed ? 103 : 105);
    return false;
  }

  // True when at least one unconsumed byte is in the buffer.
  bool fill() {
    if (pos < end) return true;
    if (physicalEnd) return false;
    ssize_t got;
    do {
      got = ::read(fd, buffer.get(), kBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got < 0) fail(hostErrorCode(errno, HostOperation::read, name));
      physicalEnd = true;
      return false;
    }
    base += end;
    pos = 0;
    end = static_cast<std::size_t>(got);
    return true;
  }

  bool writeAll(const char* p, std::size_t len) {
    while (len > 0) {
      ssize_t put = ::write(fd, p, len);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        fail(errno == ENOSPC ? 101 : hostErrorCode(errno, HostOperation::write, name));
        return false;
      }
      if (put == 0) {
        fail(101);
        return false;
      }
      p += put;
      len -= static_cast<std::size_t>(put);
    }
    return true;
  }

  void flush() {
    if (pending == 0) return;
    writeAll(buffer.get(), pending);
    pending = 0;  // what could not be written is lost; the error says so
  }

  void put(const char* p, std::size_t len) {
    if (pending + len > kBufferSize) {
      flush();
      if (len > kBufferSize) {
        writeAll(p, len);
        return;
      }
    }
    std::memcpy(buffer.get() + pending, p, len);
    pending += len;
  }

  void putBlanks(std::size_t count) {
    while (count > 0) {
      if (pending == kBufferSize) flush();
      std::size_t chunk = std::min(count, kBufferSize - pending);
      std::memset(buffer.get() + pending, ' ', chunk);
      pending += chunk;
      count -= chunk;
    }
  }

  // Closes without touching the error code (used before reopening and on
  // destruction).
  int closeFile() {
    int code = 0;
    if (mode == Mode::closed) return code;
    if (mode == Mode::writing && pending > 0) {
      int saved = error;
      error = 0;
      flush();
      code = error;
      error = saved;
    }
    if (::close(fd) != 0 && code == 0) code = hostErrorCode(errno, HostOperation::close, name);
    reset(Mode::closed, -1, {});
    return code;
  }

  void open(const std::string& hostName, int flags, Mode m) {
    if (int code = closeFile()) fail(code);  // a file still open is closed first
    int f = ::open(hostName.c_str(), flags | O_CLOEXEC, 0666);
    if (f < 0) {
      fail(hostErrorCode(errno, HostOperation::open, hostName));
      return;
    }
    struct stat st {};
    if (::fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(f);
      fail(5);
      return;
    }
    reset(m, f, hostName);
  }
};

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}
TextFile::~TextFile() { impl_->closeFile(); }

void TextFile::openForReading(const std::string& hostName) {
  impl_->open(hostName, O_RDONLY, Mode::reading);
}

void TextFile::createText(const std::string& hostName) {
  impl_->open(hostName, O_WRONLY | O_CREAT | O_TRUNC, Mode::writing);
}

void TextFile::openForAppending(const std::string& hostName) {
  Impl& f = *impl_;
  f.open(hostName, O_RDWR, Mode::writing);
  if (f.mode != Mode::writing) return;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    f.fail(hostErrorCode(errno, HostOperation::read, hostName));
    f.closeFile();
    return;
  }
  const off_t size = st.st_size;
  const std::size_t look = std::min<std::size_t>(kAppendWindow, static_cast<std::size_t>(size));
  char tail[kAppendWindow];
  const off_t from = size - static_cast<off_t>(look);
  ssize_t got = look ? ::pread(f.fd, tail, look, from) : 0;
  if (got < 0) {
    f.fail(hostErrorCode(errno, HostOperation::read, hostName));
    f.closeFile();
    return;
  }
  if (const void* z = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
    off_t cut = from + (static_cast<const char*>(z) - tail);
    if (::ftruncate(f.fd, cut) != 0) {
      f.fail(hostErrorCode(errno, HostOperation::write, hostName));
      f.closeFile();
      return;
    }
  }
  if (::lseek(f.fd, 0, SEEK_END) < 0) {
    f.fail(hostErrorCode(errno, HostOperation::write, hostName));
    f.closeFile();
  }
}

void TextFile::setLineEnds(LineEnds ends) { impl_->ends = ends; }

void TextFile::closeText() {
  if (impl_->mode == Mode::closed) {
    impl_->fail(103);
    return;
  }
  int code = impl_->closeFile();
  if (code) impl_->fail(code);
}

std::size_t TextFile::readField(char* dest, std::size_t n) {
  Impl& f = *impl_;
  if (!f.mayRead()) return 0;
  std::size_t taken = 0;
  while (taken < n && f.fill()) {
    const char* p = f.buffer.get() + f.pos;
    const std::size_t limit = std::min(n - taken, f.end - f.pos);
    std::size_t len = limit;
    if (const char* e = f.findLineEnd(p, len)) len = static_cast<std::size_t>(e - p);
    if (const void* z = std::memchr(p, kCtrlZ, len)) len = static_cast<std::size_t>(static_cast<const char*>(z) - p);
    std::memcpy(dest + taken, p, len);
    taken += len;
    f.pos += len;
    if (len < limit) break;  // stopped in front of CR or Ctrl-Z
  }
  return taken;
}

std::string TextFile::readField(std::size_t n) {
  // In pieces, so that a huge n costs only what is really taken.
  std::string out;
  char piece[256];
  while (n > 0) {
    std::size_t want = std::min(n, sizeof piece);
    std::size_t got = readField(piece, want);
    out.append(piece, got);
    if (got < want) break;
    n -= got;
  }
  return out;
}

void TextFile::skipLine() {
  Impl& f = *impl_;
  if (!f.mayRead()) return;
  while (f.fill()) {
    const char* p = f.buffer.get() + f.pos;
    const std::size_t avail = f.end - f.pos;
    const char* e = f.findLineEnd(p, avail);
    std::size_t len = e ? static_cast<std::size_t>(e - p) : avail;
    if (const void* z = std::memchr(p, kCtrlZ, len)) {
      f.pos += static_cast<std::size_t>(static_cast<const char*>(z) - p);
      return;
    }
    f.pos += len;
    if (e) {
      ++f.pos;
      if (*e == kCR && f.fill() && f.buffer[f.pos] == kLF) ++f.pos;
      return;
    }
  }
}

bool TextFile::atEndOfFile() {
  Impl& f = *impl_;
  if (!f.mayRead()) return true;
  return !f.fill() || f.buffer[f.pos] == kCtrlZ;
}

void TextFile::writeText(std::string_view text, int width) {
  Impl& f = *impl_;
  if (!f.mayWrite()) return;
  if (width > 0 && static_cast<std::size_t>(width) > text.size()) f.putBlanks(static_cast<std::size_t>(width) - text.size());
  f.put(text.data(), text.size());
}

void TextFile::writeChar(char c, int width) {
  Impl& f = *impl_;
  if (!f.mayWrite()) return;
  if (width > 1) f.putBlanks(static_cast<std::size_t>(width) - 1);
  f.put(&c, 1);
}

void TextFile::writeInteger(std::int32_t v, int width) {
  if (!impl_->mayWrite()) return;
  writeText(formatInteger(v, 0), width);
}

void TextFile::writeReal(const Real48& x, int width, int decimals) {
  if (!impl_->mayWrite()) return;
  writeText(formatReal(x, 0, decimals), width);
}

void TextFile::endLine() {
  Impl& f = *impl_;
  if (!f.mayWrite()) return;
  const char crlf[2] = {kCR, kLF};
  f.put(crlf, 2);
}

std::uint64_t TextFile::bytesRead() const { return impl_->base + impl_->pos; }

bool TextFile::isOpen() const { return impl_->mode != Mode::closed; }

int TextFile::ioResult() {
  int code = impl_->error;
  impl_->error = 0;
  return code;
}

}  // namespace wolbrin
