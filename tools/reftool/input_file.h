// One input operand made ready for a plug-in's session. It is read through
// its descriptor: a regular file where it is, standard input ("-" or
// /dev/stdin), a pipe or a FIFO forward, as it comes. Its start (up to
// kStartSize bytes) is read first, to check that it holds text and to tell
// its format; a session on a stream read forward is handed that start with
// the rest. Devices named on the command line are refused (one like
// /dev/zero never ends).
//
// A byte order mark says how the text is encoded: a UTF-8 one is skipped
// (the records begin after it; positions stay the file's own), and an input
// in UTF-16 (little- or big-endian) is decoded to UTF-8 as a whole and read
// from memory, its positions those of the decoded text.
#ifndef TOOLS_REFTOOL_INPUT_FILE_H_
#define TOOLS_REFTOOL_INPUT_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "refcore/streams.h"

namespace refcore {
class Session;
}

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
  // The most bytes of the start read ahead: what a session can be handed.
  static constexpr std::size_t kStartSize = refcore::DescriptorOptions::kMaxAlreadyRead;

  // Whether `operand` names standard input: "-" or "/dev/stdin". A file
  // named "-" is reached as "./-".
  static bool IsStandardInput(const std::string& operand);

  // Looks at `operand` without reading a byte: false with `error` when it
  // cannot be an input (missing, a folder, a device named on the command
  // line); else fills `identity`.
  static bool Identify(const std::string& operand, FileIdentity* identity,
                       std::string* error);

  // Opens `operand` and reads its start: checks it holds text (not empty,
  // no NUL bytes near its start). Null with `error` on failure.
  static std::unique_ptr<InputFile> Open(const std::string& operand,
                                         std::string* error);

  // Closes the descriptor (not standard input's).
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // How messages name the input: the operand, or "standard input".
  const std::string& name() const { return name_; }
  // The size in bytes, or 0 when a stream read forward does not tell it.
  std::uint64_t size() const { return size_; }
  // The line end that ends its first line, or none when none does in its
  // start.
  std::optional<refcore::LineEnd> firstLineEnd() const { return firstLineEnd_; }
  // The input's first bytes, up to kStartSize, after a byte order mark
  // (decoded to UTF-8 for a UTF-16 input).
  const std::string& start() const { return start_; }
  // "UTF-16LE" or "UTF-16BE" for an input decoded from UTF-16, else empty.
  const std::string& decodedFrom() const { return decodedFrom_; }

  // Opens a session (streams.h) that reads the input from its first byte.
  // Once only: a stream read forward cannot be read again. The session
  // leaves the descriptor open; this object must outlive it. Null when no
  // memory is left.
  refcore::Session* OpenSession();

 private:
  InputFile() = default;
  bool ReadStart(std::string* error);
  // Reads the rest of a UTF-16 input (its first bytes are in start_) and
  // decodes it all into decoded_; false with `error` on a read error.
  bool DecodeUtf16(bool bigEndian, std::string* error);

  std::string name_;
  int fd_ = -1;
  bool ownsDescriptor_ = false;
  // Read forward: the start was taken from the stream and is handed over.
  bool forward_ = false;
  std::uint64_t size_ = 0;
  std::string start_;
  // The length of a UTF-8 byte order mark skipped at the start: 0 or 3.
  std::size_t skipped_ = 0;
  // A UTF-16 input's text as UTF-8, which its session reads.
  std::string decoded_;
  std::string decodedFrom_;
  std::optional<refcore::LineEnd> firstLineEnd_;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_INPUT_FILE_H_
