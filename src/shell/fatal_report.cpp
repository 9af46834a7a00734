/*
 * Ends the program on an error, with a box that names it. Direct calls come in through
 * endWithFatalError(), run-time faults through the signal handler onFault(); both meet in
 * finish(), which closes the engine, shows the box, gives the terminal back and exits. The
 * handlers and finish() have no caller to pass them objects, so the kit and the terminal callback
 * wait in gSetup, which must be installed before a box can appear. gEnding makes sure that the
 * report is started only once.
 */
#include "shell/fatal_report.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine.h"

namespace wolbrin {

namespace {

FatalReportSetup gSetup;
// Set by the first call of finish() and never cleared, so a later call can tell that an end is
// already under way.
std::atomic<bool> gEnding{false};

constexpr std::string_view kEndLine = "Programmbearbeitung beendet !";
constexpr std::string_view kButton = "<\xC4\xD9=Eingabe";  // code page 437 "<─┘=Eingabe"

}  // namespace

void drawFatalReport(kit::Screen& screen, const FatalReport& r, bool monochrome) {
  const std::uint8_t attr = monochrome ? 0x70 : 0x4F;
  const int t = r.row;
  const int c = r.column;
  const int w = r.width;
  const int h = FatalReport::kHeight;
  screen.fill(kit::Rect{c, t, w, h}, ' ', attr);
  // The edges leave out the corner cells, which are put separately below. For a box at row 6 the
  // headline is in row 8, the inner line in row 16, the button in row 17 and the bottom edge in
  // row 18.
  for (int x = c + 1; x < c + w - 1; ++x) {
    screen.put(x, t, 196, attr);
    screen.put(x, t + h - 1, 196, attr);
    screen.put(x, t + 10, 196, attr);
  }
  for (int y = t + 1; y < t + h - 1; ++y) {
    screen.put(c, y, 179, attr);
    screen.put(c + w - 1, y, 179, attr);
  }
  screen.put(c, t, 218, attr);
  screen.put(c + w - 1, t, 191, attr);
  screen.put(c, t + h - 1, 192, attr);
  screen.put(c + w - 1, t + h - 1, 217, attr);
  screen.write(c + 3, t + 2, r.headline, attr);
  screen.write(c + 3, t + 4, "Adresse :", attr);
  screen.write(c + 3, t + 5, "Nummer  :", attr);
  screen.write(c + 3, t + 6, "Art     :", attr);
  // The labels are 9 characters long from c + 3, so the values start one blank behind them at c +
  // 13.
  screen.write(c + 13, t + 4, r.address, attr);
  screen.write(c + 13, t + 5, std::to_string(r.number), attr);
  screen.write(c + 13, t + 6, r.text, attr);
  screen.write(c + 3, t + 8, kEndLine, attr);
  screen.write(c + 3, t + 11, kButton, 0x1F);
}

void showFatalReport(kit::Kit& kit, const FatalReport& report) {
  kit.hideMouse();
  kit.showCursor(false);
  kit::Screen& screen = kit.screen();
  // Taken before the box is drawn, otherwise restore() would bring back the box itself.
  const kit::SavedRegion saved =
      screen.save(kit::Rect{report.column, report.row, report.width, FatalReport::kHeight});
  drawFatalReport(screen, report, kit.monochromeAdapter());
  kit.touch();
  for (;;) {
    kit::Event e = kit.waitKey();
    if (e.key == kit::key::enter || e.key == kit::key::esc) break;
  }
  screen.restore(saved);
  if (kit.monochromeAdapter()) {
    kit.setCursorShape(12, 13);
  } else {
    kit.setCursorShape(6, 7);
  }
  kit.setCursor(1, 24);
  kit.flush();
}

// The kit is held as a plain pointer and not owned, so it must outlive the setup or be dropped
// with uninstallFatalReport() first.
void installFatalReport(FatalReportSetup setup) { gSetup = std::move(setup); }
void uninstallFatalReport() { gSetup = {}; }

std::uint32_t programOffset(const void* codeAddress) {
  Dl_info info{};
  auto pc = reinterpret_cast<std::uintptr_t>(codeAddress);
  // Subtracting the load base makes the address the same from run to run although the system may
  // load the program elsewhere. Base 0x555555554000 and code at 0x555555566789 give 0x12789, shown
  // as "0001:2789". If the lookup fails, the low 32 bits of the raw address are used.
  if (dladdr(codeAddress, &info) != 0 && info.dli_fbase != nullptr)
    pc -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return static_cast<std::uint32_t>(pc);
}

namespace {

[[noreturn]] void finish(int number, std::string_view kitHeadline,
                         std::optional<std::uint32_t> address, bool inSignal) {
  // exchange() returns the old value, so just the first caller gets past this test, even if a
  // fault interrupts the report or a second thread fails.
  if (gEnding.exchange(true)) {
    // A failure while the report itself runs: end at once.
    if (gSetup.restoreTerminal) gSetup.restoreTerminal();
    _exit(exitStatusFor(number));
  }
  // The engine's end-of-program step runs first, then the report.
  closeAllAtProgramEnd();
  if (number != 0 && gSetup.kit != nullptr) {
    try {
      showFatalReport(*gSetup.kit, fatalReport(number, kitHeadline, address));
    } catch (...) {
      // No input left to close the box with (a test console): end anyway.
    }
  }
  if (gSetup.restoreTerminal) gSetup.restoreTerminal();
  // After a signal the interrupted code may have left data half changed, so _exit() skips the exit
  // handlers and static destructors that std::exit() runs.
  if (inSignal) _exit(exitStatusFor(number));
  std::exit(exitStatusFor(number));
}

}  // namespace

__attribute__((noinline)) void endWithFatalError(int number, std::string_view kitHeadline,
                                                 std::optional<std::uint32_t> address,
                                                 bool unknownPlace) {
  // This reads the caller's address and depends on noinline: merged into its caller, the function
  // would report a place one level further up.
  if (!address && !unknownPlace) address = programOffset(__builtin_return_address(0));
  finish(number, kitHeadline, address, false);
}

int exceptionErrorNumber(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return 203;
  } catch (const std::out_of_range&) {
    return 201;
  } catch (const std::length_error&) {
    return 201;
  } catch (const std::range_error&) {
    return 201;
  } catch (const std::overflow_error&) {
    return 205;
  } catch (const std::underflow_error&) {
    return 206;
  } catch (...) {
    return 217;
  }
  // Reached for a null exception_ptr, where nothing is thrown.
  return 217;
}

