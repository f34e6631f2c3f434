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

// Fields 12, 16, 17 and 18 have no letter: no line reads back into them, so
// they are not written. Letters not listed here go to field 19 with the
// letter kept.
constexpr TagEntry kTagTable[] = {
    {0, 'T'},  {1, 'A'},  {2, 'C'},  {3, 'J'},  {4, 'B'},
    {5, 'E'},  {6, 'K'},  {7, 'R'},  {8, 'D'},  {9, 'O'},
    {10, 'I'}, {13, 'V'}, {14, 'N'}, {15, 'P'}, {11, 'X'},
};

// The refer writer writes a value of up to 101 characters on one line and
// breaks a longer one at the last single blank among its first 101
// characters, dropping that blank. A continuation line that began with "%"
// would read as a tag line.
constexpr refcore::WrapRule kWrap = {101, 100, "", "%"};

FieldIndex LookupLetter(char letter) {
  for (const TagEntry& entry : kTagTable) {
    if (entry.letter == letter) return entry.field;
  }
  return kExtraFields;
}

// The letter of `field`, or '\0' for a field without one.
char LetterForField(FieldIndex field) {
  for (const TagEntry& entry : kTagTable) {
    if (entry.field == field) return entry.letter;
  }
  return '\0';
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

// An extra value is a line "%L value" read back: a letter that is not in
// the table, then a blank and the value, or the letter alone. Other extra
// values (whole lines of other formats) would read back as something else,
// such as "CY  - NETHERLANDS" as the City "Y  - NETHERLANDS", and are left
// out.
void WriteExtra(Session& out, std::string_view value) {
  if (value.empty() || LookupLetter(value[0]) != kExtraFields) return;
  if (value.size() == 1) {
    refcore::WriteTextLine(out, "%", value);
  } else if (value[1] == ' ') {
    const char lead[] = {'%', value[0], ' '};
    refcore::WriteWrappedText(out, std::string_view(lead, 3), value.substr(2),
                              kWrap);
  }
}

void WriteRef(Session& out, const Reference& ref) {
  for (FieldIndex field = 0; field < kExtraFields; ++field) {
    const char letter = LetterForField(field);
    if (letter == '\0') continue;
    const char lead[] = {'%', letter, ' '};
    refcore::WriteEachValue(out, ref, field, std::string_view(lead, 3), kWrap);
  }
  refcore::ForEachValue(ref, kExtraFields,
                        [&](const char* value) { WriteExtra(out, value); });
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
