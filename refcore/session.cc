#include "refcore/session.h"

#include "refcore/byte_runs.h"
#include "refcore/session_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace refcore {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

// Errors that mean "this file may be read but not written".
bool IsWriteRefusal(int error) {
  return error == EACCES || error == EROFS || error == EPERM ||
         error == ETXTBSY;
}

// See ScopedReadLimit; 0 in every program but the tests. Atomic, since
// the sessions of every thread read it at each fill of their buffers.
std::atomic<std::size_t> g_readLimit{0};

}  // namespace

ScopedReadLimit::ScopedReadLimit(std::size_t bytes)
    : before_(g_readLimit.exchange(bytes, std::memory_order_relaxed)) {}

ScopedReadLimit::~ScopedReadLimit() { g_readLimit.store(before_, std::memory_order_relaxed); }

Session::Session() {
  readBuffer_[0] = '\0';  // the NUL after the (no) buffered bytes
}

Session::Session(const char* fileName) : Session() {
  if (fileName == nullptr) {
    failed_ = true;
    status_.Set(StatusCode::kCannotOpen, EINVAL, -1, 0, "cannot open a file: no name was given");
    return;
  }
  int fd = ::open(fileName, O_RDWR | O_CREAT | kOpenFlags, 0644);
  if (fd < 0 && IsWriteRefusal(errno)) {
    fd = ::open(fileName, O_RDONLY | kOpenFlags);
    readOnly_ = fd >= 0;
  }
  int openError = fd < 0 ? errno : 0;
  struct stat info;
  if (fd >= 0) {
    if (::fstat(fd, &info) != 0) {
      openError = errno;
    } else if (S_ISDIR(info.st_mode)) {
      openError = EISDIR;
    }
    if (openError != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    failed_ = true;
    status_.Set(StatusCode::kCannotOpen, openError, -1, 0, "cannot open %s: %s", fileName,
                std::strerror(openError));
    return;
  }
  stream_ = Stream::kDescriptor;
  fd_ = fd;
  // Devices and pipes have no position to tell.
  seekable_ = S_ISREG(info.st_mode) && ::lseek(fd_, 0, SEEK_CUR) == 0;
  UpdateWriteEnd();
}

Session::~Session() {
  for (const KeptObject& kept : kept_) kept.destroy(kept.object);
  if (stream_ == Stream::kNone) return;
  Flush();
  if (stream_ == Stream::kDescriptor && ownsDescriptor_) ::close(fd_);
}

void Session::SetLineEnd(LineEnd lineEnd) {
  lineEndLength_ = lineEnd == LineEnd::kLf ? 1 : 2;
  lineEndBytes_[0] = lineEnd == LineEnd::kLf ? '\n' : '\r';
  lineEndBytes_[1] = '\n';
}

void Session::FindStops() {
  nextStop_ = 0;
  // The bytes from readPos_ to the NUL after the buffered ones.
  stopCount_ = static_cast<std::uint32_t>(FindLineStops(
      reinterpret_cast<const char*>(readBuffer_ + readPos_), readLength_ - readPos_ + 1,
      static_cast<std::uint32_t>(readPos_), stops_, kStopRoom));
}

bool Session::Fill() {
  if (stream_ == Stream::kNone || stream_ == Stream::kSink) return false;
  // Keep what is not consumed yet (the start of a line whose end has not
  // been read), and the line given last, which its reader still holds.
  const std::size_t keepFrom = std::min(readPos_, lastLineStart_);
  const std::size_t kept = readLength_ - keepFrom;
  if (keepFrom > 0) {
    std::memmove(readBuffer_, readBuffer_ + keepFrom, kept);
    readPos_ -= keepFrom;
    readLength_ = kept;
    if (lastLineStart_ != kNoLine) lastLineStart_ -= keepFrom;
    lineShift_ += keepFrom;
    readBuffer_[readLength_] = '\0';
  }
  if (kept == kBufferSize) return false;
  std::size_t room = kBufferSize - kept;
  if (const std::size_t limit = g_readLimit.load(std::memory_order_relaxed); limit != 0) {
    room = std::min(room, limit);
  }
  ssize_t got;
  if (stream_ == Stream::kMemory) {
    const auto at = static_cast<std::size_t>(std::min<std::int64_t>(
        fileOffset_, static_cast<std::int64_t>(memorySize_)));
    got = static_cast<ssize_t>(std::min(room, memorySize_ - at));
    if (got > 0) std::memcpy(readBuffer_ + kept, memory_ + at, static_cast<std::size_t>(got));
  } else {
    do {
      got = ::read(fd_, readBuffer_ + kept, room);
    } while (got < 0 && errno == EINTR);
  }
  if (got <= 0) {
    if (got < 0) {
      failed_ = true;
      NoteFailure(StatusCode::kCannotRead, errno, "read");
    }
    return false;
  }
  readLength_ += static_cast<std::size_t>(got);
  readBuffer_[readLength_] = '\0';
  fileOffset_ += got;
  return true;
}

namespace {

// Where the line that begins at `line` ends, among the `available` bytes
// from there (a NUL byte follows them): the offset of its LF, or `available`
// when they hold none. Sets `*textEnd` to the offset of the line's first
// NUL byte, or `available` when none comes before the LF.
std::size_t FindLineEnd(const char* line, std::size_t available,
                        std::size_t* textEnd) {
  // One pass finds the LF, or a NUL first: the NUL after the bytes, or
  // (rarely) one that the line holds.
  const char* stop = strchrnul(line, '\n');
  std::size_t end = static_cast<std::size_t>(stop - line);
  *textEnd = available;
  if (*stop == '\0' && end < available) {
    *textEnd = end;
    const void* lf = std::memchr(stop, '\n', available - end);
    end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - line)
             : available;
  }
  return end;
}

}  // namespace

