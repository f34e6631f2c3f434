#include "format_test_support.h"

#include "refcore/session_testing.h"

namespace testing_support {

std::string WithCrLf(const std::string& lf) {
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

void ExpectReads(const refcore::FormatDescriptor& format,
                 const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    const auto records = ReadAll(format, c.input);
    // The same bytes coming a few at a time (as from a pipe) end their lines
    // across reads everywhere, which moves the lines at hand in the read
    // buffer: the records must not change.
    for (const std::size_t piece : {1, 3, 16}) {
      const refcore::ScopedReadLimit limit(piece);
      EXPECT_EQ(ReadAll(format, c.input), records) << c.name << ", read " << piece
                                                    << " bytes at a time";
    }
    EXPECT_EQ(records.size(), c.records.size()) << c.name;
    for (std::size_t i = 0; i < records.size() && i < c.records.size(); ++i) {
      EXPECT_EQ(records[i], c.records[i])
          << c.name << ", record " << i << ":\n" << Describe(records[i]);
    }
  }
}

void ExpectWrites(const refcore::FormatDescriptor& format,
                  const std::vector<WriteCase>& cases) {
  for (const WriteCase& c : cases) {
    refcore::Reference ref;
    Fill(ref, c.values);
    EXPECT_EQ(WriteOne(format, ref), WithCrLf(c.output)) << c.name;
  }
}

void ExpectRoundTrips(const refcore::FormatDescriptor& format,
                      const std::vector<FieldValues>& records) {
  for (const FieldValues& values : records) {
    refcore::Reference ref;
    Fill(ref, values);
    const auto back = ReadAll(format, WriteOne(format, ref));
    ASSERT_EQ(back.size(), 1u) << Describe(values);
    EXPECT_EQ(back[0], values) << Describe(back[0]);
  }
}

}  // namespace testing_support
