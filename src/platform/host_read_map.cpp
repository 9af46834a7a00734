#include "platform/host_read_map.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/host_error.h"

namespace wolbrin {

namespace {

// The copy under way on this thread, where SIGBUS jumps back to. Volatile:
// the copy is a builtin the compiler may otherwise move the stores around.
thread_local sigjmp_buf* volatile tGuard = nullptr;
struct sigaction gEarlier {};

void onBusError(int signal, siginfo_t* info, void* context) {
  if (tGuard) siglongjmp(*tGuard, 1);
  // Not ours: whatever handled SIGBUS before us does, else the default.
  if (gEarlier.sa_flags & SA_SIGINFO) {
    if (gEarlier.sa_sigaction) {
      gEarlier.sa_sigaction(signal, info, context);
      return;
    }
  } else if (gEarlier.sa_handler != SIG_DFL && gEarlier.sa_handler != SIG_IGN) {
    gEarlier.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// Ours in front of whatever handles SIGBUS now: the program's own handlers
// (the crash report, the terminal's restore) may come after the first
// mapping, so each mapping checks again.
bool guardInstalled() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  struct sigaction now {};
  if (::sigaction(SIGBUS, nullptr, &now) != 0) return false;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onBusError) return true;
  struct sigaction sa {};
  sa.sa_sigaction = onBusError;
  // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked.
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  gEarlier = now;
  return ::sigaction(SIGBUS, &sa, nullptr) == 0;
}

}  // namespace

HostReadMap::~HostReadMap() {
  if (size_ > 0) ::munmap(const_cast<std::uint8_t*>(base_), size_);
}

std::unique_ptr<HostReadMap> HostReadMap::open(int handle, std::uint64_t size) {
  if (size == 0 || !guardInstalled()) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, handle, 0);
  if (p == MAP_FAILED) return nullptr;
  return std::unique_ptr<HostReadMap>(new HostReadMap(static_cast<const std::uint8_t*>(p), size));
}

int HostReadMap::copy(std::uint64_t offset, void* out, std::size_t count) const {
  sigjmp_buf here;
  if (sigsetjmp(here, 0) != 0) {
    tGuard = nullptr;
    return hostErrorCode(EIO, HostOperation::read);
  }
  tGuard = &here;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, base_ + offset, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = nullptr;
  return 0;
}

}  // namespace wolbrin
