// One input operand made ready for a plug-in's session. A regular file is
// read where it is, by its name. Standard input ("-" or /dev/stdin), a pipe
// or a FIFO is first copied, in pieces, to an unnamed temporary file in
// TMPDIR: sessions open files by name and records need byte offsets, and a
// session on a pipe would never be able to go back. Devices named on the
// command line are refused (one like /dev/zero never ends).
#ifndef TOOLS_REFTOOL_INPUT_FILE_H_
#define TOOLS_REFTOOL_INPUT_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "line_end_pump.h"

namespace reftool {

// What a file is, as far as telling two names of one file apart goes.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;  // only regular files are compared

  // Whether both are the same regular file (through any link).
  bool SameFileAs(const FileIdentity& other) const {
    return regular && other.regular && device == other.device &&
           inode == other.inode;
  }
};

class InputFile {
 public:
  // Whether `operand` names standard input: "-" or "/dev/stdin". A file
  // named "-" is reached as "./-".
  static bool IsStandardInput(const std::string& operand);

  // Looks at `operand` without reading a byte: false with `error` when it
  // cannot be an input (missing, a folder, a device named on the command
  // line); else fills `identity`.
  static bool Identify(const std::string& operand, FileIdentity* identity,
                       std::string* error);

  // Makes `operand` ready: checks it holds text (not empty, no NUL bytes
  // near its start) and copies it first when it cannot be read by name.
  // Warns on stderr when its last line has no line end. Null with `error`
  // on failure.
  static std::unique_ptr<InputFile> Open(const std::string& operand,
                                         std::string* error);

  // Closes the temporary copy, if any.
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // How messages name the input: the operand, or "standard input".
  const std::string& name() const { return name_; }
  // The file name to give OPENSESSION: the operand, or /proc/self/fd/N for
  // a copy or a redirected standard input. Valid while this object lives.
  const std::string& sessionPath() const { return sessionPath_; }
  // The size in bytes.
  std::uint64_t size() const { return size_; }
  // The line end that ends its first line, or kUnknown when none does in
  // its first 64 KB.
  LineEnd firstLineEnd() const { return firstLineEnd_; }

 private:
  InputFile() = default;
  bool Check(int fd, std::string* error);

  std::string name_;
  std::string sessionPath_;
  int copy_ = -1;  // the descriptor of the temporary copy
  std::uint64_t size_ = 0;
  LineEnd firstLineEnd_ = LineEnd::kUnknown;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_INPUT_FILE_H_
