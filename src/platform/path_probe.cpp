/*
 * Finds the cause of an unusable path by asking the host with stat and access. Both probes check
 * the lengths, then the path itself; missingPart walks the directories from the left to name the
 * first one at fault. The answer holds only for the moment of the call, since nothing is kept
 * open.
 */
#include "platform/path_probe.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wolbrin {

namespace {

// The limits of the host (Linux: PATH_MAX counts the closing zero byte).
constexpr std::size_t kLongestPath = PATH_MAX - 1;
constexpr std::size_t kLongestName = NAME_MAX;

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Lengths first: the host refuses such a path before it looks at the files.
PathProbe checkLengths(const std::string& path) {
  // Both limits count bytes, so an umlaut in UTF-8 takes two.
  if (path.size() > kLongestPath) return {PathFault::pathTooLong, path, kLongestPath};
  std::size_t start = 0;
  // For "ab/c" the parts are 0 to 2 and 3 to 4; start then becomes 5, past the size, and the loop
  // ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > kLongestName)
      return {PathFault::nameTooLong, path.substr(start, end - start), kLongestName};
    start = end + 1;
  }
  return {};
}

// The first directory of the path that is missing or is no directory.
PathProbe missingPart(const std::string& path) {
  // Starting at 1 skips a leading slash. "/a/b/c" tests "/a" and "/a/b" but not the last
  // component, so notFound means that every directory was there.
  std::size_t end = path.find('/', 1);
  while (end != std::string::npos) {
    const std::string part = path.substr(0, end);
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0) {
      // The refusal comes from the directory above, which cannot be searched.
      if (errno == EACCES) return {PathFault::noReadPermission, directoryOf(part), 0};
      return {PathFault::directoryMissing, part, 0};
    }
    if (!S_ISDIR(st.st_mode)) return {PathFault::notADirectory, part, 0};
    end = path.find('/', end + 1);
  }
  return {PathFault::notFound, path, 0};
}

PathProbe whyNotThere(const std::string& path, int err) {
  if (err == ENAMETOOLONG) return {PathFault::pathTooLong, path, kLongestPath};
  if (err == EACCES) {
    PathProbe p = missingPart(path);
    // If "/a/b" cannot be searched, stat on it still works and the walk for "/a/b/f" finds no
    // fault; the file's own directory is then the one to name.
    if (p.fault != PathFault::notFound) return p;
    return {PathFault::noReadPermission, directoryOf(path), 0};
  }
  return missingPart(path);
}

}  // namespace

PathProbe probeExistingFile(const std::string& hostPath, bool forWriting) {
  if (PathProbe p = checkLengths(hostPath); p.fault != PathFault::none) return p;
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return whyNotThere(hostPath, errno);
  if (S_ISDIR(st.st_mode)) return {PathFault::isADirectory, hostPath, 0};
  // access judges by the real user id, not the effective one.
  if (::access(hostPath.c_str(), R_OK) != 0) return {PathFault::noReadPermission, hostPath, 0};
  if (forWriting && ::access(hostPath.c_str(), W_OK) != 0)
    return {PathFault::noWritePermission, hostPath, 0};
  return {};
}

PathProbe probeNewFile(const std::string& hostPath) {
  if (PathProbe p = checkLengths(hostPath); p.fault != PathFault::none) return p;
  struct stat st {};
  // A failed stat is no fault here, as the file may be new.
  if (::stat(hostPath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {PathFault::isADirectory, hostPath, 0};
    if (::access(hostPath.c_str(), W_OK) != 0) return {PathFault::noWritePermission, hostPath, 0};
  }
  const std::string dir = directoryOf(hostPath);
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENAMETOOLONG) return {PathFault::pathTooLong, hostPath, kLongestPath};
    // The added slash makes missingPart test dir itself too, which it would otherwise leave out as
    // the last component.
    PathProbe p = missingPart(dir + "/");
    if (p.fault == PathFault::notFound) p = {PathFault::directoryMissing, dir, 0};
    return p;
  }
  if (!S_ISDIR(st.st_mode)) return {PathFault::notADirectory, dir, 0};
  // Creating an entry needs both write and search permission on the directory.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return {PathFault::noWritePermission, dir, 0};
  return {};
}

}  // namespace wolbrin
