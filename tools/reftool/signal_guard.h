// Removes the temporary files when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends
// the run, then lets the signal end the process as it would have without a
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

// Guards temporary files: the output being written and the samples that
// detection and the loss report write, a few at a time. Their paths are
// kept in static buffers so that the signal handler needs no allocation.
class TemporaryFileGuard {
 public:
  // The files guarded at once: an output and the samples made while it is
  // written.
  static constexpr int kSlots = 4;

  // Installs the handlers (once per process) and guards `path` until
  // Release. Call it inside a SignalHold that also covers the file's
  // creation. Returns the guard's slot for Release, or -1 when the path is
  // too long for a slot or every slot is taken (the file is then not
  // guarded).
  static int Guard(const std::string& path);
  // Stops guarding the file of `*slot` (nothing for -1) and sets `*slot` to
  // -1, so that a slot given out again is not released twice: after the
  // file was removed or renamed into place.
  static void Release(int* slot);
  // Makes a file from `*pattern` (ending in "XXXXXX", which becomes the
  // file's name) and guards it, in one step that no signal splits. Returns
  // its descriptor (close-on-exec) and sets `*slot` for Release; -1 with
  // errno set when the file cannot be made.
  static int Create(std::string* pattern, int* slot);
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_SIGNAL_GUARD_H_
