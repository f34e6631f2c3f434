#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "refcore/utf8.h"

namespace reftool {
namespace {

using refcore::AppendUtf8;

constexpr const char* kStandardInput = "standard input";

std::string Why() { return std::strerror(errno); }

}  // namespace

bool InputFile::IsStandardInput(const std::string& operand) {
  return operand == "-" || operand == "/dev/stdin";
}

bool InputFile::Identify(const std::string& operand, FileIdentity* identity,
                         std::string* error) {
  const bool standard = IsStandardInput(operand);
  const std::string name = standard ? kStandardInput : operand;
  struct stat info;
  if ((standard ? fstat(STDIN_FILENO, &info) : stat(operand.c_str(), &info)) != 0) {
    *error = name + ": " + Why();
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = name + ": is a directory";
    return false;
  }
  if (!standard && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    *error = operand + ": not a regular file (a device; to read one, give it "
                       "on standard input as -)";
    return false;
  }
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  identity->regular = S_ISREG(info.st_mode);
  return true;
}

std::unique_ptr<InputFile> InputFile::Open(const std::string& operand,
                                           std::string* error) {
  FileIdentity identity;
  if (!Identify(operand, &identity, error)) return nullptr;
  std::unique_ptr<InputFile> input(new InputFile);
  const bool standard = IsStandardInput(operand);
  input->name_ = standard ? kStandardInput : operand;
  input->fd_ = STDIN_FILENO;
  if (!standard) {
    // A FIFO waits here for its writer, as it does for any reader.
    input->fd_ = open(operand.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (input->fd_ < 0) {
      *error = operand + ": " + Why();
      return nullptr;
    }
    input->ownsDescriptor_ = true;
  }
  struct stat info;
  if (fstat(input->fd_, &info) != 0) {
    *error = input->name_ + ": " + Why();
    return nullptr;
  }
  // A regular file is read where it is, from byte 0; standard input that
  // stands elsewhere in one is read forward from there, as a pipe is.
  input->forward_ = !S_ISREG(info.st_mode) || lseek(input->fd_, 0, SEEK_CUR) != 0;
  input->size_ = input->forward_ ? 0 : static_cast<std::uint64_t>(info.st_size);
  if (!input->ReadStart(error)) return nullptr;
  return input;
}

InputFile::~InputFile() {
  if (ownsDescriptor_) close(fd_);
}

refcore::Session* InputFile::OpenSession() {
  if (!decodedFrom_.empty()) return refcore::OpenMemorySession(decoded_);
  refcore::DescriptorOptions options;
  if (forward_) {
    options.alreadyRead = start_;
  } else if (skipped_ > 0 && lseek(fd_, static_cast<off_t>(skipped_), SEEK_SET) < 0) {
    return nullptr;
  }
  return refcore::OpenDescriptorSession(fd_, options);
}

namespace {

// Decodes whole UTF-16 units of `bytes` into `out` and returns how many
// bytes it used; `pendingHigh` carries a high surrogate from one piece to
// the next. A surrogate without its partner becomes U+FFFD.
std::size_t DecodeUtf16Units(std::string_view bytes, bool bigEndian, char32_t* pendingHigh,
                             std::string& out) {
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    const char32_t unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
    if (*pendingHigh != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((*pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
        *pendingHigh = 0;
        continue;
      }
      AppendUtf8(out, 0xFFFD);
      *pendingHigh = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      *pendingHigh = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return at;
}

}  // namespace

bool InputFile::DecodeUtf16(bool bigEndian, std::string* error) {
  char32_t pendingHigh = 0;
  std::string left = start_.substr(2);  // after the byte order mark
  std::uint64_t offset = start_.size();
  std::string piece(1 << 16, '\0');
  for (bool more = start_.size() == kStartSize;;) {
    const std::size_t used = DecodeUtf16Units(left, bigEndian, &pendingHigh, decoded_);
    left.erase(0, used);
    if (!more) break;
    const ssize_t n = forward_ ? read(fd_, piece.data(), piece.size())
                               : pread(fd_, piece.data(), piece.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name_ + ": " + Why();
      return false;
    }
    if (n == 0) more = false;
    offset += static_cast<std::uint64_t>(n);
    left.append(piece, 0, static_cast<std::size_t>(n));
  }
  // A high surrogate or a byte left over at the end has no character.
  if (pendingHigh != 0 || !left.empty()) AppendUtf8(decoded_, 0xFFFD);
  decodedFrom_ = bigEndian ? "UTF-16BE" : "UTF-16LE";
  size_ = decoded_.size();
  start_ = decoded_.substr(0, kStartSize);
  return true;
}

// The formats are text: an input must hold bytes, and no NUL byte near the
// start (that means a binary file).
bool InputFile::ReadStart(std::string* error) {
  start_.resize(kStartSize);
  std::size_t got = 0;
  while (got < start_.size()) {
    // A regular file's start is read without moving the descriptor.
    const ssize_t n = forward_ ? read(fd_, start_.data() + got, start_.size() - got)
                               : pread(fd_, start_.data() + got, start_.size() - got,
                                       static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name_ + ": " + Why();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  start_.resize(got);
  if (got == 0) {
    *error = name_ + (forward_ ? ": is empty" : ": the file is empty");
    return false;
  }
  const bool littleEndian = start_.starts_with("\xFF\xFE");
  if (littleEndian || start_.starts_with("\xFE\xFF")) {
    if (!DecodeUtf16(!littleEndian, error)) return false;
  } else if (start_.starts_with("\xEF\xBB\xBF")) {
    skipped_ = 3;
    start_.erase(0, skipped_);
  }
  if (start_.empty()) {
    *error = name_ + ": holds no text but its byte order mark";
    return false;
  }
  if (start_.find('\0') != std::string::npos) {
    *error = name_ + ": holds binary data (NUL bytes), not references";
    return false;
  }
  if (const std::size_t lineFeed = start_.find('\n'); lineFeed != std::string::npos) {
    firstLineEnd_ = lineFeed > 0 && start_[lineFeed - 1] == '\r' ? refcore::LineEnd::kCrLf
                                                                   : refcore::LineEnd::kLf;
  }
  return true;
}

}  // namespace reftool
