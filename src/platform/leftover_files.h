// The replacement files (host_file.h) that earlier runs, killed before they
// could put them in place or remove them, left beside a target: the names
// target.tmp, target.tmp1, target.tmp2, ... of the replacement rule, regular
// files that no program has open. A name the rule does not make (.tmp05,
// .tmpx) or a file a program has open (another export of the same target
// under way) is never among them.
#pragma once

#include <string>
#include <vector>

namespace wolbrin {

// The left-overs beside target, by their host names. Where the host cannot
// tell which files are open (no /proc), none: nothing is taken for left over.
std::vector<std::string> leftoverReplacements(const std::string& target);

}  // namespace wolbrin
