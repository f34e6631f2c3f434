// Sessions on streams: what a host opens when its references are not in a
// file it can name. A session made here is given to a plug-in's READREF and
// WRITEREF (FormatLibrary::ReadRef, WriteRef) exactly as one that the
// plug-in's OPENSESSION made, and is closed the same way.
//
// Every session is closed once, by one of:
// - the CLOSESESSION of the plug-in that wrote to it
//   (FormatLibrary::CloseSession), which first writes what ends a file of
//   its format (a closing line) and then closes the session;
// - CloseSession below, which closes it with nothing more written.
// Closing writes out what is still buffered.
#ifndef REFCORE_STREAMS_H_
#define REFCORE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace refcore {

class Session;

// The line end a session writes for each "\n" of the formats. Reading takes
// either.
enum class LineEnd : std::uint8_t {
  kCrLf,  // "\r\n": what a session opened on a file name writes
  kLf,    // "\n"
};

// Where a session writing to memory, or to anything else the host has,
// puts its bytes. Put is called with the bytes in order, in pieces of up to
// a quarter of a megabyte, as the session's buffer fills and at its close.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes `count` bytes; returns 0 when it took them all, else why not, as
  // a system error number (errno; EIO when there is none better). The
  // session then sets its failure condition, with a status that gives the
  // number, and writes nothing more.
  virtual int Put(const char* bytes, std::size_t count) = 0;
};

// How a session on an open descriptor behaves.
struct DescriptorOptions {
  // The line end of what the session writes.
  LineEnd lineEnd = LineEnd::kCrLf;
  // Whether closing the session closes the descriptor too.
  bool closeDescriptor = false;
  // Bytes the host has already read from the descriptor (a sample it looked
  // at to tell the format, say), which the session gives first, as if it had
  // read them itself. At most kMaxAlreadyRead bytes; copied, so they need
  // not outlive the call.
  std::string_view alreadyRead;
  static constexpr std::size_t kMaxAlreadyRead = 64 * 1024;
};

// Opens a session on the open descriptor `fd`, which stays the host's unless
// options.closeDescriptor says otherwise. It reads where the descriptor
// stands and writes there; a descriptor opened for reading only takes no
// writes (they set the failure condition, as for a file that may only be
// read). Positions are the descriptor's own offsets for a regular file; for
// a pipe, a terminal or a socket they count the bytes read or written
// through the session, and SETPOSITION moves forward only, reading past the
// bytes between. Null when no memory is left, or `fd` is negative or too
// many bytes were already read.
Session* OpenDescriptorSession(int fd, const DescriptorOptions& options = {});

// Opens a session that reads `bytes`, which must stay as they are while the
// session lives. Every position within them can be set. Writes set the
// failure condition. Null when no memory is left.
Session* OpenMemorySession(std::string_view bytes);

// Opens a session that gives what is written to it to `sink`, which must
// outlive it; it reads nothing. Positions count the bytes written. Null
// when no memory is left.
Session* OpenSinkSession(ByteSink* sink, LineEnd lineEnd = LineEnd::kCrLf);

// Opens a session that appends what is written to it to `*text`, which must
// outlive it; all of it is there once the session is closed. Null when no
// memory is left.
Session* OpenStringSession(std::string* text, LineEnd lineEnd = LineEnd::kCrLf);

// Closes `session` (any session, also one that a plug-in's OPENSESSION
// made) without writing what ends a file of a format: writes out what is
// buffered, closes what the session owns and frees it. Null is ignored.
void CloseSession(Session* session);

// Owns a session made here and closes it with CloseSession (nothing of a
// format written) when it goes: for a host that reads, or writes through
// its own writer. A session a plug-in wrote to is closed through that
// plug-in instead (ScopedSession, format_library.h).
struct SessionCloser {
  void operator()(Session* session) const { CloseSession(session); }
};
using OwnedSession = std::unique_ptr<Session, SessionCloser>;

}  // namespace refcore

#endif  // REFCORE_STREAMS_H_
