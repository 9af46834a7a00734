// The fatal error report: the red box that names an error which ends the
// program, and the end itself. Everything that ends the program with a
// non-zero status goes through endWithFatalError: a text-file error of a
// converter, a failed write of "Wolbrin.pfd", a kit error, an exception that
// reached the top, or a run-time fault (division by zero, a bad memory
// access, a stack overflow) caught as a signal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "kit/kit.h"
#include "shell/fatal_layout.h"

namespace wolbrin {

// Draws the box on the screen model: blanks in 4F (70 on the monochrome
// adapter), single frame with a line at row t + 10, the texts at column c + 3.
void drawFatalReport(kit::Screen& screen, const FatalReport& report, bool monochrome);

// Shows the box over the current screen, waits for Enter or Esc (other
// events are dropped), puts the screen back and sets the cursor as the end
// of the program leaves it (shape 6..7, 12..13 monochrome; column 1, row 24).
void showFatalReport(kit::Kit& kit, const FatalReport& report);

// What the report needs of the running program; set at start-up.
struct FatalReportSetup {
  kit::Kit* kit = nullptr;                 // no box without it
  std::function<void()> restoreTerminal;   // gives the terminal back
};
void installFatalReport(FatalReportSetup setup);
void uninstallFatalReport();

// Ends the program: the engine's end-of-program step, then (for a non-zero
// number) the report, the terminal given back, and the exit status of
// exitStatusFor(number). The address is the place of the failure; by
// default the caller of this function, as an offset into the program.
[[noreturn]] void endWithFatalError(int number, std::string_view kitHeadline = {},
                                    std::optional<std::uint32_t> address = std::nullopt,
                                    bool unknownPlace = false);

// The report number for an exception that reached the top of the program:
// 203 out of memory, 201 range and length errors, 205/206 overflow and
// underflow, 217 for any other (shown as an unknown number).
int exceptionErrorNumber(std::exception_ptr error);

// Catches run-time faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) on an alternate
// stack and ends the program through the report: 200 division by zero,
// 205/206/207 floating-point faults, 202 stack overflow, 204 other bad
// memory accesses and illegal instructions.
void installFaultHandlers();

// The offset of a code address into the program, the report's address.
std::uint32_t programOffset(const void* codeAddress);

}  // namespace wolbrin
