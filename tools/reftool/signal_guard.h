// Removes a temporary output when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends the
// run, then lets the signal end the process as it would have without a
// handler, so the caller sees the signal's usual status. A signal that the
// process ignored from its start (as under nohup) stays ignored.
#ifndef TOOLS_REFTOOL_SIGNAL_GUARD_H_
#define TOOLS_REFTOOL_SIGNAL_GUARD_H_

#include <csignal>
#include <string>

namespace reftool {

// Holds the signals back while it lives, so that a file can be created and
// put under guard in one step.
class SignalHold {
 public:
  SignalHold();
  // Lets the held signals arrive.
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

// One temporary file at a time is guarded; its path is kept in a static
// buffer so that the signal handler needs no allocation.
class TemporaryFileGuard {
 public:
  // Installs the handlers (once per process) and guards `path` until
  // Release. Call it inside a SignalHold that also covers the file's
  // creation. A path too long for the buffer is not guarded.
  static void Guard(const std::string& path);
  // Stops guarding: after the file was removed or renamed into place.
  static void Release();
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_SIGNAL_GUARD_H_
