/*
 * Turns the lines of a small test format into tagged records for the frame, and writes records
 * back in the same form. Each descriptor pairs a line classifier with a tag table and a
 * continuation rule; the classifier reports a tag counted from "A", or a continuation, or returns
 * false at a blank line. ClassifyText does the parsing for all the classifiers, whose wrappers
 * differ in how they fetch the line and whether they report the text's length. Later descriptors
 * are changed copies of earlier ones, so their order matters.
 */
#include "test_format.h"

#include <cstring>

namespace test_format {
namespace {

using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;

// Classifies `line`, which lies in `record.line` or in the session's read
// buffer.
bool ClassifyText(const char* line, LineRecord& record) {
  // Testing line[0] first keeps line[1] inside the string, as an empty line stops at its NUL.
  // "C=Paris" gives tag 2 and the text "Paris"; "C=" gives an empty text but still returns true.
  if (line[0] >= 'A' && line[0] <= 'T' && line[1] == '=') {
    record.tag = static_cast<std::int16_t>(line[0] - 'A');
    record.text = line + 2;
    return true;
  }
  // Only spaces are skipped, so a line of nothing but spaces counts as blank, while one holding a
  // tab does not. A line without a tag is a continuation even if it has no leading space.
  const char* text = line + std::strspn(line, " ");
  if (*text == '\0') return false;
  record.tag = refcore::kContinuation;
  record.text = text;
  return true;
}

bool ClassifyLine(Session& in, LineRecord& record) {
  // The text will point into record.line, so it holds only until that buffer is filled again.
  // textLength is not set on this path.
  in.ReadLine(record.line);
  return ClassifyText(record.line, record);
}

// ClassifyText for a line read in place, `length` characters long, which
// gives the text's length too.
bool ClassifyTextInPlace(const char* line, std::size_t length, LineRecord& record) {
  if (!ClassifyText(line, record)) return false;
  // Whatever ClassifyText skipped is taken off by pointer distance: "B=Smith" has 7 characters and
  // its text starts at 2, which leaves 5. This needs the text to lie within `line`.
  record.textLength = length - static_cast<std::size_t>(record.text - line);
  return true;
}

// The same lines read in place, with their lengths.
bool ClassifyLineInPlace(Session& in, LineRecord& record) {
  std::size_t length = 0;
  const char* line = in.ReadLineInPlace(&length);
  return ClassifyTextInPlace(line, length, record);
}

// "A=" to "T=" fill the fields in order.
constexpr refcore::TagRule kTags[] = {
    {"A", refcore::kTitle, refcore::StoreKind::kAppend},
    {"B", refcore::kAuthors, refcore::StoreKind::kAppend},
    {"C", refcore::kCity, refcore::StoreKind::kAppend},
    {"D", refcore::kJournal, refcore::StoreKind::kAppend},
    {"E", refcore::kBook, refcore::StoreKind::kAppend},
    {"F", refcore::kEditors, refcore::StoreKind::kAppend},
    {"G", refcore::kKeywords, refcore::StoreKind::kAppend},
    {"H", refcore::kReportNumber, refcore::StoreKind::kAppend},
    {"I", refcore::kDate, refcore::StoreKind::kAppend},
    {"J", refcore::kOther, refcore::StoreKind::kAppend},
    {"K", refcore::kIssuer, refcore::StoreKind::kAppend},
    {"L", refcore::kAbstract, refcore::StoreKind::kAppend},
    {"M", refcore::kLanguage, refcore::StoreKind::kAppend},
    {"N", refcore::kVolume, refcore::StoreKind::kAppend},
    {"O", refcore::kNumber, refcore::StoreKind::kAppend},
    {"P", refcore::kPages, refcore::StoreKind::kAppend},
    {"Q", refcore::kCopyrightNotice, refcore::StoreKind::kAppend},
    {"R", refcore::kAffiliation, refcore::StoreKind::kAppend},
    {"S", refcore::kContactAddress, refcore::StoreKind::kAppend},
    {"T", refcore::kExtraFields, refcore::StoreKind::kAppend},
};

void WriteRef(Session& out, const Reference& ref) {
  for (refcore::FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      // The letter is computed from the field's number, not looked up in kTags, so the two must
      // keep the same order for a written record to read back into the same fields.
      out.Write(static_cast<char>('A' + field));
      out.Write('=');
      out.Write(value);
      out.Write('\n');
    });
  }
  // This empty line makes the classifiers return false when the record is read back. A record
  // without values is written as this line alone.
  out.Write('\n');
}