namespace {

int faultNumber(int sig, const siginfo_t* info, const void* context) {
  if (sig == SIGFPE) {
    switch (info->si_code) {
      case FPE_INTDIV:
      case FPE_FLTDIV: return 200;
      case FPE_FLTOVF: return 205;
      case FPE_FLTUND: return 206;
      default: return 207;
    }
  }
  if (sig == SIGSEGV) {
#if defined(__x86_64__)
    // A fault just below the stack pointer is the stack running out.
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // The window reaches 64 KiB to both sides of the stack pointer, as a large frame may be
    // touched well away from it. With sp at 0x100000 a fault at 0xFFFF8 gives 202, a null access
    // gives 204.
    if (addr + 65536 >= sp && addr <= sp + 65536) return 202;
#else
    (void)context;
#endif
  }
  return 204;
}

std::optional<std::uint32_t> faultPlace(const void* context) {
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  return programOffset(reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]));
#else
  (void)context;
  return std::nullopt;
#endif
}

void onFault(int sig, siginfo_t* info, void* context) {
  finish(faultNumber(sig, info, context), {}, faultPlace(context), true);
}

std::vector<char>& altStack() {
  // Sized at run time because SIGSTKSZ is not a constant on every system. The static keeps the
  // memory in place after installFaultHandlers() returns.
  static std::vector<char> stack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
  return stack;
}

}  // namespace

void installFaultHandlers() {
  stack_t ss{};
  ss.ss_sp = altStack().data();
  ss.ss_size = altStack().size();
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onFault;
  // SA_ONSTACK is what lets the handler run at all once the normal stack is used up. SA_RESETHAND
  // leaves a repeat of the same signal to the default action, while a different one enters
  // finish() again and stops at gEnding.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

}  // namespace wolbrin
