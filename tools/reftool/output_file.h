// An output that appears complete or not at all: the records go to a
// temporary file beside the target, which replaces the target only when
// everything was written; until then a signal that ends the run removes it.
// A target that is a device or a pipe is never replaced or removed: the
// finished temporary file is copied to it. The target "-" is standard
// output, written directly. The writers' sessions write into it as into a
// sink (streams.h), and it remembers the first write that failed.
#ifndef TOOLS_REFTOOL_OUTPUT_FILE_H_
#define TOOLS_REFTOOL_OUTPUT_FILE_H_

#include <cerrno>
#include <string>

#include "input_file.h"
#include "refcore/streams.h"

namespace reftool {

class OutputFile : public refcore::ByteSink {
 public:
  // Whether `target` names standard output.
  static bool IsStandardOutput(const std::string& target) { return target == "-"; }

  // What `target` is now (standard output's file for "-"); not regular when
  // it does not exist.
  static FileIdentity Identify(const std::string& target);

  // Prepares a temporary file for `target`; on failure descriptor() is -1
  // and `error` says why.
  OutputFile(const std::string& target, std::string* error);
  // Removes the temporary file unless it was committed.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Whether preparing succeeded: Put may be called.
  bool ready() const { return fd_ >= 0; }

  // Writes `count` bytes at the end of what was written; 0, or the error
  // number of the first write that failed (from then on every Put gives
  // it again and writes nothing).
  int Put(const char* bytes, std::size_t count) override;

  // The error number of the first write that failed, or 0.
  int writeError() const { return writeError_; }
  // Whether a write failed because standard output's reader went away.
  bool readerGone() const { return writeError_ == EPIPE; }

  // Puts the finished temporary file in place of the target. On failure the
  // target is as it was (or, for a device, received only what it accepted)
  // and `error` says why. For standard output there is nothing to do.
  bool Commit(std::string* error);

 private:
  bool CopyToTarget(std::string* error);

  std::string target_;
  std::string temporary_;
  // The temporary file's slot in TemporaryFileGuard, or -1.
  int guardSlot_ = -1;
  int fd_ = -1;
  int writeError_ = 0;
  bool replace_ = true;  // rename over the target; else copy to it
  bool committed_ = false;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_OUTPUT_FILE_H_
