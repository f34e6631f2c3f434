#include "brimm.h"

namespace brimm {
namespace {

using refcore::FieldIndex;
using refcore::kContinuation;
using refcore::kExtraFields;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;

struct TagEntry {
  FieldIndex field;
  char letter;
};

// Fields 12, 16, 17 and 18 have no letter and are written under X; letters
// not listed here go to field 19 with the letter kept.
constexpr TagEntry kTagTable[] = {
    {0, 'T'},  {1, 'A'},  {2, 'C'},  {3, 'J'},  {4, 'B'},
    {5, 'E'},  {6, 'K'},  {7, 'R'},  {8, 'D'},  {9, 'O'},
    {10, 'I'}, {13, 'V'}, {14, 'N'}, {15, 'P'}, {11, 'X'},
};

// The refer writer breaks a value at the last blank or hyphen among its
// first 101 characters, dropping that character.
constexpr refcore::WrapRule kWrap = {101, 100, false, ""};

FieldIndex LookupLetter(char letter) {
  for (const TagEntry& entry : kTagTable) {
    if (entry.letter == letter) return entry.field;
  }
  return kExtraFields;
}

char LetterForField(FieldIndex field) {
  for (const TagEntry& entry : kTagTable) {
    if (entry.field == field) return entry.letter;
  }
  return 'X';
}

bool ClassifyLine(Session& in, LineRecord& record) {
  in.ReadLine(record.line);
  char* line = record.line;
  if (line[0] == '%') {
    const char letter = line[1];
    const FieldIndex field = LookupLetter(letter);
    // The character after the letter is skipped, whatever it is.
    const bool hasValue = letter != '\0' && line[2] != '\0';
    const char* text = hasValue ? line + 3 : "";
    if (field == kExtraFields && letter != '\0') {
      // An unknown letter stays in front of the value: "L value".
      if (!hasValue) line[3] = '\0';
      line[2] = ' ';
      text = line + 1;
    }
    record.tag = field;
    record.text = text;
    return true;
  }
  return refcore::ClassifyAsContinuation(line, record);
}

void StoreValue(char* text, std::int16_t tag, Reference& ref) {
  // Text ahead of the first tag line has no letter; like the other formats,
  // file it under "Extra fields".
  ref.AddValue(tag == kContinuation ? kExtraFields : tag, text);
}

void WriteWrapped(Session& out, const char* text, std::size_t lead) {
  if (*text == '\0') {
    out.Write('\n');  // the value line still ends
    return;
  }
  refcore::WriteWrappedText(out, text, kWrap, lead);
}

void WriteRef(Session& out, const Reference& ref) {
  for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      out.Write('%');
      std::size_t lead = 1;
      // Extra values keep their own letter at the front.
      if (field != kExtraFields) {
        out.Write(LetterForField(field));
        out.Write(' ');
        lead = 3;
      }
      WriteWrapped(out, value, lead);
    });
  }
  out.Write('\n');
}

}  // namespace

const refcore::FormatDescriptor kFormat = {
    "Unix refer-format reference database manager",
    "Refer",
    "REF",
    ClassifyLine,
    StoreValue,
    refcore::ContinuationRule::kJoin,
    " ",
    WriteRef,
};

}  // namespace brimm