char* Session::ReadLineSlowly(std::size_t* length) {
  // Reading (Fill among it) sets the conditions and the read-ahead, which
  // decide whether writes may go straight into the buffer: looked at again
  // however the read ends.
  struct WriteEndUpdate {
    Session* session;
    ~WriteEndUpdate() { session->UpdateWriteEnd(); }
  } writeEndUpdate{this};
  ForgetStops();
  noLine_[0] = '\0';
  *length = 0;
  if (atEnd_ || failed_) {
    atEnd_ = failed_ = true;
    return noLine_;
  }
  if (writeLength_ > 0 && !Flush()) {
    atEnd_ = true;
    return noLine_;
  }
  for (;;) {
    const std::size_t available = readLength_ - readPos_;
    char* line = reinterpret_cast<char*>(readBuffer_ + readPos_);
    std::size_t textEnd = available;
    const std::size_t end =
        available > 0 ? FindLineEnd(line, available, &textEnd) : 0;
    std::size_t taken = 0;
    std::size_t consumed = 0;
    if (end < available) {
      // A LF, or a CR that a LF follows, ends the line; a CR alone is a
      // character of it.
      taken = end > 0 && line[end - 1] == '\r' ? end - 1 : end;
      consumed = end + 1;
      if (taken > kMaxLineLength) {
        // A line longer than the limit: the character after its first part
        // is lost (the LF is further on, so it is no CR LF pair).
        taken = kMaxLineLength;
        consumed = kMaxLineLength + 1;
      }
    } else if (available > kMaxLineLength + 1) {
      // No line end within reach: the same.
      taken = kMaxLineLength;
      consumed = kMaxLineLength + 1;
    } else if (Fill()) {
      continue;
    } else {
      // The file ends (or fails) within the line: a last line without a line
      // end is given as if it had one, and the end shows only on the next
      // read, which finds nothing. Fill moved the line to the buffer's start.
      line = reinterpret_cast<char*>(readBuffer_ + readPos_);
      if (available == 0 || failed_) atEnd_ = failed_ = true;
      taken = std::min(available, kMaxLineLength);
      consumed = available > kMaxLineLength ? kMaxLineLength + 1 : available;
    }
    line[taken] = '\0';
    lastLineStart_ = readPos_;
    readPos_ += consumed;
    *length = std::min(taken, textEnd);
    return line;
  }
}

void Session::ReadLine(char* buffer) {
  std::size_t length = 0;
  const char* line = ReadLineInPlace(&length);
  std::memcpy(buffer, line, length + 1);
}

// Gives back the read-ahead, so that the stream stands at the position.
void Session::StopReading() {
  const std::size_t unread = readLength_ - readPos_;
  if (unread > 0 && seekable_) {
    fileOffset_ -= static_cast<std::int64_t>(unread);
    Seek(fileOffset_);
  }
  ForgetReadAhead();
}

void Session::ForgetReadAhead() {
  readPos_ = readLength_ = 0;
  readBuffer_[0] = '\0';
  lastLineStart_ = kNoLine;
  ForgetStops();
  UpdateWriteEnd();
}

bool Session::Seek(std::int64_t offset) {
  if (stream_ == Stream::kMemory) return offset >= 0;
  return stream_ == Stream::kDescriptor && ::lseek(fd_, offset, SEEK_SET) >= 0;
}

