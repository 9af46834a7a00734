/*
 * Converts program names to host names and finds, resolves or creates the paths they stand for.
 * The steps are separate and share no state: a caller converts first, then looks up the result.
 * The lookup folds both the wanted name and each directory entry to the same form and compares
 * those, and failures there give back the path as it came.
 */
#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/cp437.h"
#include "platform/host_error.h"

namespace wolbrin {
namespace {

// Folds a UTF-8 name for comparison: ASCII letters and the German umlauts
// compare without regard to case; every other character must match exactly.
std::u32string foldName(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t from = i;
    char32_t cp = 0;
    // decodeUtf8 has to move i past the bad bytes even when it fails, or this loop would not end.
    // The offset 0x110000 lies just above the last Unicode code point, so a stray byte 0x84
    // becomes 0x110084 and equals no real character.
    if (!decodeUtf8(utf8, i, cp)) {
      // Bytes that are no character compare as themselves.
      for (std::size_t k = from; k < i; ++k) out.push_back(0x110000 + static_cast<unsigned char>(utf8[k]));
      continue;
    }
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == 0x00C4) cp = 0x00E4;  // Ä -> ä
    if (cp == 0x00D6) cp = 0x00F6;  // Ö -> ö
    if (cp == 0x00DC) cp = 0x00FC;  // Ü -> ü
    out.push_back(cp);
  }
  return out;
}

// lstat, not stat: a link whose target is missing still counts as an existing name.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::string hostName(std::string_view cp437Name) {
  std::string utf8 = cp437ToUtf8(cp437Name);
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return utf8;
}

std::string findIgnoringCase(const std::string& hostPath) {
  if (hostPath.empty() || exists(hostPath)) return hostPath;
  std::string::size_type slash = hostPath.find_last_of('/');
  std::string dir;
  std::string leaf;
  if (slash == std::string::npos) {
    dir = ".";
    leaf = hostPath;
  } else {
    // For "/name" the slash is at 0 and substr(0, 0) would be empty, so the root is named
    // outright.
    dir = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
    leaf = hostPath.substr(slash + 1);
  }
  if (leaf.empty()) return hostPath;
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return hostPath;
  const std::u32string wanted = foldName(leaf);
  while (const dirent* entry = ::readdir(d.get())) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Only the last component is folded; the directory part must already match exactly. If several
    // entries fold alike, the first that readdir gives wins.
    if (foldName(name) == wanted) {
      if (slash == std::string::npos) return std::string(name);
      return hostPath.substr(0, slash + 1) + std::string(name);
    }
  }
  return hostPath;
}

std::string followLinks(const std::string& hostPath) {
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hostPath;
  // realpath with a null buffer allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(hostPath.c_str(), nullptr),
                                                      &std::free);
  return resolved ? std::string(resolved.get()) : hostPath;
}

// "a/b/c" is handled as "a", "a/b", "a/b/c". The search starts at 1 so that the leading slash of
// an absolute path gives no empty prefix.
int makeDirectories(const std::string& hostPath, unsigned mode) {
  // Each prefix that ends before a "/", then the whole path.
  for (std::size_t at = hostPath.find('/', 1);; at = hostPath.find('/', at + 1)) {
    const std::string part = hostPath.substr(0, at);
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0) {
      // EEXIST is no failure: another process may have made the directory since the stat.
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return hostErrorCode(errno, HostOperation::open, part);
    } else if (!S_ISDIR(st.st_mode)) {
      return hostErrorCode(ENOTDIR, HostOperation::open, part);
    }
    if (at == std::string::npos) return 0;
  }
}

}  // namespace wolbrin
