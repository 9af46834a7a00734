/*
 * Finds abandoned replacement files in two passes. The target's directory is first searched for
 * regular files whose names fit the rule; those are then checked against the files that processes
 * hold open, as read from the links under /proc. Any doubt, such as an unreadable directory or a
 * path that cannot be resolved, leaves a file out of the result.
 */
#include "platform/leftover_files.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "platform/host_file.h"

namespace wolbrin {

namespace {

namespace fs = std::filesystem;

// The suffix after replacementName(target): empty or a number from 1 to
// 999 without leading zeros, as the replacement rule counts.
bool madeByTheRule(const std::string& suffix) {
  if (suffix.empty()) return true;
  // "12" passes; "05", "0" and "1000" do not.
  if (suffix.size() > 3 || suffix[0] == '0') return false;
  for (char c : suffix) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Every file some process has open, by its canonical path; false when the
// host does not tell.
bool openFiles(std::set<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator procs("/proc", ec);
  if (ec) return false;
  bool any = false;
  for (const fs::directory_entry& p : procs) {
    const std::string pid = p.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    fs::directory_iterator fds(p.path() / "fd", fdError);
    if (fdError) continue;  // a process gone, or another user's
    for (const fs::directory_entry& fd : fds) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd.path(), linkError);
      // Links that name no file, such as those of pipes and sockets, go in too; they equal no
      // canonical path.
      if (!linkError) out.insert(target);
    }
    any = true;
  }
  // True as soon as the descriptors of one process could be listed.
  return any;
}

}  // namespace

std::vector<std::string> leftoverReplacements(const std::string& target) {
  std::vector<std::string> found;
  const fs::path first(replacementName(target));
  const fs::path dir = first.has_parent_path() ? first.parent_path() : fs::path(".");
  const std::string prefix = first.filename().string();
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return found;
  std::vector<fs::path> candidates;
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    // The prefix test comes first: once it holds, name is at least as long as prefix and substr
    // cannot throw.
    if (name.compare(0, prefix.size(), prefix) != 0 || !madeByTheRule(name.substr(prefix.size()))) continue;
    std::error_code typeError;
    // is_regular_file follows links, so a link to a regular file needs the second test to be kept
    // out.
    if (e.is_regular_file(typeError) && !e.is_symlink(typeError)) candidates.push_back(e.path());
  }
  if (candidates.empty()) return found;
  std::set<fs::path> open;
  if (!openFiles(open)) return found;
  for (const fs::path& c : candidates) {
    std::error_code canonicalError;
    // The /proc links show absolute, resolved paths, so a candidate must be brought to that form
    // before the lookup.
    const fs::path real = fs::canonical(c, canonicalError);
    if (canonicalError || open.count(real) != 0) continue;
    found.push_back((dir / c.filename()).string());
  }
  return found;
}

}  // namespace wolbrin
