// What the terminal backend checks before and while it holds the terminal:
// whether the terminal can place the cursor at all, and the notice shown
// while it is smaller than the 80 x 25 screen.
#pragma once

#include <string>
#include <vector>

namespace wolbrin::kit {

// Empty when the terminal named `term` (the TERM variable; null when unset)
// can address the cursor; otherwise the German reason why the full screen
// cannot run there (UTF-8). A dumb terminal or one the system has no
// description of would get the screen as a stream of lines.
std::string cursorAddressingRefusal(const char* term);

// The notice for a terminal of cols x rows, UTF-8, one line each: the size
// needed, the size found, and the way out with q.
std::vector<std::string> tooSmallNotice(int cols, int rows);

// The key that leaves the program from the notice (either case).
inline bool isLeaveKey(char32_t key) { return key == U'q' || key == U'Q'; }

}  // namespace wolbrin::kit
