#include "test_format.h"

#include <cstring>

namespace test_format {
namespace {

using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;

bool ClassifyLine(Session& in, LineRecord& record) {
  in.ReadLine(record.line);
  const char* line = record.line;
  if (line[0] >= 'A' && line[0] <= 'T' && line[1] == '=') {
    record.tag = static_cast<std::int16_t>(line[0] - 'A');
    record.text = line + 2;
    return true;
  }
  const char* text = line + std::strspn(line, " ");
  if (*text == '\0') return false;
  record.tag = refcore::kContinuation;
  record.text = text;
  return true;
}

void StoreValue(char* text, std::int16_t tag, Reference& ref) {
  ref.AddValue(tag < 0 ? refcore::kExtraFields : tag, text);
}

void WriteRef(Session& out, const Reference& ref) {
  for (refcore::FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      out.Write(static_cast<char>('A' + field));
      out.Write('=');
      out.Write(value);
      out.Write('\n');
    });
  }
  out.Write('\n');
}

}  // namespace

const refcore::FormatDescriptor kJoining = {
    "Test format for the frame", "Test", "TST", ClassifyLine, StoreValue,
    refcore::ContinuationRule::kJoin, "+", WriteRef};

const refcore::FormatDescriptor kPerLine = {
    "Test format for the frame", "Test", "TST", ClassifyLine, StoreValue,
    refcore::ContinuationRule::kPerLine, "+", WriteRef};

}  // namespace test_format
