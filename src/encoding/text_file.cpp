#include "encoding/text_file.h"

#include <algorithm>
#include <cstring>

#include "encoding/numbers.h"
#include "platform/host_file.h"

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
  HostFile file;
  Mode mode = Mode::closed;
  // Written as a replacement of `name` (host_file.h): put in place by
  // closeText when every write succeeded, removed otherwise.
  bool replacing = false;
  bool replacementFailed = false;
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
  const volatile std::sig_atomic_t* stop = nullptr;

  // The first line end (CR, or CR / LF for crOrLf) in p[0, len), or nullptr.
  const char* findLineEnd(const char* p, std::size_t len) const {
    const char* cr = static_cast<const char*>(std::memchr(p, kCR, len));
    if (ends == LineEnds::cr) return cr;
    const std::size_t upTo = cr ? static_cast<std::size_t>(cr - p) : len;
    const char* lf = static_cast<const char*>(std::memchr(p, kLF, upTo));
    return lf ? lf : cr;
  }

  void fail(int code) {
    if (code == 0) return;
    if (error == 0) error = code;
    if (replacing) replacementFailed = true;
  }

  void reset(Mode m, const std::string& hostName) {
    mode = m;
    name = hostName;
    replacing = replacementFailed = false;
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
    std::size_t got = 0;
    const int e = file.read(buffer.get(), kBufferSize, got);
    if (e != 0 || got == 0) {
      fail(e);  // an error (if any) ends the reading as the end of the file does
      physicalEnd = true;
      return false;
    }
    base += end;
    pos = 0;
    end = got;
    return true;
  }

  bool writeAll(const char* p, std::size_t len) {
    const int e = file.write(p, len);  // 101 when the disk took fewer bytes
    if (e) fail(e);
    return e == 0;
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
  // destruction). A replacement is put in place only when `finish` is set
  // and nothing failed; else it is removed and the old file stays.
  int closeFile(bool finish = false) {
    int code = 0;
    if (mode == Mode::closed) return code;
    if (mode == Mode::writing && pending > 0) {
      int saved = error;
      error = 0;
      flush();
      code = error;
      error = saved;
    }
    if (!replacing) {
      if (int e = file.close(); code == 0) code = e;
    } else if (finish && code == 0 && !replacementFailed) {
      code = commitReplacement(file, name);
    } else {
      abandonReplacement(file, name);
    }
    reset(Mode::closed, {});
    return code;
  }

  // Appending: a Ctrl-Z among the last kAppendWindow bytes goes, with
  // everything behind it; the position is then the end. On failure the
  // file is closed.
  void cutTrailingCtrlZ() {
    std::uint64_t size = 0;
    if (int e = file.size(size)) {
      fail(e);
      closeFile();
      return;
    }
    const std::size_t look = static_cast<std::size_t>(std::min<std::uint64_t>(kAppendWindow, size));
    char tail[kAppendWindow];
    const std::uint64_t from = size - look;
    std::size_t got = 0;
    if (int e = file.readAt(from, tail, look, got)) {
      fail(e);
      closeFile();
      return;
    }
    std::uint64_t endAt = size;
    if (const void* z = std::memchr(tail, kCtrlZ, got)) {
      endAt = from + static_cast<std::uint64_t>(static_cast<const char*>(z) - tail);
      if (int e = file.truncate(endAt)) {
        fail(e);
        closeFile();
        return;
      }
    }
    file.seek(endAt);
  }

  void open(const std::string& hostName, HostOpen how, Mode m) {
    if (int code = closeFile()) fail(code);  // a file still open is closed first
    if (int e = file.open(hostName, how)) {
      fail(e);
      return;
    }
    reset(m, hostName);
  }
};

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}
TextFile::~TextFile() { impl_->closeFile(); }

void TextFile::openForReading(const std::string& hostName) {
  impl_->open(hostName, HostOpen::read, Mode::reading);
}

void TextFile::createText(const std::string& hostName) {
  impl_->open(hostName, HostOpen::create, Mode::writing);
}

void TextFile::createReplacement(const std::string& hostName) {
  Impl& f = *impl_;
  if (int code = f.closeFile()) f.fail(code);
  if (int e = beginReplacement(f.file, hostName)) {
    f.fail(e);
    return;
  }
  f.reset(Mode::writing, hostName);
  f.replacing = true;
}

void TextFile::openForAppending(const std::string& hostName) {
  Impl& f = *impl_;
  f.open(hostName, HostOpen::update, Mode::writing);
  if (f.mode != Mode::writing) return;
  f.cutTrailingCtrlZ();
}

void TextFile::appendReplacement(const std::string& hostName) {
  Impl& f = *impl_;
  HostFile old;
  if (int e = old.open(hostName, HostOpen::read)) {
    if (int code = f.closeFile()) f.fail(code);
    f.fail(e);
    return;
  }
  createReplacement(hostName);
  if (f.mode != Mode::writing) return;
  for (;;) {
    std::size_t got = 0;
    if (int e = old.read(f.buffer.get(), kBufferSize, got)) {
      f.fail(e);
      f.closeFile();
      return;
    }
    if (got == 0) break;
    if (!f.writeAll(f.buffer.get(), got)) {
      f.closeFile();
      return;
    }
  }
  f.cutTrailingCtrlZ();
}

void TextFile::abandonText() {
  Impl& f = *impl_;
  if (f.mode == Mode::closed) return;
  const bool replacing = f.replacing;
  const int code = f.closeFile();
  if (code != 0 && !replacing) f.fail(code);
}

void TextFile::setLineEnds(LineEnds ends) { impl_->ends = ends; }

void TextFile::closeText() {
  if (impl_->mode == Mode::closed) {
    impl_->fail(103);
    return;
  }
  int code = impl_->closeFile(true);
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
    if (f.stop != nullptr && *f.stop != 0) return;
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

void TextFile::setStopFlag(const volatile std::sig_atomic_t* flag) { impl_->stop = flag; }

bool TextFile::stopRequested() const { return impl_->stop != nullptr && *impl_->stop != 0; }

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
