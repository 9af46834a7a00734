#include "kit/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "kit/terminal_console.h"

namespace wolbrin::kit {

namespace {

// Put back by the crash and second-signal path, which may only use
// async-signal-safe calls: leave mouse tracking and the alternate screen,
// reset colours, show the cursor.
constexpr char emergencyReset[] =
    "\033[?1002l\033[?1003l\033[?1006l\033[?1000l\033[0m\033[?25h\033[?1049l\r\n";

const int terminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
const int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t fullScreenActive = 0;
struct termios savedTermios;
bool termiosSaved = false;

std::vector<std::function<void()>>& terminationHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

void emergencyRestore() {
  if (!fullScreenActive) return;
  fullScreenActive = 0;
  if (termiosSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  ssize_t ignored = write(STDOUT_FILENO, emergencyReset, sizeof emergencyReset - 1);
  (void)ignored;
}

extern "C" void onTerminationSignal(int sig) {
  if (pendingSignal != 0) {  // the program did not reach a safe point in time
    emergencyRestore();
    TerminalSignals::endBy(sig);
  }
  pendingSignal = sig;
}

extern "C" void onCrashSignal(int sig) {
  emergencyRestore();
  TerminalSignals::endBy(sig);
}

}  // namespace

void addTerminationHook(std::function<void()> hook) { terminationHooks().push_back(std::move(hook)); }
void clearTerminationHooks() { terminationHooks().clear(); }

void TerminalSignals::saveLineSettings() { termiosSaved = tcgetattr(STDIN_FILENO, &savedTermios) == 0; }
void TerminalSignals::setFullScreenActive(bool active) { fullScreenActive = active ? 1 : 0; }
int TerminalSignals::pending() { return pendingSignal; }
void TerminalSignals::notePending(int sig) { pendingSignal = sig; }

void TerminalSignals::runTerminationHooks() {
  for (auto& hook : terminationHooks()) {
    try {
      hook();
    } catch (...) {
    }
  }
}

void TerminalSignals::endBy(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  _exit(128 + sig);
}

void TerminalSignals::install() {
  // Ctrl-C arrives as a key in raw mode; ignore the signal as well, in case
  // something switches raw mode off.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt_);

  struct sigaction termAction {};
  termAction.sa_handler = onTerminationSignal;
  sigemptyset(&termAction.sa_mask);
  termAction.sa_flags = 0;  // no SA_RESTART: a waiting read returns and the wait loop looks
  for (int i = 0; i < 3; ++i) sigaction(terminationSignals[i], &termAction, &oldTerm_[i]);
  struct sigaction crash {};
  crash.sa_handler = onCrashSignal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int i = 0; i < 5; ++i) sigaction(crashSignals[i], &crash, &oldCrash_[i]);
}

void TerminalSignals::remove() {
  for (int i = 0; i < 5; ++i) sigaction(crashSignals[i], &oldCrash_[i], nullptr);
  for (int i = 0; i < 3; ++i) sigaction(terminationSignals[i], &oldTerm_[i], nullptr);
  sigaction(SIGINT, &oldInt_, nullptr);
}

}  // namespace wolbrin::kit
