#include "signal_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace reftool {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

char guardedPaths[TemporaryFileGuard::kSlots][PATH_MAX];
volatile sig_atomic_t guarding[TemporaryFileGuard::kSlots] = {};
bool installed = false;

void RemoveAndResignal(int signal) {
  for (int slot = 0; slot < TemporaryFileGuard::kSlots; ++slot) {
    if (guarding[slot]) unlink(guardedPaths[slot]);
  }
  // SA_RESETHAND has put back the default action; the signal, raised again,
  // ends the process once this handler returns.
  raise(signal);
}

sigset_t GuardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

SignalHold::SignalHold() {
  const sigset_t set = GuardedSignals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int TemporaryFileGuard::Guard(const std::string& path) {
  if (!installed) {
    installed = true;
    for (const int signal : kSignals) {
      struct sigaction now;
      if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = RemoveAndResignal;
      action.sa_flags = SA_RESETHAND;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  }
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (guarding[slot]) continue;
    // The path is whole before the handler may look at it.
    std::memcpy(guardedPaths[slot], path.c_str(), path.size() + 1);
    guarding[slot] = 1;
    return slot;
  }
  return -1;
}

void TemporaryFileGuard::Release(int* slot) {
  if (*slot >= 0 && *slot < kSlots) guarding[*slot] = 0;
  *slot = -1;
}

int TemporaryFileGuard::Create(std::string* pattern, int* slot) {
  const SignalHold hold;
  const int fd = mkostemp(pattern->data(), O_CLOEXEC);
  if (fd >= 0) *slot = Guard(*pattern);
  return fd;  // on failure, with mkostemp's errno (Guard ran only on success)
}

}  // namespace reftool