// "U" is the constant author; every other line as ClassifyLineInPlace.
bool ClassifyConstantAuthor(Session& in, LineRecord& record) {
  std::size_t length = 0;
  const char* line = in.ReadLineInPlace(&length);
  // The whole line must be "U"; "U=x" or "U " goes on to ClassifyTextInPlace and becomes a
  // continuation.
  if (std::strcmp(line, "U") == 0) {
    record.tag = 1;  // "B", the authors
    record.text = kConstantAuthor;
    // The length is measured from the constant because the text is not part of `line`, so a
    // pointer distance would mean nothing.
    record.textLength = std::strlen(kConstantAuthor);
    return true;
  }
  return ClassifyTextInPlace(line, length, record);
}

// kTags with its authors stored by the format's author step.
constexpr refcore::TagRule kAuthorStepTags[] = {
    {"A", refcore::kTitle, refcore::StoreKind::kAppend},
    {"B", refcore::kAuthors, refcore::StoreKind::kAuthors},
};

// Capitals, made in place: the step's text must be the frame's to change.
void StoreAuthorInCapitals(char* text, std::size_t length, Reference& ref) {
  for (std::size_t i = 0; i < length; ++i) {
    // Only ASCII letters change, so bytes above 127 stay as they are and the length stays valid.
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  ref.AddValue(refcore::kAuthors, std::string_view(text, length));
}

}  // namespace

// In read-only storage, where a write would stop the test.
const char* const kConstantAuthor = "anonymous";

const refcore::FormatDescriptor kJoining = {
    .moduleDescription = "Test format for the frame",
    .displayName = "Test",
    .extension = "TST",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .continuation = refcore::ContinuationRule::kJoin,
    .separator = "+",
    .writeRef = WriteRef,
};

const refcore::FormatDescriptor kPerLine = {
    .moduleDescription = "Test format for the frame",
    .displayName = "Test",
    .extension = "TST",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .continuation = refcore::ContinuationRule::kPerLine,
    .separator = "+",
    .writeRef = WriteRef,
};

// Copies kJoining while this file's objects are being initialized, which runs in order of
// definition, so kJoining must stay above it. The same holds for the copies below.
const refcore::FormatDescriptor kJoiningInPlace = [] {
  refcore::FormatDescriptor format = kJoining;
  format.classifyLine = ClassifyLineInPlace;
  return format;
}();

const refcore::FormatDescriptor kPerLineInPlace = [] {
  refcore::FormatDescriptor format = kPerLine;
  format.classifyLine = ClassifyLineInPlace;
  return format;
}();

// The classifier, the tag table and the author step are replaced together: the "B" row of
// kAuthorStepTags asks for the step that storeAuthors supplies.
const refcore::FormatDescriptor kJoiningConstantAuthor = [] {
  refcore::FormatDescriptor format = kJoining;
  format.classifyLine = ClassifyConstantAuthor;
  format.tags = kAuthorStepTags;
  format.storeAuthors = StoreAuthorInCapitals;
  return format;
}();

// Starts from the copy above to inherit its classifier, table and author step, and changes only
// the continuation rule.
const refcore::FormatDescriptor kPerLineConstantAuthor = [] {
  refcore::FormatDescriptor format = kJoiningConstantAuthor;
  format.continuation = refcore::ContinuationRule::kPerLine;
  return format;
}();

}  // namespace test_format
