// Sessions on descriptors, pipes, memory and sinks give and take exactly
// what sessions on file names do, through every format.
#include "refcore/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "built_formats.h"
#include "refcore/frame.h"
#include "refcore/session.h"
#include "refcore/status.h"
#include "support.h"

namespace refcore {
namespace {

using testing_support::BuiltFormats;
using testing_support::FieldValues;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::ValuesOf;


// The view is passed on, not copied here, so the bytes behind `alreadyRead` must live at least
// until the options have been used. Both uses in the tests pass a string that outlasts the
// OpenDescriptorSession call.
DescriptorOptions Options(bool closeDescriptor, LineEnd lineEnd = LineEnd::kCrLf,
                          std::string_view alreadyRead = {}) {
  DescriptorOptions options;
  options.closeDescriptor = closeDescriptor;
  options.lineEnd = lineEnd;
  options.alreadyRead = alreadyRead;
  return options;
}

// What a reader gives: each record's values and the position before it.
struct Records {
  // `values` and `positions` run in step: entry i of one belongs to entry i of the other.
  std::vector<FieldValues> values;
  std::vector<std::int32_t> positions;
  // Compares both vectors, so a single EXPECT_EQ on two Records checks the values and the byte
  // positions together.
  bool operator==(const Records&) const = default;
};

// Takes the position before each read and files it only if that read gave a record. The guard
// bounds the loop, so a reader that goes on reporting more ends in a failed comparison and not in
// a hang.
Records ReadEvery(const FormatDescriptor& format, Session* session) {
  Records records;
  Reference ref;
  for (int guard = 0; guard < 1000000; ++guard) {
    const std::int32_t position = exports::GetPosition(session);
    const bool more = exports::ReadRef(format, session, &ref) != 0;
    // Looked at before `more`, because the last record can come together with the return value 0;
    // breaking first would drop it. An empty record is skipped along with its position, which
    // keeps the two vectors equally long.
    if (!ref.IsEmpty()) {
      records.values.push_back(ValuesOf(ref));
      records.positions.push_back(position);
    }
    if (!more) break;
  }
  return records;
}

// Writes `bytes` into a pipe from another thread; the reading end is the
// caller's.
class PipeFeeder {
 public:
  // The thread works on this object's own `bytes_` and `ends_` through `this`, so it starts in the
  // body, once the members are built, and the destructor joins it before they go.
  explicit PipeFeeder(std::string bytes) : bytes_(std::move(bytes)) {
    EXPECT_EQ(pipe(ends_), 0);
    thread_ = std::thread([this] {
      std::size_t done = 0;
      while (done < bytes_.size()) {
        // Small pieces, so that lines end across reads.
        const std::size_t piece = std::min<std::size_t>(4093, bytes_.size() - done);
        // A write may take less than it was offered, so `done` moves by what was put. With full
        // writes, 10000 bytes go out as 4093, 4093 and 1814.
        const ssize_t put = write(ends_[1], bytes_.data() + done, piece);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      // Closing the writing end is what gives the reader its end of file; without it a reader that
      // wants everything would wait for good.
      close(ends_[1]);
    });
  }
  ~PipeFeeder() {
    // Join first, close second: closing the reading end while the thread still writes would raise
    // SIGPIPE. The join also means that a test must have read enough for the rest to fit into the
    // pipe, or it waits here.
    thread_.join();
    close(ends_[0]);
  }
  int readEnd() const { return ends_[0]; }

 private:
  std::string bytes_;
  int ends_[2];
  std::thread thread_;
};

// Every sample file of the format's extension.
std::vector<std::string> SamplesOf(const FormatDescriptor& format) {
  std::vector<std::string> found;
  const std::string extension = "." + testing_support::LowerExtension(format);
  for (const std::string& file : testing_support::SampleFiles()) {
    // The length check keeps the subtraction in the next line from wrapping below zero, and leaves
    // out a file whose whole path is just the extension. The comparison is case-sensitive against
    // the lower-case extension.
    if (file.size() > extension.size() &&
        file.compare(file.size() - extension.size(), extension.size(), extension) == 0) {
      found.push_back(file);
    }
  }
  return found;
}

TEST(StreamSessionTest, EveryStreamReadsTheRecordsAndPositionsOfTheFile) {
  for (const auto& built : BuiltFormats()) {
    const FormatDescriptor& format = *built.format;
    const auto samples = SamplesOf(format);
    EXPECT_FALSE(samples.empty()) << built.module;
    for (const std::string& path : samples) {
      SCOPED_TRACE(path);
      const std::string bytes = ReadFileBytes(path);
      // The temporary OwnedSession lives until the end of the full expression, so the session
      // stays open throughout ReadEvery. The same holds for the sessions opened inside the
      // comparisons below.
      const Records expected = ReadEvery(format, OwnedSession(new Session(path.c_str())).get());
      // Two empty results would compare equal and prove nothing, so a sample without records stops
      // the test here.
      ASSERT_FALSE(expected.values.empty());

      EXPECT_EQ(ReadEvery(format, OwnedSession(OpenMemorySession(bytes)).get()), expected)
          << "memory";
      {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // With Options(true) the session closes `fd`, which is why no close follows. The pipe
        // sessions below leave their descriptor open, since PipeFeeder closes it.
        EXPECT_EQ(ReadEvery(format, OwnedSession(OpenDescriptorSession(
                                        fd, Options(true)))
                                        .get()),
                  expected)
            << "descriptor";
      }
      {
        PipeFeeder feeder(bytes);
        EXPECT_EQ(ReadEvery(format, OwnedSession(OpenDescriptorSession(feeder.readEnd())).get()),
                  expected)
            << "pipe";
      }
      {
        // The host read the start itself (to tell the format) and hands it
        // over with the rest of the pipe.
        PipeFeeder feeder(bytes);
        std::string start(std::min<std::size_t>(bytes.size(), 1000), '\0');
        std::size_t got = 0;
        // A read from a pipe may return less than asked for, so it repeats until `start` is full;
        // zero or an error fails the test. The session must then count positions from the first
        // byte of `start`, or they would not match the file's.
        while (got < start.size()) {
          const ssize_t n = read(feeder.readEnd(), start.data() + got, start.size() - got);
          ASSERT_GT(n, 0);
          got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(ReadEvery(format, OwnedSession(OpenDescriptorSession(
                                        feeder.readEnd(), Options(false, LineEnd::kCrLf, start)))
                                        .get()),
                  expected)
            << "pipe with its start read by the host";
      }
    }
  }
}

// Writes `records` through `session`, and closes it with the format's end.
void WriteTo(const FormatDescriptor& format, Session* session,
             const std::vector<FieldValues>& records) {
  Reference ref;
  for (const FieldValues& values : records) {
    // The same Reference serves every record, so without this the fields of one record would carry
    // over into the next.
    ref.Clear();
    testing_support::Fill(ref, values);
    exports::WriteRef(format, session, &ref);
  }
  // Callers hand over the raw session and do not touch it again; they look at the string, file or
  // pipe output only after this call has finished it.
  exports::CloseSession(format, session);
}

// What a writer writes through a session on a file name, and closes with
// the format's end.
std::string WriteToFile(const FormatDescriptor& format, const std::vector<FieldValues>& records) {
  TempDir dir;
  const std::string path = dir.File("out");
  WriteTo(format, exports::OpenSession(path.c_str()), records);
  return ReadFileBytes(path);
}

// Takes out every CR, not just those before an LF: "a\r\nb\r" becomes "a\nb". This gives the LF
// output only as long as no value holds a CR.
std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST(StreamSessionTest, EveryStreamWritesWhatTheFileGetsInEitherLineEnd) {
  for (const auto& built : BuiltFormats()) {
    const FormatDescriptor& format = *built.format;
    for (const std::string& path : SamplesOf(format)) {
      SCOPED_TRACE(path);
      const std::string input = ReadFileBytes(path);
      const Records records = ReadEvery(format, OwnedSession(OpenMemorySession(input)).get());
      const std::string crlf = WriteToFile(format, records.values);
      // The samples hold no CR of their own in a value, so the LF output is
      // the CR LF one without its CRs.
      const std::string lf = WithoutCr(crlf);

      std::string text;
      WriteTo(format, OpenStringSession(&text), records.values);
      EXPECT_EQ(text, crlf) << "string, CR LF";
      // Emptied so that the next comparison sees the output of the second session alone.
      text.clear();
      WriteTo(format, OpenStringSession(&text, LineEnd::kLf), records.values);
      EXPECT_EQ(text, lf) << "string, LF";
      // Only the values are compared. Positions differ by design, since each line of the LF output
      // is one byte shorter.
      EXPECT_EQ(ReadEvery(format, OwnedSession(OpenMemorySession(text)).get()).values,
                ReadEvery(format, OwnedSession(OpenMemorySession(crlf)).get()).values)
          << "the LF output reads back as the CR LF one";

      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      std::string piped;
      // The drain must run before the writing starts: a pipe holds a limited number of bytes, and
      // output beyond that would block WriteTo with nobody reading.
      std::thread drain([&] {
        char buffer[4096];
        // Ends on 0, the end of file that comes when the session closes `ends[1]`, and on -1 for
        // an error.
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, n);
      });
      WriteTo(format,
              OpenDescriptorSession(ends[1], Options(true, LineEnd::kLf)),
              records.values);
      // `piped` belongs to the other thread until this join, so it is compared only afterwards.
      // The join returns because Options(true) had the session close the writing end.
      drain.join();
      close(ends[0]);
      EXPECT_EQ(piped, lf) << "pipe, LF";
    }
  }
}

TEST(StreamSessionTest, WriteLineEndsAtEveryPlace) {
  // Every way a session writes a line end, in both line ends.
  for (const LineEnd lineEnd : {LineEnd::kCrLf, LineEnd::kLf}) {
    const std::string eol = lineEnd == LineEnd::kLf ? "\n" : "\r\n";
    std::string text;
    std::string expected;
    {
      // The inner block ends the session before `text` is compared, so that output still held back
      // has been written.
      OwnedSession session(OpenStringSession(&text, lineEnd));
      for (std::size_t length = 1; length <= 40; ++length) {
        // Moves one LF through each place of the piece, and `lf == length` leaves it out. Length 2
        // gives "\nx", "x\nx" cut to "x\n", and "xx".
        for (std::size_t lf = 0; lf <= length; ++lf) {
          std::string piece(length, 'x');
          if (lf < length) piece[lf] = '\n';
          session->Write(piece);
          // The expected text is built one character at a time, so it does not depend on how the
          // session finds line ends in a longer piece.
          for (const char c : piece) expected += c == '\n' ? eol : std::string(1, c);
        }
      }
      session->Write('\n');
      session->WriteLine("AU  - ", "name");
      // The expected text has a line end between "title" and "PG" too, so the name does not mean
      // that the line stays open.
      session->WriteLineWithoutLineFeed("TI  - ", "title");
      // The callback has to fill exactly the 3 bytes announced.
      session->WriteLineFilled("PG  - ", 3, [](char* to) { std::memcpy(to, "1-2", 3); });
      // RoomFor, PutLine and Wrote work as one sequence: ask for room, put the line there, then
      // hand PutLine's result to Wrote. The 64 bytes are ample for "VL  - 7" and its line end, 9
      // bytes at most.
      char* to = session->RoomFor(64);
      ASSERT_NE(to, nullptr);
      session->Wrote(session->PutLine(to, "VL  - ", "7"));
      session->Write(std::string(300000, 'y') + "\n");
      expected += eol + "AU  - name" + eol + "TI  - title" + eol + "PG  - 1-2" + eol +
                  "VL  - 7" + eol + std::string(300000, 'y') + eol;
    }
    EXPECT_EQ(text, expected) << (lineEnd == LineEnd::kLf ? "LF" : "CR LF");
  }
}

// A sink that takes a few pieces and then refuses.
class RefusingSink : public ByteSink {
 public:
  explicit RefusingSink(int pieces) : pieces_(pieces) {}
  int Put(const char* bytes, std::size_t count) override {
    // Counts down on each call: with `pieces` 1 the first call sees 1 and passes, the second sees
    // 0 and is refused, as is each one after it. A piece is taken whole or not at all, and the
    // result is 0 or an errno value.
    if (pieces_-- <= 0) return ENOSPC;
    taken_.append(bytes, count);
    return 0;
  }
  const std::string& taken() const { return taken_; }

