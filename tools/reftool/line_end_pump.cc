#include "line_end_pump.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "signal_guard.h"

namespace reftool {

std::size_t LineEndTranslator::Translate(const char* in, std::size_t size,
                                         char* out) {
  if (size == 0) return 0;
  char* const start = out;
  const char* const end = in + size;
  // Line ends are rare against the bytes between them: runs are found with
  // memchr and copied whole.
  if (wanted_ == LineEnd::kLf) {
    if (holdingCr_ && *in != '\n') *out++ = '\r';
    holdingCr_ = false;
    while (in < end) {
      const char* cr = static_cast<const char*>(std::memchr(in, '\r', end - in));
      const char* runEnd = cr != nullptr ? cr : end;
      std::memcpy(out, in, runEnd - in);
      out += runEnd - in;
      if (cr == nullptr) break;
      in = cr + 1;
      if (in == end) {
        holdingCr_ = true;  // what follows it comes with the next call
      } else if (*in != '\n') {
        *out++ = '\r';
      }
    }
  } else if (wanted_ == LineEnd::kCrLf) {
    bool afterCr = lastWasCr_;
    while (in < end) {
      const char* lf = static_cast<const char*>(std::memchr(in, '\n', end - in));
      const char* runEnd = lf != nullptr ? lf : end;
      if (runEnd > in) afterCr = runEnd[-1] == '\r';
      std::memcpy(out, in, runEnd - in);
      out += runEnd - in;
      if (lf == nullptr) break;
      if (!afterCr) *out++ = '\r';
      *out++ = '\n';
      afterCr = false;
      in = lf + 1;
    }
  } else {
    std::memcpy(out, in, size);
    out += size;
  }
  lastWasCr_ = end[-1] == '\r';
  return static_cast<std::size_t>(out - start);
}

std::size_t LineEndTranslator::Finish(char* out) {
  if (!holdingCr_) return 0;
  holdingCr_ = false;
  out[0] = '\r';
  return 1;
}

LineEndPump::LineEndPump(int destination, LineEnd lineEnd, std::string* error)
    : destination_(destination), lineEnd_(lineEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  // Fewer, larger hand-overs between the writer and the thread.
  fcntl(writeEnd_, F_SETPIPE_SZ, 1 << 20);
  {
    // The thread starts with the guarded signals blocked, and keeps them so:
    // a signal from outside then reaches the main thread, whose holds keep
    // it back while a temporary file is made and put under guard.
    const SignalHold hold;
    thread_ = std::thread(&LineEndPump::Copy, this);
  }
  path_ = "/proc/self/fd/" + std::to_string(writeEnd_);
}

LineEndPump::~LineEndPump() {
  std::string ignored;
  Finish(&ignored);
}

void LineEndPump::Copy() {
  // With nothing to translate the kernel moves the bytes from the pipe to
  // the destination, unless the destination cannot take them so (a
  // terminal, a file opened for appending): then they come through here.
  while (lineEnd_ == LineEnd::kUnknown && writeErrno_ == 0) {
    const ssize_t moved = splice(readEnd_, nullptr, destination_, nullptr,
                                 1 << 20, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (moved == 0) return;  // the writing side has closed
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EINVAL) break;
    // What is left is drained below.
    SetWriteErrno(errno);
  }
  constexpr std::size_t kChunk = 1 << 18;
  // Not cleared first: only what was read is ever used.
  const std::unique_ptr<char[]> in(new char[kChunk]);
  const std::unique_ptr<char[]> out(new char[2 * kChunk + 1]);
  LineEndTranslator translator(lineEnd_);
  auto put = [&](std::size_t size) {
    // After a failed write the rest is drained and dropped, so that the
    // writing side never waits on a full pipe.
    for (std::size_t done = 0; writeErrno_ == 0 && done < size;) {
      const ssize_t wrote = write(destination_, out.get() + done, size - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        SetWriteErrno(wrote < 0 ? errno : EIO);
      } else {
        done += static_cast<std::size_t>(wrote);
      }
    }
  };
  for (;;) {
    const ssize_t got = read(readEnd_, in.get(), kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) readErrno_ = errno;
      break;
    }
    put(translator.Translate(in.get(), static_cast<std::size_t>(got), out.get()));
  }
  put(translator.Finish(out.get()));
}

void LineEndPump::SetWriteErrno(int error) {
  writeErrno_ = error;
  // The destination's reader went away: its SIGPIPE, which this thread
  // keeps blocked, goes to the thread that made the pump, as if its own
  // write had met the broken pipe (it ends the run there, unless ignored).
  if (error == EPIPE) pthread_kill(owner_, SIGPIPE);
}

bool LineEndPump::Finish(std::string* error) {
  if (finished_) return ok_;
  finished_ = true;
  if (readEnd_ < 0) return false;
  // The thread meets the end of the pipe once no writing side is open.
  close(writeEnd_);
  path_.clear();
  thread_.join();
  close(readEnd_);
  const int why = writeErrno_ != 0 ? writeErrno_ : readErrno_;
  if (why != 0) *error = std::strerror(why);
  ok_ = why == 0;
  return ok_;
}

}  // namespace reftool
