// Table-driven checks shared by the format tests.
#ifndef TESTS_FORMAT_TEST_SUPPORT_H_
#define TESTS_FORMAT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace testing_support {

// Input bytes and the records a reader must give for them.
struct ReadCase {
  const char* name;
  std::string input;
  std::vector<FieldValues> records;
};

// A record and the bytes a writer must give for it ("\n" for each line end;
// the file has CR LF).
struct WriteCase {
  const char* name;
  FieldValues values;
  std::string output;
};

std::string WithCrLf(const std::string& lf);

void ExpectReads(const refcore::FormatDescriptor& format,
                 const std::vector<ReadCase>& cases);
void ExpectWrites(const refcore::FormatDescriptor& format,
                  const std::vector<WriteCase>& cases);

// Each record of `records`, written and read back, is one record with the
// same values.
void ExpectRoundTrips(const refcore::FormatDescriptor& format,
                      const std::vector<FieldValues>& records);

}  // namespace testing_support

#endif  // TESTS_FORMAT_TEST_SUPPORT_H_
