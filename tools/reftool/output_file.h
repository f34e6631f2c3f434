// An output that appears complete or not at all: the records go to a
// temporary file, which replaces the target only when everything was
// written. A target that is a device or a pipe is never replaced or removed:
// the finished temporary file is copied to it.
#ifndef TOOLS_REFTOOL_OUTPUT_FILE_H_
#define TOOLS_REFTOOL_OUTPUT_FILE_H_

#include <string>

namespace reftool {

class OutputFile {
 public:
  // Prepares a temporary file for `target`; on failure temporaryPath() is
  // empty and `error` says why.
  OutputFile(const std::string& target, std::string* error);
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where to write; empty when preparing failed.
  const std::string& temporaryPath() const { return temporary_; }

  // Puts the finished temporary file in place of the target. On failure the
  // target is as it was (or, for a device, received only what it accepted)
  // and `error` says why.
  bool Commit(std::string* error);

 private:
  bool CopyToTarget(std::string* error);

  std::string target_;
  std::string temporary_;
  bool replace_ = true;  // rename over the target; else copy to it
  bool committed_ = false;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_OUTPUT_FILE_H_
