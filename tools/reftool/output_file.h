// An output that appears complete or not at all: the records go to a
// temporary file beside the target, which replaces the target only when
// everything was written; until then a signal that ends the run removes it.
// A target that is a device or a pipe is never replaced or removed: the
// finished temporary file is copied to it. The target "-" is standard
// output, written directly.
#ifndef TOOLS_REFTOOL_OUTPUT_FILE_H_
#define TOOLS_REFTOOL_OUTPUT_FILE_H_

#include <string>

#include "input_file.h"

namespace reftool {

class OutputFile {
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
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where to write: the temporary file, open for writing, or standard
  // output's descriptor; -1 when preparing failed. Stays this object's.
  int descriptor() const { return fd_; }

  // Why a write at the end of the temporary file fails now (strerror's
  // text), or "" when it does not: the cause of a lost write, for a writer
  // that could only tell that one was lost (a plug-in's session). The byte
  // written to find out is taken back.
  std::string WhyWritesFail() const;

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
  bool replace_ = true;  // rename over the target; else copy to it
  bool committed_ = false;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_OUTPUT_FILE_H_
