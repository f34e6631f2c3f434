#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace reftool {
namespace {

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
  refcore::DescriptorOptions options;
  if (forward_) options.alreadyRead = start_;
  return refcore::OpenDescriptorSession(fd_, options);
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