void Session::WriteSlowly(std::string_view text) {
  AssertWriteEndCurrent();
  if (atEnd_ || failed_) return;
  if (readOnly_) {
    LoseWrites(0);
    return;
  }
  if (readLength_ > 0) StopReading();
  while (!text.empty()) {
    // A piece fits the buffer even when every character is a line feed.
    const std::size_t piece = std::min(text.size(), kWriteSize / 2);
    if (writeLength_ + 2 * piece > kWriteBufferSize &&
        !FlushWholePages(kWriteBufferSize - 2 * piece)) {
      return;
    }
    WriteAtOnce(text.substr(0, piece));
    text.remove_prefix(piece);
  }
}

char* Session::MakeRoomFor(std::size_t length) {
  AssertWriteEndCurrent();
  if (!ReadyToWrite() || length > kWriteSize ||
      !FlushWholePages(kWriteBufferSize - length)) {
    return nullptr;
  }
  return writeBuffer_ + writeLength_;
}

void Session::WriteAtOnce(std::string_view text) {
  if (lineEndLength_ == 1) {
    std::memcpy(writeBuffer_ + writeLength_, text.data(), text.size());
    writeLength_ += text.size();
    return;
  }
  writeLength_ += CopyWithCrLf(text.data(), text.size(), writeBuffer_ + writeLength_);
}

bool Session::Flush() { return WriteOut(writeLength_); }

bool Session::FlushWholePages(std::size_t keepAtMost) {
  // A write that ends inside a page makes the kernel come back to that page
  // for the next one: a quarter more of its time for the whole file. The
  // bytes after the buffer's last page boundary (in the file) wait for the
  // next flush.
  const auto inPage = static_cast<std::size_t>(fileOffset_ % kFilePage);
  const std::size_t toBoundary = (kFilePage - inPage) % kFilePage;
  const std::size_t whole =
      writeLength_ < toBoundary
          ? 0
          : toBoundary + (writeLength_ - toBoundary) / kFilePage * kFilePage;
  if (whole == 0 || writeLength_ - whole > keepAtMost) return Flush();
  return WriteOut(whole);
}

bool Session::WriteOut(std::size_t count) {
  if (count > 0 && !Put(writeBuffer_, count)) {
    LoseWrites(errno);
    return false;
  }
  if (count > 0) writtenEnd_ = std::max(writtenEnd_, fileOffset_);
  writeLength_ -= count;
  if (writeLength_ > 0) std::memmove(writeBuffer_, writeBuffer_ + count, writeLength_);
  return true;
}

bool Session::Put(const char* bytes, std::size_t count) {
  if (stream_ == Stream::kSink) {
    if (const int error = sink_->Put(bytes, count); error != 0) {
      errno = error;
      return false;
    }
    fileOffset_ += static_cast<std::int64_t>(count);
    return true;
  }
  if (stream_ != Stream::kDescriptor) return false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
    fileOffset_ += put;
  }
  return true;
}

void Session::NoteFailure(StatusCode code, int systemError, const char* what) {
  if (!status_.ok()) return;
  // Where the failed read or write began: where the stream stands, or for
  // a write refused before any byte went (a stream that is only read),
  // the session's position.
  const long long at = readOnly_ ? Offset() : fileOffset_;
  if (systemError != 0) {
    status_.Set(code, systemError, at, 0, "cannot %s at byte %lld: %s", what, at,
                std::strerror(systemError));
  } else {
    status_.Set(code, 0, at, 0, "cannot %s at byte %lld: %s", what, at,
                stream_ == Stream::kMemory ? "the session reads bytes in memory"
                : readOnly_                  ? "it was opened for reading only"
                                             : "the stream did not take the bytes");
  }
}

void Session::LoseWrites(int systemError) {
  NoteFailure(StatusCode::kCannotWrite, systemError, "write");
  failed_ = true;
  writeLost_ = true;
  writeLength_ = 0;
  UpdateWriteEnd();
}

std::int32_t Session::Position() {
  // Written out first on every stream, so that a write that fails is told
  // (by the status) now rather than at the close.
  if (writeLength_ > 0) Flush();
  if (writeLost_) return -1;
  const std::int64_t position = Offset();  // -1 where none is told
  return position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
}

bool Session::MoveToEndOfWriting() {
  if (writeLength_ > 0) Flush();
  if (writtenEnd_ < 0) return false;
  // A pipe's position never moved back; a file's is put where writing ended.
  if (seekable_ && (fileOffset_ != writtenEnd_ || readLength_ > 0) && Seek(writtenEnd_)) {
    fileOffset_ = writtenEnd_;
    ForgetReadAhead();
  }
  return true;
}