 private:
  int pieces_;
  std::string taken_;
};

TEST(StreamSessionTest, ConditionsAndPositions) {
  {
    // A memory session reads, moves anywhere and takes no writes.
    OwnedSession session(OpenMemorySession("ab\ncd\n"));
    char line[Session::kLineBufferSize];
    session->ReadLine(line);
    EXPECT_STREQ(line, "ab");
    // "ab" and its LF take bytes 0 to 2, so the next line starts at 3, and position 4 below falls
    // on the "d" inside "cd".
    EXPECT_EQ(session->Position(), 3);
    session->SetPosition(4);
    session->ReadLine(line);
    EXPECT_STREQ(line, "d");
    session->SetPosition(0);
    session->ReadLine(line);
    EXPECT_STREQ(line, "ab");
    session->Write("x\n");
    EXPECT_TRUE(session->Failed());
  }
  {
    // A pipe counts its bytes and moves forward only.
    PipeFeeder feeder("one\ntwo\nthree\n" + std::string(200000, 'z') + "\nlast\n");
    OwnedSession session(OpenDescriptorSession(feeder.readEnd()));
    char line[Session::kLineBufferSize];
    session->ReadLine(line);
    EXPECT_EQ(session->Position(), 4);
    session->SetPosition(8);
    session->ReadLine(line);
    EXPECT_STREQ(line, "three");
    session->SetPosition(0);  // behind: nothing happens
    EXPECT_EQ(session->Position(), 14);
    // The line of z starts at 14 and takes 200000 bytes and an LF, so "last" starts at 200015.
    session->SetPosition(14 + 200001);  // far ahead, past several buffers
    session->ReadLine(line);
    EXPECT_STREQ(line, "last");
    EXPECT_FALSE(session->Failed());
  }
  {
    // A sink that refuses sets the failure condition; what it took stays.
    RefusingSink sink(1);
    {
      OwnedSession session(OpenSinkSession(&sink));
      EXPECT_TRUE(session->AtFileStart());
      EXPECT_EQ(session->Position(), 0);
      session->Write("line\n");
      EXPECT_FALSE(session->AtFileStart());
      // "line" and CR LF make 6 bytes. Telling the position uses up the one piece the sink takes,
      // so "more" is refused when the next Position call writes it out.
      EXPECT_EQ(session->Position(), 6);  // written out to tell it
      session->Write("more\n");
      EXPECT_EQ(session->Position(), -1);
      EXPECT_TRUE(session->Failed());
    }
    EXPECT_EQ(sink.taken(), "line\r\n");
  }
  {
    // A descriptor opened for reading takes no writes; one that the session
    // does not own stays open.
    TempDir dir;
    const std::string path = dir.Write("f", "kept\n");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    {
      OwnedSession session(OpenDescriptorSession(fd));
      session->Write("lost\n");
      EXPECT_TRUE(session->Failed());
    }
    // The flag was set by O_CLOEXEC at open; a closed descriptor would give -1 here.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "still open";
    close(fd);
    EXPECT_EQ(ReadFileBytes(path), "kept\n");
  }
  {
    // A descriptor that stands inside a file: positions are the file's.
    TempDir dir;
    const std::string path = dir.Write("f", "skip\nread\n");
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
    OwnedSession session(OpenDescriptorSession(fd, Options(true)));
    // "skip\n" fills bytes 0 to 4, so the session starts at 5 and not at 0, and stands at 10 after
    // reading "read\n".
    EXPECT_EQ(session->Position(), 5);
    char line[Session::kLineBufferSize];
    session->ReadLine(line);
    EXPECT_STREQ(line, "read");
    EXPECT_EQ(session->Position(), 10);
  }
  EXPECT_EQ(OpenDescriptorSession(-1), nullptr);
  // One byte over the limit, with a descriptor number that is not negative, so it is the length
  // that has the session refused.
  EXPECT_EQ(OpenDescriptorSession(0, Options(false, LineEnd::kCrLf,
                                               std::string(DescriptorOptions::kMaxAlreadyRead + 1,
                                                           'a'))),
            nullptr);
  EXPECT_EQ(OpenSinkSession(nullptr), nullptr);
  EXPECT_EQ(OpenStringSession(nullptr), nullptr);
}

}  // namespace
}  // namespace refcore

namespace refcore {
namespace {

// Finds the format by its module name. If there is none, the failure is recorded and the first
// format is returned, because a reference must refer to something; that needs at least one built
// format.
const FormatDescriptor& Refer() {
  for (const auto& built : BuiltFormats()) {
    if (std::string(built.module) == "brimm") return *built.format;
  }
  ADD_FAILURE() << "no refer format in the build";
  return *BuiltFormats()[0].format;
}

TEST(SessionStatusTest, FailuresOfTheStreamAreValues) {
  {
    OwnedSession session(exports::OpenSession("/nonexistent/folder/in.ref"));
    const Status& status = SessionStatus(session.get());
    EXPECT_EQ(status.code, StatusCode::kCannotOpen);
    EXPECT_EQ(status.systemError, ENOENT);
    EXPECT_STREQ(status.message,
                 "cannot open /nonexistent/folder/in.ref: No such file or directory");
  }
  {
    // A full disk: the write that fails says where.
    OwnedSession session(exports::OpenSession("/dev/full"));
    // /dev/full opens without trouble and refuses writes with ENOSPC, so the failure has to come
    // from the write and not from the opening.
    ASSERT_TRUE(SessionStatus(session.get()).ok());
    session->Write("%T title\n");
    session->SetPosition(0);  // writes out what is buffered
    const Status& status = SessionStatus(session.get());
    EXPECT_EQ(status.code, StatusCode::kCannotWrite);
    EXPECT_EQ(status.systemError, ENOSPC);
    EXPECT_EQ(status.offset, 0);
    EXPECT_STREQ(status.message, "cannot write at byte 0: No space left on device");
  }
  {
    // A read that fails (a folder's descriptor cannot be read).
    const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    OwnedSession session(OpenDescriptorSession(fd, Options(true)));
    Reference ref;
    // The return value 0 also comes at the end of a stream, so the session's status is what tells
    // a failed read from a finished one.
    EXPECT_EQ(exports::ReadRef(Refer(), session.get(), &ref), 0);
    const Status& status = SessionStatus(session.get());
    EXPECT_EQ(status.code, StatusCode::kCannotRead);
    EXPECT_EQ(status.systemError, EISDIR);
    EXPECT_STREQ(status.message, "cannot read at byte 0: Is a directory");
  }
  {
    // The first failure stays; the end of the stream is none.
    RefusingSink sink(0);
    OwnedSession session(OpenSinkSession(&sink));
    session->Write("a\n");
    // Position makes the session write out what it holds, so each of the two calls gives the sink
    // a chance to refuse. The message must still name byte 0 after the second.
    session->Position();
    session->Write("b\n");
    session->Position();
    EXPECT_STREQ(SessionStatus(session.get()).message,
                 "cannot write at byte 0: No space left on device");
    OwnedSession memory(OpenMemorySession("%T x\n\n%T y\n"));
    Reference ref;
    exports::ReadRef(Refer(), memory.get(), &ref);
    EXPECT_TRUE(SessionStatus(memory.get()).ok()) << SessionStatus(memory.get()).message;
    memory->Write("x");
    memory->Position();
    // "%T x\n" and the blank line take 6 bytes, so after one record the session stands at byte 6,
    // where the refused write is reported.
    EXPECT_STREQ(SessionStatus(memory.get()).message,
                 "cannot write at byte 6: the session reads bytes in memory");
  }
  EXPECT_EQ(SessionStatus(nullptr).code, StatusCode::kCannotOpen);
}

TEST(SessionStatusTest, RecordsThatLostValuesSayWhichAndWhere) {
  std::string authors;
  for (int i = 0; i < 200; ++i) authors += "%A Author Number " + std::to_string(i) + "\n";
  std::string longValue = "%X start";
  // The 800 lines hold 79200 letters, well over the 65535 bytes a value may have.
  for (int i = 0; i < 800; ++i) longValue += "\n" + std::string(99, 'w');
  const std::string first = "%T fits\n\n";
  const std::string bytes = first + authors + "\n" + longValue + "\n\n%T fits too\n";
  OwnedSession session(OpenMemorySession(bytes));
  Reference ref(4096);
  // Returns a copy of the status, since the lambda's return type is deduced as a value, so a
  // status kept from one call outlives the next read.
  const auto next = [&] {
    exports::ReadRef(Refer(), session.get(), &ref);
    return RecordStatus(session.get());
  };
  EXPECT_TRUE(next().ok());
  Status status = next();
  EXPECT_EQ(status.code, StatusCode::kRecordOverPool);
  EXPECT_EQ(status.record, 2);
  // "%T fits" and two LFs are 9 bytes, the "byte 9" of the message below.
  EXPECT_EQ(status.offset, static_cast<std::int64_t>(first.size()));
  EXPECT_NE(std::string(status.message).find("record 2 (at byte 9): "), std::string::npos)
      << status.message;
  EXPECT_NE(std::string(status.message).find("did not fit the record's pool of 4096 bytes"),
            std::string::npos)
      << status.message;

  // A pool of 1048576 bytes has room for the long value, so the limit on a single value is the
  // reason for the loss, not the pool.
  Reference large(1 << 20);
  exports::ReadRef(Refer(), session.get(), &large);
  status = RecordStatus(session.get());
  EXPECT_EQ(status.code, StatusCode::kValueTooLong);
  EXPECT_EQ(status.record, 3);
  // The authors take 4090 bytes and the blank line after them 1, so record 3 starts at 9 + 4090 +
  // 1 = 4100.
  EXPECT_EQ(status.offset, static_cast<std::int64_t>(first.size() + authors.size() + 1));
  EXPECT_NE(std::string(status.message).find("a value longer than 65535 bytes was left out"),
            std::string::npos)
      << status.message;
  exports::ReadRef(Refer(), session.get(), &large);
  EXPECT_TRUE(RecordStatus(session.get()).ok()) << "each READREF says only its own";
  // Lost values belong to the record's status; the session's own stays ok, because the stream
  // itself did not fail.
  EXPECT_TRUE(SessionStatus(session.get()).ok());
}

}  // namespace
}  // namespace refcore
