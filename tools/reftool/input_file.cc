#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signal_guard.h"

namespace reftool {
namespace {

constexpr const char* kStandardInput = "standard input";

std::string Why() { return std::strerror(errno); }

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Writes all of `size` bytes; false with errno set when it cannot.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// An unnamed file in TMPDIR (or /tmp), open for reading and writing; -1
// with errno set when none can be made.
int UnnamedTemporaryFile() {
  const std::string where = TemporaryFolder();
  const int fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = where + "/.reftool-input-XXXXXX";
  const SignalHold hold;
  const int named = mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) unlink(pattern.c_str());
  return named;
}

// Why a copy of `name` to a temporary file failed, from errno.
std::string CopyError(const std::string& name) {
  const std::string why = Why();
  return "cannot copy " + name + " to a temporary file in " + TemporaryFolder() + ": " + why;
}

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
  int fd = STDIN_FILENO;
  if (!standard) {
    // A FIFO waits here for its writer, as it does for any reader.
    fd = open(operand.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *error = operand + ": " + Why();
      return nullptr;
    }
  }
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (!ok) {
    *error = input->name_ + ": " + Why();
  } else if (S_ISREG(info.st_mode) && (!standard || lseek(fd, 0, SEEK_CUR) == 0)) {
    // Read where it is: by its name, or standard input by its descriptor
    // (which a session opens afresh at byte 0).
    input->sessionPath_ = standard ? ProcPath(STDIN_FILENO) : operand;
    ok = input->Check(fd, error);
  } else {
    input->copy_ = UnnamedTemporaryFile();
    if (input->copy_ < 0) {
      *error = CopyError(input->name_);
      ok = false;
    } else {
      char buffer[1 << 16];
      for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          *error = input->name_ + ": " + Why();
          ok = false;
          break;
        }
        if (got == 0) break;
        if (!WriteAll(input->copy_, buffer, static_cast<std::size_t>(got))) {
          *error = CopyError(input->name_);
          ok = false;
          break;
        }
      }
      input->sessionPath_ = ProcPath(input->copy_);
      ok = ok && input->Check(input->copy_, error);
    }
  }
  if (!standard) close(fd);
  if (!ok) return nullptr;
  return input;
}

InputFile::~InputFile() {
  if (copy_ >= 0) close(copy_);
}

// The formats are text: an input must hold bytes, and no NUL byte near the
// start (that means a binary file).
bool InputFile::Check(int fd, std::string* error) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = name_ + ": " + Why();
    return false;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  char head[1 << 16];
  const ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 0) {
    *error = name_ + ": " + Why();
    return false;
  }
  if (got == 0) {
    *error = name_ + (copy_ >= 0 ? ": is empty" : ": the file is empty");
    return false;
  }
  const auto length = static_cast<std::size_t>(got);
  if (std::memchr(head, '\0', length) != nullptr) {
    *error = name_ + ": holds binary data (NUL bytes), not references";
    return false;
  }
  if (const void* found = std::memchr(head, '\n', length)) {
    const char* lineFeed = static_cast<const char*>(found);
    firstLineEnd_ = lineFeed > head && lineFeed[-1] == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
  }
  return true;
}

}  // namespace reftool
