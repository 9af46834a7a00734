#include "shell/config_block.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoding/bytes.h"
#include "platform/host_file.h"
#include "platform/host_path.h"

namespace wolbrin {

namespace {

constexpr std::size_t kIdentSize = sizeof config_layout::kIdentText - 1;  // 24

void put16(ConfigBlock& b, std::size_t at, std::uint16_t v) { putU16(b.data(), at, v); }
std::uint16_t get16(const ConfigBlock& b, std::size_t at) { return getU16(b.data(), at); }

// A new copy of the file: its first `keep` bytes followed by the block,
// written beside it and renamed over it (an atomic replace, host_file.h).
bool replaceWithBlock(const std::string& path, HostFile& source, std::uint64_t keep,
                      const ConfigBlock& block) {
  FileReplacement out(path);
  if (out.begin() != 0) return false;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::uint64_t at = 0; at < keep;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(keep - at, buffer.size()));
    std::size_t got = 0;
    if (source.readAt(at, buffer.data(), want, got) != 0 || got != want) return false;
    if (out.file().write(buffer.data(), want) != 0) return false;
    at += want;
  }
  if (out.file().write(block.data(), block.size()) != 0) return false;
  return out.commit() == 0;
}

// Opens the file and reads its last 34 bytes. notReadable/notSaved as the
// caller names it; a fatal error when the size cannot be taken.
struct OpenBlock {
  ConfigOutcome outcome;
  bool readOk = false;
  std::uint64_t size = 0;
  ConfigBlock block{};
};

// What opening for reading and writing would allow. A running program's
// file, which the host refuses to a writer, counts as writable: the block
// is written by replacing the file. A file without any write permission
// bit counts as read-only even for the superuser, who could open it anyway.
bool mayWrite(const std::string& path) {
  HostFileStatus st;
  return hostFileSystem().status(path, st) == 0 && st.regular && (st.permissions & 0222) != 0 &&
         st.writable;
}

OpenBlock readLastBlock(const std::string& path, HostFile& file, ConfigMessage failure) {
  OpenBlock r;
  if (file.open(path, HostOpen::read) != 0) {
    r.outcome.message = failure;
    return r;
  }
  if (int e = file.size(r.size)) {
    r.outcome.fatalError = e;
    return r;
  }
  if (!mayWrite(path)) {
    r.outcome.message = failure;
    return r;
  }
  // A file shorter than a block has none that could be read.
  std::size_t got = 0;
  r.readOk = r.size >= config_layout::kSize &&
             file.readAt(r.size - config_layout::kSize, r.block.data(), r.block.size(), got) == 0 &&
             got == r.block.size();
  return r;
}

// The file itself when the path is a link, so that the new copy replaces
// the file and not the link.
std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Whether the block may be written into the program file: the file allows
// it and its folder takes the new copy.
bool programReplaceable(const std::string& path) {
  const std::string file = resolvedPath(path);
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  return mayWrite(file) && ::access(folder.c_str(), W_OK) == 0;
}

bool fileExists(const std::string& path) {
  HostFileStatus st;
  return !path.empty() && hostFileSystem().status(path, st) == 0;
}

void applyBlock(const ConfigBlock& block, kit::Settings& settings, bool monochrome) {
  settings.mouseSpeed = getU16(block.data(), config_layout::kMouseSpeed);
  settings.paletteIndex =
      monochrome ? kit::monochromePalette : getU16(block.data(), config_layout::kPaletteIndex);
  settings.toneFrequency = getU16(block.data(), config_layout::kToneFrequency);
  settings.toneDuration = getU16(block.data(), config_layout::kToneDuration);
  settings.toneOn = block[config_layout::kToneOn];
}

void putSettings(ConfigBlock& block, const kit::Settings& settings, bool monochrome) {
  putU16(block.data(), config_layout::kMouseSpeed, settings.mouseSpeed);
  if (!monochrome) putU16(block.data(), config_layout::kPaletteIndex, settings.paletteIndex);
  putU16(block.data(), config_layout::kToneFrequency, settings.toneFrequency);
  putU16(block.data(), config_layout::kToneDuration, settings.toneDuration);
  block[config_layout::kToneOn] = settings.toneOn;
}

