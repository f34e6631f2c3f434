#include "signal_guard.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace reftool {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

char guardedPath[PATH_MAX];
volatile sig_atomic_t guarding = 0;
bool installed = false;

void RemoveAndResignal(int signal) {
  if (guarding) unlink(guardedPath);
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

void TemporaryFileGuard::Guard(const std::string& path) {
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
  if (path.size() >= sizeof guardedPath) return;
  guarding = 0;
  std::memcpy(guardedPath, path.c_str(), path.size() + 1);
  guarding = 1;
}

void TemporaryFileGuard::Release() { guarding = 0; }

}  // namespace reftool
