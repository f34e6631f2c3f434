#include "refcore/session.h"

#include "refcore/byte_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace refcore {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

// Errors that mean "this file may be read but not written".
bool IsWriteRefusal(int error) {
  return error == EACCES || error == EROFS || error == EPERM ||
         error == ETXTBSY;
}

}  // namespace

Session::Session(const char* fileName) {
  if (fileName == nullptr) {
    failed_ = true;
    return;
  }
  int fd = ::open(fileName, O_RDWR | O_CREAT | kOpenFlags, 0644);
  if (fd < 0 && IsWriteRefusal(errno)) {
    fd = ::open(fileName, O_RDONLY | kOpenFlags);
    readOnly_ = fd >= 0;
  }
  struct stat info;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    failed_ = true;
    return;
  }
  fd_ = fd;
  // Devices and pipes have no position to tell.
  seekable_ = S_ISREG(info.st_mode) && ::lseek(fd_, 0, SEEK_CUR) == 0;
}

Session::~Session() {
  if (fd_ < 0) return;
  Flush();
  ::close(fd_);
}

bool Session::Fill() {
  if (fd_ < 0) return false;
  // Keep what is not consumed yet: a CR at the end of the buffer still needs
  // the byte after it.
  const std::size_t kept = readLength_ - readPos_;
  if (readPos_ > 0) {
    std::memmove(readBuffer_, readBuffer_ + readPos_, kept);
    readPos_ = 0;
    readLength_ = kept;
  }
  if (kept == kBufferSize) return false;
  ssize_t got;
  do {
    got = ::read(fd_, readBuffer_ + kept, kBufferSize - kept);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    if (got < 0) failed_ = true;
    return false;
  }
  readLength_ += static_cast<std::size_t>(got);
  fileOffset_ += got;
  return true;
}

void Session::ReadLine(char* buffer) {
  if (atEnd_ || failed_) {
    buffer[0] = '\0';
    atEnd_ = failed_ = true;
    return;
  }
  if (writeLength_ > 0 && !Flush()) {
    buffer[0] = '\0';
    atEnd_ = true;
    return;
  }
  std::size_t taken = 0;
  while (taken < kMaxLineLength) {
    if (readPos_ == readLength_ && !Fill()) {
      buffer[taken] = '\0';
      // A last line without a line end is given as if it had one: the end
      // shows only on the next read, which finds nothing.
      if (taken == 0 || failed_) atEnd_ = failed_ = true;
      return;
    }
    // The scan writes through `buffer`, so the position is kept at hand.
    const std::size_t start = readPos_;
    const std::size_t available = readLength_ - start;
    const char* run = reinterpret_cast<const char*>(readBuffer_ + start);
    const std::size_t limit = std::min(available, kMaxLineLength - taken);
    // Lines are long and line ends rare: the scan copies and tests 16 bytes
    // at a time.
    const std::size_t i = CopyUntilLineEnd(run, limit, buffer + taken);
    taken += i;
    readPos_ = start + i;
    if (i == limit) continue;
    // A LF, or a CR that a LF follows, ends the line; a CR alone is a
    // character of it.
    std::size_t lineEnd = 0;
    if (run[i] == '\n') {
      lineEnd = 1;
    } else if (i + 1 < available) {
      if (run[i + 1] == '\n') lineEnd = 2;
    } else if (Fill() && readBuffer_[readPos_ + 1] == '\n') {
      // The CR was the last byte read so far; Fill kept it in front of what
      // it read.
      lineEnd = 2;
    }
    if (lineEnd > 0) {
      readPos_ += lineEnd;
      buffer[taken] = '\0';
      return;
    }
    buffer[taken++] = '\r';
    ++readPos_;
  }
  // A line longer than the limit: the character after its first part is
  // lost.
  buffer[taken] = '\0';
  TakeOneCharacter();
}

// Takes and drops the character after a line cut at the limit; a CR LF pair
// counts as one.
void Session::TakeOneCharacter() {
  // At the end of the file there is nothing to drop; the next read meets the
  // end.
  if (readPos_ == readLength_ && !Fill()) return;
  if (readBuffer_[readPos_] == '\r') {
    if (readPos_ + 1 == readLength_) Fill();
    if (readPos_ + 1 < readLength_ && readBuffer_[readPos_ + 1] == '\n') {
      ++readPos_;
    }
  }
  ++readPos_;
}

// Gives back the read-ahead, so that the descriptor stands at the position.
void Session::StopReading() {
  const std::size_t unread = readLength_ - readPos_;
  if (unread > 0 && seekable_) {
    fileOffset_ -= static_cast<std::int64_t>(unread);
    ::lseek(fd_, fileOffset_, SEEK_SET);
  }
  readPos_ = readLength_ = 0;
}

void Session::WriteSlowly(std::string_view text) {
  if (atEnd_ || failed_) return;
  if (readOnly_) {
    LoseWrites();
    return;
  }
  if (readLength_ > 0) StopReading();
  while (!text.empty()) {
    // A piece fits the buffer even when every character is a line feed.
    const std::size_t piece = std::min(text.size(), kBufferSize / 2);
    if (writeLength_ + 2 * piece > kBufferSize && !Flush()) return;
    WriteAtOnce(text.substr(0, piece));
    text.remove_prefix(piece);
  }
}

void Session::WriteAtOnce(std::string_view text) {
  writeLength_ += CopyWithCrLf(text.data(), text.size(), writeBuffer_ + writeLength_);
}

bool Session::Flush() {
  std::size_t done = 0;
  while (done < writeLength_) {
    const ssize_t put = ::write(fd_, writeBuffer_ + done, writeLength_ - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      LoseWrites();
      return false;
    }
    done += static_cast<std::size_t>(put);
    fileOffset_ += put;
  }
  writeLength_ = 0;
  return true;
}

void Session::LoseWrites() {
  failed_ = true;
  writeLost_ = true;
  writeLength_ = 0;
}

std::int32_t Session::Position() {
  if (fd_ < 0 || !seekable_) return -1;
  if (writeLength_ > 0) Flush();
  if (writeLost_) return -1;
  const std::int64_t position =
      fileOffset_ - static_cast<std::int64_t>(readLength_ - readPos_);
  return position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
}

void Session::SetPosition(std::int32_t offset) {
  if (fd_ < 0 || !seekable_) return;
  if (writeLength_ > 0) Flush();
  if (offset == -1) offset = 0;
  if (offset < 0) return;
  // Within the read-ahead the bytes are already here.
  const std::int64_t bufferStart =
      fileOffset_ - static_cast<std::int64_t>(readLength_);
  if (offset >= bufferStart && offset <= fileOffset_) {
    readPos_ = static_cast<std::size_t>(offset - bufferStart);
    return;
  }
  if (::lseek(fd_, offset, SEEK_SET) < 0) return;
  fileOffset_ = offset;
  readPos_ = readLength_ = 0;
}

}  // namespace refcore
