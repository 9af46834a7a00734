#include "shell/config_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_error.h"

namespace wolbrin {

namespace {

constexpr std::size_t kIdentSize = sizeof config_layout::kIdentText - 1;  // 24

void put16(ConfigBlock& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t get16(const ConfigBlock& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// What opening for reading and writing would allow. A running program
// refuses a writer with ETXTBSY only after the permission check passed, so
// that counts as writable: the block is written by replacing the file.
// A file without any write permission bit counts as read-only even for the
// superuser, who could open it anyway.
bool mayWrite(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == ETXTBSY;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAllAt(int fd, off_t offset, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::pread(fd, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// A new copy of the file: its first `keep` bytes followed by the block,
// written beside it and renamed over it.
bool replaceWithBlock(const std::string& path, int source, off_t keep, const struct stat& st,
                      const ConfigBlock& block) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + (dir.back() == '/' ? "" : "/") + "." + base + ".cfgXXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd out(::mkstemp(name.data()));
  if (!out.ok()) return false;
  temp = name.data();
  bool ok = ::fchmod(out.get(), st.st_mode & 07777) == 0;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (off_t at = 0; ok && at < keep;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(keep - at, static_cast<off_t>(buffer.size())));
    ok = readAllAt(source, at, buffer.data(), want) && writeAll(out.get(), buffer.data(), want);
    at += static_cast<off_t>(want);
  }
  ok = ok && writeAll(out.get(), block.data(), block.size()) && ::fsync(out.get()) == 0;
  ok = ::close(out.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.ok()) ::fsync(dirFd.get());
  return true;
}

// Opens the file and reads its last 34 bytes. notReadable/notSaved as the
// caller names it; a fatal error when the size cannot be taken.
struct OpenBlock {
  ConfigOutcome outcome;
  bool readOk = false;
  struct stat st {};
  ConfigBlock block{};
};

OpenBlock readLastBlock(const std::string& path, Fd& fd, ConfigMessage failure) {
  OpenBlock r;
  if (!fd.ok()) {
    r.outcome.message = failure;
    return r;
  }
  if (::fstat(fd.get(), &r.st) != 0) {
    r.outcome.fatalError = hostErrorCode(errno, HostOperation::read, path);
    return r;
  }
  if (!S_ISREG(r.st.st_mode) || !mayWrite(path, r.st)) {
    r.outcome.message = failure;
    return r;
  }
  // A file shorter than a block has none that could be read.
  r.readOk = r.st.st_size >= static_cast<off_t>(config_layout::kSize) &&
             readAllAt(fd.get(), r.st.st_size - static_cast<off_t>(config_layout::kSize),
                       r.block.data(), r.block.size());
  return r;
}

// The file itself when the path is a link, so that the new copy replaces
// the file and not the link.
std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

ConfigBlock freshConfigBlock() {
  ConfigBlock b{};
  b[config_layout::kIdentLength] = static_cast<std::uint8_t>(kIdentSize);
  std::memcpy(b.data() + config_layout::kIdent, config_layout::kIdentText, kIdentSize);
  // Zeros would be a tone of 0 Hz for 0 ms, switched off, and the slowest
  // mouse, for every run after a first one that never reached the shutdown.
  const kit::Settings defaults;
  put16(b, config_layout::kMouseSpeed, defaults.mouseSpeed);
  put16(b, config_layout::kPaletteIndex, defaults.paletteIndex);
  put16(b, config_layout::kToneFrequency, defaults.toneFrequency);
  put16(b, config_layout::kToneDuration, defaults.toneDuration);
  b[config_layout::kToneOn] = defaults.toneOn;
  return b;
}

bool hasConfigIdent(const ConfigBlock& block) {
  return block[config_layout::kIdentLength] == kIdentSize &&
         std::memcmp(block.data() + config_layout::kIdent, config_layout::kIdentText, kIdentSize) == 0;
}

const char* configMessageText(ConfigMessage message) {
  switch (message) {
    case ConfigMessage::notReadable: return "Konfigurationsdaten nicht lesbar.";
    case ConfigMessage::notSaved: return "Konfigurationsdaten nicht gesichert.";
    case ConfigMessage::none: break;
  }
  return "";
}

std::string ownProgramPath() {
  // Taken once: after the block was written the running program's file is
  // the replaced one, which the system names with " (deleted)" behind it.
  static const std::string path = [] {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string p(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
      p.resize(p.size() - deleted.size());
    return p;
  }();
  return path;
}

ConfigOutcome loadConfigBlock(const std::string& givenPath, kit::Settings& settings,
                              bool monochrome) {
  if (givenPath.empty()) return {};
  const std::string programPath = resolvedPath(givenPath);
  Fd fd(::open(programPath.c_str(), O_RDONLY | O_CLOEXEC));
  OpenBlock r = readLastBlock(programPath, fd, ConfigMessage::notReadable);
  if (r.outcome.message != ConfigMessage::none || r.outcome.fatalError != 0) return r.outcome;
  if (!r.readOk) return {ConfigMessage::notReadable, 0};
  if (!hasConfigIdent(r.block)) {
    if (!replaceWithBlock(programPath, fd.get(), r.st.st_size, r.st, freshConfigBlock()))
      return {ConfigMessage::notSaved, 0};
    return {};
  }
  settings.mouseSpeed = get16(r.block, config_layout::kMouseSpeed);
  settings.paletteIndex =
      monochrome ? kit::monochromePalette : get16(r.block, config_layout::kPaletteIndex);
  settings.toneFrequency = get16(r.block, config_layout::kToneFrequency);
  settings.toneDuration = get16(r.block, config_layout::kToneDuration);
  settings.toneOn = r.block[config_layout::kToneOn];
  return {};
}

ConfigOutcome saveConfigBlock(const std::string& givenPath, const kit::Settings& settings,
                              bool monochrome) {
  if (givenPath.empty()) return {};
  const std::string programPath = resolvedPath(givenPath);
  Fd fd(::open(programPath.c_str(), O_RDONLY | O_CLOEXEC));
  OpenBlock r = readLastBlock(programPath, fd, ConfigMessage::notSaved);
  if (r.outcome.message != ConfigMessage::none || r.outcome.fatalError != 0) return r.outcome;
  if (!r.readOk || !hasConfigIdent(r.block)) return {ConfigMessage::notSaved, 0};
  ConfigBlock block = r.block;
  put16(block, config_layout::kMouseSpeed, settings.mouseSpeed);
  if (!monochrome) put16(block, config_layout::kPaletteIndex, settings.paletteIndex);
  put16(block, config_layout::kToneFrequency, settings.toneFrequency);
  put16(block, config_layout::kToneDuration, settings.toneDuration);
  block[config_layout::kToneOn] = settings.toneOn;
  if (block == r.block) return {};
  const off_t keep = r.st.st_size - static_cast<off_t>(config_layout::kSize);
  if (!replaceWithBlock(programPath, fd.get(), keep, r.st, block)) return {ConfigMessage::notSaved, 0};
  return {};
}

}  // namespace wolbrin
