#include "morvane.h"

#include <cstring>
#include <string>

#include "refcore/scan.h"

namespace morvane {
namespace {

using refcore::AddIfEmpty;
using refcore::FieldIndex;
using refcore::kContinuation;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;

constexpr const char* kTagTable[] = {"AU", "TI", "DP", "SO", "PG",
                                     "VI", "MH", "AB", "LA", "AD"};
constexpr std::int16_t kTagCount = 10;
// Every tag line whose tag is not in the table.
constexpr std::int16_t kUnknownTag = 11;

enum Tag : std::int16_t { kAU, kTI, kDP, kSO, kPG, kVI, kMH, kAB, kLA, kAD };

// A value breaks after the last blank or hyphen among its first 75
// characters, which ends the line; continuation lines start with six blanks.
constexpr refcore::WrapRule kWrap = {74, 74, true, "      "};
constexpr std::size_t kTagLead = 6;  // "TI  - "

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ClassifyLine(Session& in, LineRecord& record) {
  in.ReadLine(record.line);
  const char* line = record.line;
  if (IsDigit(line[0])) return false;  // a record number ends a reference
  if (line[0] == ' ' || line[0] == '\t' || line[0] == '\0') {
    return refcore::ClassifyAsContinuation(line, record);
  }
  // The tag is everything in front of the blanks and the hyphen after it:
  // "AU" in "AU  - ", but "MHDA" in "MHDA- " and "AUID" in "AUID- ", which
  // are tags of their own.
  std::size_t tagLength = 0;
  while (line[tagLength] != '\0' && line[tagLength] != '-' &&
         !refcore::IsBlankOrTab(line[tagLength])) {
    ++tagLength;
  }
  const std::int16_t tag = refcore::LookupTag(
      std::string_view(line, tagLength), kTagTable, kTagCount, kUnknownTag);
  const char* text = line;
  if (tag != kUnknownTag) {
    // The value follows the first hyphen after the tag, nearly always a few
    // characters on; a tag line without one keeps everything after the tag.
    const char* hyphen = line + tagLength;
    while (*hyphen != '-' && *hyphen != '\0') ++hyphen;
    text = *hyphen == '-' ? hyphen + 1 : line + tagLength;
  }
  record.tag = tag;
  record.text = text;
  return true;
}

// Splits a source line "Journal 1994 Mar 4;12(3):45-50" into its parts,
// as "%[^0123456789] %[^;]; %[^:]:%s" reads it: the parts not reached stay
// empty. The date and the volume count only when the ";" and the ":" that
// end them were read: "v21 n1 p12-24 2020" (ERIC) has neither, and its
// "21 n1 p12-24 2020" is no date.
struct SourceParts {
  std::string_view journal, date, volume, pages;
};

SourceParts SplitSource(std::string_view text) {
  SourceParts parts;
  refcore::TextScanner scan(text);
  if (!scan.RunNotIn("0123456789", &parts.journal)) return parts;
  scan.SkipSpace();
  std::string_view date, volume;
  if (!scan.RunNotIn(";", &date) || !scan.Literal(";")) return parts;
  parts.date = date;
  scan.SkipSpace();
  if (!scan.RunNotIn(":", &volume) || !scan.Literal(":")) return parts;
  parts.volume = volume;
  scan.Word(&parts.pages);
  return parts;
}

// "1994 Mar 4" becomes "Mar 1994" ("%d %s" read, "%s %d" written); a date
// that does not read so, or whose year is out of the 16-bit range, stays.
std::string RewriteDate(std::string_view date) {
  if (date.find(' ') == std::string_view::npos) return std::string(date);
  refcore::TextScanner scan(date);
  refcore::ScannedInteger year;
  std::string_view word;
  if (!scan.Integer(&year) || !scan.Word(&word) || !year.Fits16()) {
    return std::string(date);
  }
  return std::string(word) + " " + std::to_string(year.value);
}

// Stores the parts of a source line that it holds; no part is stored
// empty, so the record's own "DP", "VI" and "PG" lines fill what it lacks.
void StoreSource(std::string_view text, Reference& ref) {
  const SourceParts parts = SplitSource(text);
  auto addNonEmpty = [&](FieldIndex field, std::string_view value) {
    if (!refcore::TrimmedView(value).empty()) ref.AddValue(field, value);
  };
  addNonEmpty(3, parts.journal);
  addNonEmpty(8, RewriteDate(parts.date));
  // "12(3)" is volume 12, number 3 ("%d(%d)"); other forms stay whole.
  std::string volume(parts.volume);
  if (volume.find('(') != std::string::npos) {
    refcore::TextScanner scan(volume);
    refcore::ScannedInteger first, second;
    if (scan.Integer(&first) && scan.Literal("(") && scan.Integer(&second) &&
        first.Fits16() && second.Fits16()) {
      ref.AddValue(14, std::to_string(second.value));
      volume = std::to_string(first.value);
    }
  }
  addNonEmpty(13, volume);
  addNonEmpty(15, parts.pages);
}

void StoreValue(char* text, std::int16_t tag, Reference& ref) {
  switch (tag) {
    case kAU: {
      // "Smith JA" is stored as "Smith,JA": the last blank, before any
      // trimming, becomes a comma. "Zhou, Yujia" (ERIC, Ovid) already holds
      // its comma and is stored as it stands.
      if (std::strchr(text, ',') == nullptr) {
        if (char* blank = std::strrchr(text, ' ')) *blank = ',';
      }
      ref.AddValue(1, text);
      break;
    }
    case kTI: ref.AddValue(0, text); break;
    case kDP: AddIfEmpty(ref, 8, text); break;
    case kSO: StoreSource(text, ref); break;
    case kPG: AddIfEmpty(ref, 15, text); break;
    case kVI: AddIfEmpty(ref, 13, text); break;
    case kMH: ref.AddValue(6, text); break;
    case kAB: ref.AddValue(11, text); break;
    case kLA: ref.AddValue(12, text); break;
    case kAD: ref.AddValue(18, text); break;
    default: ref.AddValue(refcore::kExtraFields, text); break;
  }
}

void WriteWrapped(Session& out, const char* text, std::size_t lead) {
  refcore::WriteWrappedText(out, text, kWrap, lead);
}

// Authors are written whole, "Smith,JA" as "Smith JA". A comma that a
// blank follows is the author's own ("Zhou, Yujia"), never one the reader
// made: such a value is written as it stands.
void WriteAuthors(Session& out, const Reference& ref) {
  refcore::ForEachValue(ref, 1, [&](const char* value) {
    out.Write("AU  - ");
    std::string_view rest(value);
    if (rest.find(", ") != std::string_view::npos) {
      out.Write(rest);
      out.Write('\n');
      return;
    }
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;
         rest.remove_prefix(comma + 1)) {
      out.Write(rest.substr(0, comma));
      out.Write(' ');
    }
    out.Write(rest);
    out.Write('\n');
  });
}

void WriteTagged(Session& out, const char* tag, const Reference& ref,
                 FieldIndex field) {
  refcore::ForEachValue(ref, field, [&](const char* value) {
    out.Write(tag);
    out.Write("  - ");
    if (*value == '\0') {
      out.Write('\n');
    } else {
      WriteWrapped(out, value, kTagLead);
    }
  });
}

void WriteExtras(Session& out, const Reference& ref) {
  refcore::ForEachValue(ref, refcore::kExtraFields,
                        [&](const char* value) { WriteWrapped(out, value, 0); });
}

void WriteRef(Session& out, const Reference& ref) {
  out.Write("1\n");
  WriteAuthors(out, ref);
  WriteTagged(out, "TI", ref, 0);
  WriteTagged(out, "LA", ref, 12);
  WriteTagged(out, "MH", ref, 6);
  // The source line is written for every reference, even when empty.
  refcore::WriteFirstTexts(out, ref, "SO  - ",
                           {{3, " "}, {8, "; "}, {13, ":"}, {15, "\n"}});
  WriteTagged(out, "DP", ref, 8);
  WriteTagged(out, "VI", ref, 13);
  WriteTagged(out, "TA", ref, 3);
  WriteTagged(out, "PG", ref, 15);
  WriteTagged(out, "AB", ref, 11);
  WriteExtras(out, ref);
  out.Write('\n');
}

}  // namespace

const refcore::FormatDescriptor kFormat = {
    "Morvane format reference database manager",
    "Morvane",
    "MED",
    ClassifyLine,
    StoreValue,
    refcore::ContinuationRule::kJoin,
    " ",
    WriteRef,
};

}  // namespace morvane