void Session::SetPosition(std::int32_t offset) {
  if (writeLength_ > 0) Flush();
  if (stream_ == Stream::kNone || !(seekable_ || countsPosition_)) return;
  if (offset == -1) offset = 0;
  if (offset < 0) return;
  if (!seekable_) {
    SkipForwardTo(offset);
    return;
  }
  // Ahead in the read-ahead the bytes are already here, as in the file;
  // those before the position may have been changed where lines were given.
  const std::int64_t bufferStart =
      fileOffset_ - static_cast<std::int64_t>(readLength_);
  if (offset >= bufferStart + static_cast<std::int64_t>(readPos_) &&
      offset <= fileOffset_) {
    readPos_ = static_cast<std::size_t>(offset - bufferStart);
    ForgetStops();
    return;
  }
  if (!Seek(offset)) return;
  fileOffset_ = offset;
  ForgetReadAhead();
}

void Session::SkipForwardTo(std::int64_t offset) {
  // Only a stream read from is skipped: what was written stays written.
  if (writtenEnd_ >= 0 || atEnd_ || failed_) return;
  for (;;) {
    const std::int64_t bufferStart = fileOffset_ - static_cast<std::int64_t>(readLength_);
    if (offset < bufferStart + static_cast<std::int64_t>(readPos_)) return;  // behind
    if (offset <= fileOffset_) {
      readPos_ = static_cast<std::size_t>(offset - bufferStart);
      lastLineStart_ = kNoLine;
      ForgetStops();
      UpdateWriteEnd();
      return;
    }
    // Everything buffered lies before the offset.
    readPos_ = readLength_;
    lastLineStart_ = kNoLine;
    ForgetStops();
    if (!Fill()) {
      UpdateWriteEnd();
      return;
    }
  }
}

Session* OpenDescriptorSession(int fd, const DescriptorOptions& options) {
  if (fd < 0 || options.alreadyRead.size() > DescriptorOptions::kMaxAlreadyRead) {
    return nullptr;
  }
  Session* session = new (std::nothrow) Session();
  if (session == nullptr) return nullptr;
  session->stream_ = Session::Stream::kDescriptor;
  session->fd_ = fd;
  session->ownsDescriptor_ = options.closeDescriptor;
  session->SetLineEnd(options.lineEnd);
  const int flags = ::fcntl(fd, F_GETFL);
  session->readOnly_ = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
  struct stat info;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  session->seekable_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && at >= 0;
  session->countsPosition_ = !session->seekable_;
  const std::string_view already = options.alreadyRead;
  if (!already.empty()) std::memcpy(session->readBuffer_, already.data(), already.size());
  session->readLength_ = already.size();
  session->readBuffer_[already.size()] = '\0';
  session->fileOffset_ =
      session->seekable_ ? at : static_cast<std::int64_t>(already.size());
  session->UpdateWriteEnd();
  return session;
}

Session* OpenMemorySession(std::string_view bytes) {
  Session* session = new (std::nothrow) Session();
  if (session == nullptr) return nullptr;
  session->stream_ = Session::Stream::kMemory;
  session->memory_ = bytes.data();
  session->memorySize_ = bytes.size();
  session->seekable_ = true;
  session->readOnly_ = true;
  session->UpdateWriteEnd();
  return session;
}

Session* OpenSinkSession(ByteSink* sink, LineEnd lineEnd) {
  if (sink == nullptr) return nullptr;
  Session* session = new (std::nothrow) Session();
  if (session == nullptr) return nullptr;
  session->stream_ = Session::Stream::kSink;
  session->sink_ = sink;
  session->countsPosition_ = true;
  session->SetLineEnd(lineEnd);
  session->UpdateWriteEnd();
  return session;
}

namespace {

class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string* text) : text_(text) {}
  int Put(const char* bytes, std::size_t count) override {
    try {
      text_->append(bytes, count);
      return 0;
    } catch (...) {
      return ENOMEM;
    }
  }

 private:
  std::string* text_;
};

}  // namespace

Session* OpenStringSession(std::string* text, LineEnd lineEnd) {
  if (text == nullptr) return nullptr;
  auto* sink = new (std::nothrow) StringSink(text);
  if (sink == nullptr) return nullptr;
  Session* session = OpenSinkSession(sink, lineEnd);
  if (session == nullptr) {
    delete sink;
    return nullptr;
  }
  session->ownedSink_.reset(sink);
  return session;
}

void CloseSession(Session* session) { delete session; }

const Status& SessionStatus(const Session* session) {
  static const Status kNoSession = [] {
    Status status;
    status.Set(StatusCode::kCannotOpen, 0, -1, 0, "no session");
    return status;
  }();
  return session != nullptr ? session->status() : kNoSession;
}

const Status& RecordStatus(const Session* session) {
  static const Status kOk;
  return session != nullptr ? session->recordStatus() : kOk;
}

}  // namespace refcore
