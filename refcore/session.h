// Session: one stream (a file opened by name, an open descriptor, bytes in
// memory or a host's sink) read and written by a plug-in, with one shared
// position, sticky end-of-file and failure conditions, and text translation
// (CR LF or LF in the stream is "\n" to the formats; "\n" written becomes the
// session's line end, CR LF unless the host chose LF; streams.h).
#ifndef REFCORE_SESSION_H_
#define REFCORE_SESSION_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "refcore/short_copy.h"
#include "refcore/status.h"
#include "refcore/streams.h"

namespace refcore {

class Session {
 public:
  // The longest line ReadLine gives, and the size of the buffer it fills.
  static constexpr std::size_t kMaxLineLength = 9999;
  static constexpr std::size_t kLineBufferSize = kMaxLineLength + 1;
  // The most bytes a line end takes as the session writes it (CR LF).
  static constexpr std::size_t kLineEndLength = 2;

  // Opens `fileName` for reading and writing without truncating it, creating
  // it (mode 0644) when it does not exist; the position is 0. A file that may
  // only be read is opened for reading alone. When the file can be neither
  // opened nor created, the session starts with its failure condition set.
  explicit Session(const char* fileName);
  // Writes out buffered output and closes the file (or the descriptor, when
  // the session owns it).
  ~Session();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads one line, without its line end, into `buffer` (kLineBufferSize
  // bytes), NUL-terminated. A line of more than kMaxLineLength characters is
  // given in parts: the first kMaxLineLength characters, then, from the next
  // call, what follows the character after them (that character is lost).
  // When a condition is already set, gives an empty text and sets both. A
  // last line without a line end is given as if it had one; the read after
  // the last line finds nothing, gives an empty text and sets both
  // conditions.
  void ReadLine(char* buffer);

  // Reads one line as ReadLine does, but in place: returns the line as it
  // lies in the session's read buffer, NUL-terminated where its line end
  // was, and sets `*length` to the length of its text (up to its first NUL
  // byte, as ReadLine's copy reads). The caller may change the line's bytes
  // before that NUL. The line stays valid through the next ReadLineInPlace,
  // which may move it toward the buffer's start (TakeLineShift says how
  // far), and until the session reads again after that, writes or moves.
  char* ReadLineInPlace(std::size_t* length) {
    // Nearly every line lies whole in the read buffer, ends with a line feed
    // and holds no NUL byte: such a line is taken here, its end from the
    // table of line ends that FindStops makes for many lines at once (a
    // search for each line's end would stall on every line).
    if (!atEnd_ && !failed_ && writeLength_ == 0) {
      if (nextStop_ == stopCount_) FindStops();
      const std::size_t stop = stops_[nextStop_];
      if (readBuffer_[stop] == '\n') {
        const std::size_t start = readPos_;
        char* line = reinterpret_cast<char*>(readBuffer_ + start);
        const std::size_t end = stop - start;
        const std::size_t taken = end > 0 && line[end - 1] == '\r' ? end - 1 : end;
        if (taken <= kMaxLineLength) {
          ++nextStop_;
          lastLineStart_ = start;
          readPos_ = stop + 1;
          *length = taken;
          line[taken] = '\0';
          return line;
        }
      }
    }
    return ReadLineSlowly(length);
  }

  // How many bytes toward the start of the read buffer the lines given in
  // place have moved since the last call (a read that needed more of the
  // file moves what it keeps); 0 nearly always.
  std::size_t TakeLineShift() {
    const std::size_t shift = lineShift_;
    if (shift != 0) lineShift_ = 0;  // no store on nearly every line
    return shift;
  }

  // Whether `text` lies in the read buffer: a line ReadLineInPlace gave.
  bool InReadBuffer(const char* text) const {
    return text >= reinterpret_cast<const char*>(readBuffer_) &&
           text < reinterpret_cast<const char*>(readBuffer_) + sizeof readBuffer_;
  }

  // Writes at the position, each "\n" as CR LF. Dropped while a condition is
  // set. A write that fails (a full disk, a failing device, a file that may
  // only be read) sets the failure condition, and from then on Position()
  // gives -1.
  void Write(std::string_view text) {
    // While writing goes well and the buffer has room, the writers' usual
    // case, a short text is copied here and a longer one by WriteAtOnce;
    // everything else takes the careful way.
    if (text.size() <= kWriteSize / 2 && HasRoom(2 * text.size())) {
      if (text.size() > kShortWrite) {
        WriteAtOnce(text);
        return;
      }
      // Copied as it is, and copied again translated in the rare case that
      // it holds a line feed.
      if (short_copy::CopyShortWithoutLineFeed(text.data(), text.size(),
                                               writeBuffer_ + writeLength_)) {
        writeLength_ += text.size();
      } else {
        WriteAtOnce(text);
      }
      return;
    }
    WriteSlowly(text);
  }
  void Write(const char* text) { Write(std::string_view(text)); }
  // Writes `text`, which holds no line feed, as Write would: as it is. The
  // writers' helpers have looked at their values already; this spares a
  // second look.
  void WriteWithoutLineFeed(std::string_view text) {
    if (HasRoom(text.size())) {
      std::memcpy(writeBuffer_ + writeLength_, text.data(), text.size());
      writeLength_ += text.size();
      return;
    }
    WriteSlowly(text);
  }
  // Writes one line as Write(lead), WriteWithoutLineFeed(text), Write('\n')
  // would: the writers' usual step, taken at once while the buffer has room.
  [[gnu::always_inline]] void WriteLine(std::string_view lead, std::string_view text) {
    if (char* to = StartLine(lead, text.size(), /*leadHoldsNoLineFeed=*/false)) {
      std::memcpy(to, text.data(), text.size());
      EndLine(to + text.size());
      return;
    }
    Write(lead);
    WriteWithoutLineFeed(text);
    Write('\n');
  }
  // Writes one line as WriteLine would, when neither `lead` nor `text` holds
  // a line feed: the writers look at a value, and at the leads of its
  // lines, once, however many lines it takes.
  [[gnu::always_inline]] void WriteLineWithoutLineFeed(std::string_view lead,
                                                      std::string_view text) {
    if (char* to = StartLine(lead, text.size(), /*leadHoldsNoLineFeed=*/true)) {
      std::memcpy(to, text.data(), text.size());
      EndLine(to + text.size());
      return;
    }
    WriteLine(lead, text);
  }
  // Writes one line as WriteLine(lead, text) would, where `text` is the
  // `length` characters (none a line feed, at most kMaxLineLength) that
  // `fill(char* to)` puts at `to`: a writer that changes a value on its way
  // out (a few characters of a name) builds the line in the write buffer
  // rather than in a copy of its own. `fill` is called once.
  template <typename Fill>
  [[gnu::always_inline]] void WriteLineFilled(std::string_view lead, std::size_t length,
                                              Fill fill) {
    if (char* to = StartLine(lead, length, /*leadHoldsNoLineFeed=*/false)) {
      fill(to);
      EndLine(to + length);
      return;
    }
    WriteLineFilledSlowly(lead, length, fill);
  }
  // Room for `length` bytes straight in the write buffer, for a writer that
  // puts several whole lines there at once with PutLine: where they go, or
  // null when they must go by WriteLine (a condition is set, the session is
  // reading, the lines are longer than a write, or the buffer could not be
  // written out). Finish with Wrote(end), `end` being where the last line
  // put ends, before any other call.
  char* RoomFor(std::size_t length) {
    if (HasRoom(length)) return writeBuffer_ + writeLength_;
    return MakeRoomFor(length);
  }
  // Puts one line at `to`, in room that RoomFor gave for kLineEndLength
  // bytes of line end: `lead`, `text` (neither holding a line feed) and the
  // line end as the session writes it. Returns where the line ends.
  char* PutLine(char* to, std::string_view lead, std::string_view text) const {
    short_copy::CopyShortOrLong(lead.data(), lead.size(), to);
    to += lead.size();
    std::memcpy(to, text.data(), text.size());
    return PutLineEnd(to + text.size());
  }
  void Wrote(const char* end) {
    writeLength_ = static_cast<std::size_t>(end - writeBuffer_);
  }
  void Write(char c) {
    if (HasRoom(2)) {
      if (c == '\n') {
        Wrote(PutLineEnd(writeBuffer_ + writeLength_));
      } else {
        writeBuffer_[writeLength_++] = c;
      }
      return;
    }
    WriteSlowly(std::string_view(&c, 1));
  }

  // The first failure the session met (SessionStatus, status.h).
  const Status& status() const { return status_; }
  // What the last READREF met in its record (RecordStatus, status.h); the
  // frame's READREF sets it.
  Status& recordStatus() { return recordStatus_; }
  const Status& recordStatus() const { return recordStatus_; }
  // The records READREF has given on this session that held a value: the
  // frame counts them (CountRecord), to number the record a status concerns.
  std::int64_t recordsRead() const { return recordsRead_; }
  void CountRecord() { ++recordsRead_; }

  // The byte offset of the next byte read or written, as Position gives it
  // but without writing anything out, in 64 bits, for messages; -1 when the
  // session tells no position.
  std::int64_t Offset() const {
    if (stream_ == Stream::kNone || !(seekable_ || countsPosition_)) return -1;
    return fileOffset_ - static_cast<std::int64_t>(readLength_ - readPos_) +
           static_cast<std::int64_t>(writeLength_);
  }

  // True once the end-of-file condition is set.
  bool AtEnd() const { return atEnd_; }
  // True once the failure condition is set.
  bool Failed() const { return failed_; }

  // The byte offset in the file of the next byte that will be read or
  // written (after writing out buffered output), or -1 when the file is a
  // device or a pipe opened by name, was never opened, a write has failed,
  // or the offset does not fit 32 bits. A session on a stream that cannot
  // seek, made by the host (streams.h), counts the bytes read or written
  // through it instead.
  std::int32_t Position();

  // Moves reading and writing to `offset` bytes from the start (-1 is taken
  // as 0). Does nothing for a file whose position cannot be told; on a
  // stream that counts its bytes, reads forward to `offset` and does
  // nothing for an offset behind. The conditions are not touched.
  void SetPosition(std::int32_t offset);

  // Whether the next byte read or written goes at the start of the file:
  // a writer's cue for a file's heading. Also right for a pipe, whose
  // bytes the session counts.
  bool AtFileStart() const {
    return fileOffset_ + static_cast<std::int64_t>(writeLength_) ==
           static_cast<std::int64_t>(readLength_ - readPos_);
  }

  // Moves to the end of what the session has written (the furthest byte of
  // the file it wrote, however the position moved since) and returns true;
  // false, without moving, for a session that has written nothing. The
  // conditions are not touched.
  bool MoveToEndOfWriting();

  // The `T` this session keeps for the record loop or a format's step, made
  // by `new T` (its buffers' bytes are not cleared: a session made for one
  // record takes no time over them) at the first call and destroyed with
  // the session:
  // room that a step fills anew for every record but keeps, so that once
  // grown it needs no allocation, and that two sessions, which two threads
  // may use at once, never share. One `T` per type and session: a step names
  // its own type (a struct of its buffers), which no other step asks for.
  // Throws std::bad_alloc when the first call finds no memory (the exports
  // catch it).
  template <typename T>
  T& Kept() {
    for (const KeptObject& kept : kept_) {
      if (kept.key == &kKeptKey<T>) return *static_cast<T*>(kept.object);
    }
    std::unique_ptr<T> object(new T);
    kept_.push_back({&kKeptKey<T>, object.get(),
                     [](void* made) { delete static_cast<T*>(made); }});
    return *object.release();
  }

 private:
  friend Session* OpenDescriptorSession(int fd, const DescriptorOptions& options);
  friend Session* OpenMemorySession(std::string_view bytes);
  friend Session* OpenSinkSession(ByteSink* sink, LineEnd lineEnd);
  friend Session* OpenStringSession(std::string* text, LineEnd lineEnd);

  // What the session reads and writes.
  enum class Stream : std::uint8_t {
    kNone,        // nothing: the file could not be opened
    kDescriptor,  // fd_
    kMemory,      // memory_
    kSink,        // sink_
  };

  // A session on no stream yet, for the factories of streams.h.
  Session();

  // The read buffer's size.
  static constexpr std::size_t kBufferSize = 1 << 16;
  static constexpr std::size_t kShortWrite = 16;
  // The page size of the file cache that writes are cut to.
  static constexpr std::size_t kFilePage = 4096;
  // What a filled write buffer sends in one write. The kernel's work done
  // once per write is over a third of its time for a file written in
  // 64 KiB pieces, an eighth in 256 KiB pieces; the buffer still fits a
  // core's second-level cache.
  static constexpr std::size_t kWriteSize = 1 << 18;
  // A page more: a filled buffer goes out as kWriteSize bytes of whole
  // pages, and the rest waits for the next.
  static constexpr std::size_t kWriteBufferSize = kWriteSize + kFilePage;

  // Whether a write may go straight into the write buffer.
  bool ReadyToWrite() const {
    return !atEnd_ && !failed_ && !readOnly_ && readLength_ == 0;
  }
  // What writeEnd_ is in the session's present state.
  std::size_t WriteEndNow() const { return ReadyToWrite() ? kWriteBufferSize + 1 : 0; }
  // Sets writeEnd_: called wherever one of the states ReadyToWrite looks at
  // changes.
  void UpdateWriteEnd() { writeEnd_ = WriteEndNow(); }
  // In debug builds, that no change of those states went without it.
  void AssertWriteEndCurrent() const { assert(writeEnd_ == WriteEndNow()); }
  // Whether `length` more bytes may go straight into the write buffer: the
  // writers' one check on their usual way.
  [[gnu::always_inline]] bool HasRoom(std::size_t length) const {
    AssertWriteEndCurrent();
    return writeLength_ + length < writeEnd_;
  }
  void WriteSlowly(std::string_view text);
  // RoomFor when the buffer must be written out first.
  char* MakeRoomFor(std::size_t length);
  // WriteLineFilled when the buffer has no room (or a condition is set): the
  // text is made aside first.
  template <typename Fill>
  [[gnu::noinline]] void WriteLineFilledSlowly(std::string_view lead, std::size_t length,
                                               Fill fill) {
    char text[kMaxLineLength];
    if (length > sizeof text) return;
    fill(text);
    WriteLine(lead, std::string_view(text, length));
  }
  // The writers' line steps, taken at once while the buffer has room: puts
  // `lead` into the write buffer and returns where the line's text of
  // `length` characters goes, with room behind it for the text and CR LF.
  // Null, with nothing put, when the line must take the careful way (a
  // condition set, a long lead, too little room, or a line feed in a lead
  // that the caller has not looked at).
  [[gnu::always_inline]] char* StartLine(std::string_view lead, std::size_t length,
                                         bool leadHoldsNoLineFeed) {
    if (lead.size() > kShortWrite || !HasRoom(kShortWrite + length + kLineEndLength)) {
      return nullptr;
    }
    char* to = writeBuffer_ + writeLength_;
    if (leadHoldsNoLineFeed) {
      short_copy::CopyShort(lead.data(), lead.size(), to);
    } else if (!short_copy::CopyShortWithoutLineFeed(lead.data(), lead.size(), to)) {
      return nullptr;
    }
    return to + lead.size();
  }
  // Puts the line end at `end`, behind a line's text, and returns where it
  // ends. Two bytes are stored either way (room for kLineEndLength was
  // made): with LF the second is beyond the line, where the next write goes.
  [[gnu::always_inline]] char* PutLineEnd(char* end) const {
    std::memcpy(end, lineEndBytes_, kLineEndLength);
    return end + lineEndLength_;
  }
  // Sets the line end the session writes.
  void SetLineEnd(LineEnd lineEnd);
  // PutLineEnd in the write buffer, taking all up to there as written.
  [[gnu::always_inline]] void EndLine(char* end) { Wrote(PutLineEnd(end)); }
  // Copies `text` into the write buffer, which has room for it.
  void WriteAtOnce(std::string_view text);

  // ReadLineInPlace for every other case.
  char* ReadLineSlowly(std::size_t* length);
  // Fills the table of stops from readPos_ on.
  void FindStops();
  // Empties the table of stops: readPos_ moved other than line by line, or
  // the buffer's bytes moved.
  void ForgetStops() { nextStop_ = stopCount_ = 0; }
  bool Fill();
  void StopReading();
  // Writes out everything buffered; false, with the writes lost, when the
  // file does not take it.
  bool Flush();
  // Writes out the buffered bytes up to the last page boundary of the file
  // among them, keeping the rest, when at most `keepAtMost` bytes are left
  // so; otherwise everything, as Flush.
  bool FlushWholePages(std::size_t keepAtMost);
  // Writes out the first `count` buffered bytes and keeps the rest.
  bool WriteOut(std::size_t count);
  // Gives `count` bytes to the stream, all of them, at fileOffset_; false
  // when it does not take them.
  bool Put(const char* bytes, std::size_t count);
  // Moves the stream to `offset` (a stream that seeks); false when it
  // cannot.
  bool Seek(std::int64_t offset);
  // Drops the read-ahead, the line given last and the table of stops:
  // the stream stands at fileOffset_ with nothing read ahead.
  void ForgetReadAhead();
  // SetPosition on a stream that counts its bytes.
  void SkipForwardTo(std::int64_t offset);
  // Sets the failure condition for a write that the stream did not take:
  // status_ says why (`systemError`, or the stream's kind when 0).
  void LoseWrites(int systemError);
  // Keeps the first failure: sets status_ unless it holds one already.
  void NoteFailure(StatusCode code, int systemError, const char* what);

  Stream stream_ = Stream::kNone;
  int fd_ = -1;
  // Whether closing the session closes fd_.
  bool ownsDescriptor_ = true;
  // The bytes of a memory session.
  const char* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  // Where a sink session's bytes go, and the sink the session made itself
  // (OpenStringSession).
  ByteSink* sink_ = nullptr;
  std::unique_ptr<ByteSink> ownedSink_;
  // A stream that cannot seek, opened by the host: its position is the
  // bytes counted through the session.
  bool countsPosition_ = false;
  bool seekable_ = false;
  bool readOnly_ = false;
  bool atEnd_ = false;
  bool failed_ = false;
  bool writeLost_ = false;

  // The file offset the descriptor stands at.
  std::int64_t fileOffset_ = 0;
  // One past the furthest byte of the file written so far, or -1.
  std::int64_t writtenEnd_ = -1;

  // Read-ahead: bytes [fileOffset_ - readLength_, fileOffset_) of the file;
  // readPos_ is the next one to give. Lines are given in place, so the bytes
  // before readPos_ may have been changed; those from readPos_ on are as in
  // the file, and a NUL byte follows them (the byte after the buffer is for
  // it; FindStops may look at up to 63 bytes past that NUL).
  std::size_t readPos_ = 0;
  std::size_t readLength_ = 0;
  unsigned char readBuffer_[kBufferSize + 64];
  // Where the line that ReadLineInPlace gave last begins in the read
  // buffer, or kNoLine; Fill keeps it.
  static constexpr std::size_t kNoLine = ~std::size_t{0};
  std::size_t lastLineStart_ = kNoLine;
  // See TakeLineShift.
  std::size_t lineShift_ = 0;
  // The offsets in the read buffer of the line feeds and NUL bytes from
  // readPos_ on, in order, as far as FindStops looked (to the NUL after the
  // buffered bytes, unless the table filled first); those from nextStop_
  // to stopCount_ lie ahead.
  static constexpr std::size_t kStopRoom = 256;
  std::uint32_t stops_[kStopRoom + 64];
  std::uint32_t nextStop_ = 0;
  std::uint32_t stopCount_ = 0;
  // What ReadLineInPlace gives when a condition is set.
  char noLine_[1] = {'\0'};

  // Output not yet written, to go at fileOffset_.
  std::size_t writeLength_ = 0;
  // One past the last byte that a write may fill straight in the write
  // buffer while ReadyToWrite() holds, 0 while it does not: the writers'
  // steps check their room against it alone (`writeLength_ + n <
  // writeEnd_`), and a line costs one check instead of five.
  std::size_t writeEnd_ = 0;
  // The line end written, as two bytes, and how many of them count.
  char lineEndBytes_[kLineEndLength] = {'\r', '\n'};
  std::size_t lineEndLength_ = kLineEndLength;
  char writeBuffer_[kWriteBufferSize];

  // What Kept made: each object under the address of its type's key, with
  // the step that destroys it.
  template <typename T>
  static constexpr char kKeptKey = 0;
  struct KeptObject {
    const void* key;
    void* object;
    void (*destroy)(void*);
  };
  std::vector<KeptObject> kept_;

  Status status_;
  Status recordStatus_;
  std::int64_t recordsRead_ = 0;
};

}  // namespace refcore

#endif  // REFCORE_SESSION_H_
