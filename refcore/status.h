// Status: what a call or a session met when something failed, as a value a
// host can read: a code, the message, and where (the record's number and
// the byte offset). The message box still shows what it always showed; a
// status says the same to a host that does not watch it.
#ifndef REFCORE_STATUS_H_
#define REFCORE_STATUS_H_

#include <cstddef>
#include <cstdint>

namespace refcore {

class Session;

enum class StatusCode : std::uint8_t {
  kOk,
  // A file could not be opened (or created).
  kCannotOpen,
  // Reading the stream failed (a failing device, a file that went away).
  kCannotRead,
  // Writing the stream failed (a full disk, a closed pipe, a file that may
  // only be read, a sink that refused); the bytes from there on are lost.
  kCannotWrite,
  // A record held more than its pool takes: the values that did not fit
  // were left out.
  kRecordOverPool,
  // A record held a value longer than a pool reservation (65,535 bytes),
  // which was left out.
  kValueTooLong,
  // No memory was left for a session or a record.
  kOutOfMemory,
  // A library is not a format plug-in: it did not load, or was built
  // against another refcore.
  kNotAPlugin,
  // A plug-in lacks one of the nine exports.
  kMissingExport,
  // A record's text breaks its format's rules (JSON that does not parse):
  // the record keeps what came before, and reading stops there.
  kMalformedRecord,
};

struct Status {
  static constexpr std::size_t kMessageSize = 240;

  StatusCode code = StatusCode::kOk;
  // The system's error number (errno) behind it, or 0.
  int systemError = 0;
  // The byte offset in the stream where it happened, or -1.
  std::int64_t offset = -1;
  // The number of the record it concerns (1 for a session's first record),
  // or 0.
  std::int64_t record = 0;
  // What happened, in words, NUL-terminated ("cannot write at byte 4096:
  // No space left on device"); "" while the code is kOk.
  char message[kMessageSize] = {};

  bool ok() const { return code == StatusCode::kOk; }

  // Sets every member; the message is made as printf makes it, cut to fit.
  void Set(StatusCode newCode, int newSystemError, std::int64_t newOffset,
           std::int64_t newRecord, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  // Back to kOk.
  void Clear() { *this = Status(); }
};

// The first failure `session` met, which set its failure condition: an open
// that failed, a read or a write that failed. Ok while none did, and for
// the end of a stream, which is no failure. Valid while the session lives.
const Status& SessionStatus(const Session* session);

// What the last READREF on `session` met in the record it read: values
// left out (kRecordOverPool, kValueTooLong) or no memory; ok for a record
// read whole. Valid until the next READREF on the session.
const Status& RecordStatus(const Session* session);

}  // namespace refcore

#endif  // REFCORE_STATUS_H_
