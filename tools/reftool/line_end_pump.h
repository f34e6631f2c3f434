// Carries an output to its destination with the line ends the user wants.
// The plug-ins' sessions always write CR LF; the writing side (a session or
// the CSL-JSON writer) writes into a pipe instead, and a thread copies the
// pipe to the destination, translating line ends on the way. Memory stays
// constant however long the output, and standard output is written as the
// records come.
#ifndef TOOLS_REFTOOL_LINE_END_PUMP_H_
#define TOOLS_REFTOOL_LINE_END_PUMP_H_

#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>

namespace reftool {

enum class LineEnd {
  kUnknown,  // not known (yet)
  kLf,       // "\n", as on Unix
  kCrLf,     // "\r\n", as the plug-ins write
};

// Translates a stream to one line end, chunk by chunk: with kLf a CR right
// before a LF is dropped; with kCrLf a LF without a CR before it gets one.
// Everything else passes unchanged.
class LineEndTranslator {
 public:
  explicit LineEndTranslator(LineEnd wanted) : wanted_(wanted) {}

  // Translates `size` bytes of `in` into `out`, which has room for 2 * size
  // + 1 bytes; returns the bytes put there. A CR at the end of `in` may be
  // held back until the next call shows what follows it.
  std::size_t Translate(const char* in, std::size_t size, char* out);
  // Puts what is still held back into `out` (room for 1 byte); returns the
  // bytes put there.
  std::size_t Finish(char* out);

 private:
  LineEnd wanted_;
  bool lastWasCr_ = false;  // with kCrLf: the last byte given was a CR
  bool holdingCr_ = false;  // with kLf: a CR ended the last call, not given yet
};

class LineEndPump {
 public:
  // Starts copying to `destination` (a descriptor that stays the caller's
  // and must stay open until Finish) with `lineEnd` line ends (kUnknown
  // copies unchanged). On failure sessionPath() is empty and `error` says
  // why.
  LineEndPump(int destination, LineEnd lineEnd, std::string* error);
  // Finishes, if Finish was not called.
  ~LineEndPump();
  LineEndPump(const LineEndPump&) = delete;
  LineEndPump& operator=(const LineEndPump&) = delete;

  // The file name of the pipe's writing side, for a session or fopen ("w");
  // valid until Finish.
  const std::string& sessionPath() const { return path_; }

  // Waits until everything written is at the destination. Whatever opened
  // sessionPath() must have closed it first. True when every byte reached
  // the destination; else `error` says why (e.g. a full disk). Later calls
  // give the same answer.
  bool Finish(std::string* error);

  // After Finish: whether the destination was a pipe whose reader had gone.
  bool readerGone() const { return writeErrno_ == EPIPE; }

 private:
  void Copy();
  // Sets writeErrno_ (on the copying thread).
  void SetWriteErrno(int error);

  int destination_;
  LineEnd lineEnd_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::string path_;
  std::thread thread_;
  bool finished_ = false;
  bool ok_ = false;
  int readErrno_ = 0;   // set by the thread; read after it is joined
  int writeErrno_ = 0;  // likewise
  // The thread that made the pump, which a broken pipe's SIGPIPE goes to.
  pthread_t owner_ = pthread_self();
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_LINE_END_PUMP_H_