// The user file holds exactly one block.
bool readUserBlock(const std::string& path, ConfigBlock& block) {
  std::string bytes;
  if (readWholeFile(path, bytes, 4096) != 0 || bytes.size() != block.size()) return false;
  std::memcpy(block.data(), bytes.data(), block.size());
  return hasConfigIdent(block);
}

// The program file's last 34 bytes, read only.
bool readProgramBlock(const std::string& path, ConfigBlock& block) {
  HostFile file;
  std::uint64_t size = 0;
  std::size_t got = 0;
  return file.open(resolvedPath(path), HostOpen::read) == 0 && file.size(size) == 0 &&
         size >= block.size() &&
         file.readAt(size - block.size(), block.data(), block.size(), got) == 0 &&
         got == block.size() && hasConfigIdent(block);
}

bool writeUserBlock(const std::string& path, const ConfigBlock& block) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash != 0 && makeDirectories(path.substr(0, slash), 0700) != 0)
    return false;
  FileReplacement out(path);
  return out.begin() == 0 && out.file().write(block.data(), block.size()) == 0 && out.commit() == 0;
}

}  // namespace

ConfigOutcome loadSettings(const SettingsFiles& files, kit::Settings& settings, bool monochrome) {
  if (files.program.empty()) return {};
  ConfigBlock block{};
  if (fileExists(files.user)) {
    if (!readUserBlock(files.user, block)) return {ConfigMessage::notReadable, 0};
    applyBlock(block, settings, monochrome);
    return {};
  }
  // Without a user file the program file is all there is, as it always was
  // (an installed one only read).
  const bool userPlace = !files.user.empty();
  if (files.installed || (userPlace && !programReplaceable(files.program))) {
    // Nothing to say: the defaults are this user's settings until the first
    // save makes the user file.
    if (readProgramBlock(files.program, block)) applyBlock(block, settings, monochrome);
    return {};
  }
  return loadConfigBlock(files.program, settings, monochrome);
}

ConfigOutcome saveSettings(const SettingsFiles& files, const kit::Settings& settings,
                           bool monochrome) {
  if (files.program.empty()) return {};
  const bool userExists = fileExists(files.user);
  if (files.user.empty()) {
    if (files.installed) return {ConfigMessage::notSaved, 0};
    return saveConfigBlock(files.program, settings, monochrome);
  }
  if (!userExists && !files.installed && programReplaceable(files.program))
    return saveConfigBlock(files.program, settings, monochrome);
  // The first user file starts from the program's block, so that what a
  // monochrome display does not change (the colour palette) stays as it was.
  ConfigBlock before{};
  const bool had = userExists ? readUserBlock(files.user, before)
                              : readProgramBlock(files.program, before);
  if (!had) before = freshConfigBlock();
  ConfigBlock block = before;
  putSettings(block, settings, monochrome);
  if (userExists && had && block == before) return {};
  if (!writeUserBlock(files.user, block)) return {ConfigMessage::notSaved, 0};
  return {};
}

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
  HostFile file;
  OpenBlock r = readLastBlock(programPath, file, ConfigMessage::notReadable);
  if (r.outcome.message != ConfigMessage::none || r.outcome.fatalError != 0) return r.outcome;
  if (!r.readOk) return {ConfigMessage::notReadable, 0};
  if (!hasConfigIdent(r.block)) {
    if (!replaceWithBlock(programPath, file, r.size, freshConfigBlock()))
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
  HostFile file;
  OpenBlock r = readLastBlock(programPath, file, ConfigMessage::notSaved);
  if (r.outcome.message != ConfigMessage::none || r.outcome.fatalError != 0) return r.outcome;
  if (!r.readOk || !hasConfigIdent(r.block)) return {ConfigMessage::notSaved, 0};
  ConfigBlock block = r.block;
  put16(block, config_layout::kMouseSpeed, settings.mouseSpeed);
  if (!monochrome) put16(block, config_layout::kPaletteIndex, settings.paletteIndex);
  put16(block, config_layout::kToneFrequency, settings.toneFrequency);
  put16(block, config_layout::kToneDuration, settings.toneDuration);
  block[config_layout::kToneOn] = settings.toneOn;
  if (block == r.block) return {};
  const std::uint64_t keep = r.size - config_layout::kSize;
  if (!replaceWithBlock(programPath, file, keep, block)) return {ConfigMessage::notSaved, 0};
  return {};
}

}  // namespace wolbrin
