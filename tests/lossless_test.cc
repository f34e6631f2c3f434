// Lossless writing, checked over generated records and the test data's
// files: what a writer writes reads back as it was (in the same field, with
// the same text), writing that again gives the same bytes, and a conversion
// never moves a value into another field. CheckRoundTrip (shared with the
// fuzz targets) checks that nothing comes back that was not there; the
// models below name what must come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "built_formats.h"
#include "harness.h"
#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/scan.h"
#include "support.h"

namespace {

using fuzz::Values;
using refcore::FormatDescriptor;
using refcore::IsWritableText;
using refcore::Reference;

// The independent models below, one per format.
enum class Format {
  kRefer,
  kMedical,
  kCitation,
  kChemical,
  kRis,
  kWebOfScience,
  kBibtex,
  kCslJson,
  kNoModel
};

struct FormatEntry {
  Format format;
  const char* name;
  const FormatDescriptor* descriptor;
};

Format ModelOf(const FormatDescriptor& descriptor) {
  const std::string_view extension = descriptor.extension;
  if (extension == "REF") return Format::kRefer;
  if (extension == "MED") return Format::kMedical;
  if (extension == "ZEP") return Format::kCitation;
  if (extension == "CA") return Format::kChemical;
  if (extension == "RIS") return Format::kRis;
  if (extension == "WOS") return Format::kWebOfScience;
  if (extension == "BIB") return Format::kBibtex;
  if (extension == "JSON") return Format::kCslJson;
  return Format::kNoModel;
}

// Whether records of any format write and read back losslessly in `entry`'s
// format. CSL-JSON writes other formats' records as citation items (names
// split, dates as date-parts, what has no variable in the note; see
// docs/formats.md), not as values that read back as they were: it takes
// part here as a source, and its own items' round trip is checked by its
// tests and its fuzz target.
bool TakesAnyRecordLosslessly(const FormatEntry& entry) {
  return entry.format != Format::kCslJson;
}

// Every format the build makes.
const std::vector<FormatEntry>& Formats() {
  static const std::vector<FormatEntry> formats = [] {
    std::vector<FormatEntry> entries;
    for (const auto& built : testing_support::BuiltFormats()) {
      entries.push_back({ModelOf(*built.format), built.format->displayName, built.format});
    }
    return entries;
  }();
  return formats;
}

bool HoldsAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool IsOneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
  for (std::string_view t : tags) {
    if (t == tag) return true;
  }
  return false;
}

bool IsMark(char c) { return c == ':' || c == '-'; }

// "12" reads and prints back as "12"; "012" and "+12" do not.
bool IsPrintedNumber(std::string_view text) {
  refcore::TextScanner scan(text);
  refcore::ScannedInteger number;
  return scan.Integer(&number) && number.digits.size() == text.size() &&
         number.Printed() == text;
}

// The medical format's tag line "TAG - value" (the tag padded to four
// characters) of `tag`, or null.
const char* MedicalLineValue(const std::string& line, std::string_view tag) {
  const std::string lead = std::string(tag) + std::string(4 - tag.size(), ' ') + "- ";
  return line.size() > lead.size() && line.starts_with(lead) ? line.c_str() + lead.size() : nullptr;
}

// The value of a Web of Science line of `tag` ("AF Smith, John"), or null.
const char* WosLineValue(const std::string& line, std::string_view tag) {
  const std::string lead = std::string(tag) + " ";
  return line.size() > lead.size() && line.starts_with(lead) && line[lead.size()] != ' '
             ? line.c_str() + lead.size()
             : nullptr;
}

// "%28" as "(": the escapes of a printable character.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      const int c = std::stoi(text.substr(i + 1, 2), nullptr, 16);
      if (c > ' ' && c < 0x7F) {
        out += static_cast<char>(c);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// What a record of another format (no RIS type line) must give back when
// written as RIS: its authors as RIS names them (the medical or Web of
// Science full name whose family is the author's, "Family, I. N." for the compact
// "Family,IN", "Word" for ",Word", the author itself where it has no
// compact form; other compact forms are not required here), its collective
// authors, each value once of the fields that name one thing, the journal's
// full title and abbreviation where they are no journal of the record, its
// first medical DOI as a "DO" line, the first date and pages.
template <typename Keep>
void KeepConvertedToRis(const std::vector<std::string> (&fields)[refcore::kFieldCount],
                        Keep keep) {
  auto fits = [](const std::string& text) {
    return IsWritableText(text) && text.size() + 6 <= refcore::Session::kMaxLineLength;
  };
  std::vector<std::string> fullNames, collective;
  std::string fullJournal, abbreviation, doi, wosFallback;
  for (const std::string& line : fields[19]) {
    if (const char* value = MedicalLineValue(line, "FAU")) fullNames.push_back(value);
    if (const char* value = WosLineValue(line, "AF")) fullNames.push_back(value);
    if (const char* value = MedicalLineValue(line, "CN")) collective.push_back(value);
    if (const char* value = WosLineValue(line, "CA")) collective.push_back(value);
    if (const char* value = WosLineValue(line, "JI"); value && abbreviation.empty()) {
      abbreviation = value;
    }
    if (const char* value = WosLineValue(line, "J9"); value && wosFallback.empty()) {
      wosFallback = value;
    }
    if (const char* value = WosLineValue(line, "DI"); value && doi.empty() &&
                                                     std::string_view(value).starts_with("10.")) {
      doi = Unescaped(value);
    }
    if (const char* value = MedicalLineValue(line, "JT"); value && fullJournal.empty()) {
      fullJournal = value;
    }
    if (const char* value = MedicalLineValue(line, "TA"); value && abbreviation.empty()) {
      abbreviation = value;
    }
    for (const char* tag : {"AID", "LID"}) {
      const char* value = MedicalLineValue(line, tag);
      if (value != nullptr && doi.empty() && line.ends_with(" [doi]") &&
          std::string_view(value).starts_with("10.")) {
        doi = Unescaped(std::string(value, line.c_str() + line.size() - 6 - value));
      }
    }
  }
  if (abbreviation.empty()) abbreviation = wosFallback;
  auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
  };
  std::vector<bool> taken(fullNames.size(), false);
  for (const std::string& author : fields[1]) {
    const std::size_t comma = author.find(',');
    const std::string family = trimmed(comma == 0 ? author.substr(1) : author.substr(0, comma));
    std::string name;
    for (std::size_t f = 0; f < fullNames.size() && name.empty(); ++f) {
      if (!taken[f] && trimmed(fullNames[f].substr(0, fullNames[f].find(','))) == family) {
        taken[f] = true;
        name = fullNames[f];
      }
    }
    if (name.empty() && comma == std::string::npos) name = author;
    auto letters = [](const std::string& text) {
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
      });
    };
    if (name.empty() && comma == 0 && letters(author.substr(1))) name = author.substr(1);
    const std::string given = comma == std::string::npos ? "" : author.substr(comma + 1);
    if (name.empty() && comma > 0 && !given.empty() && given.size() <= 4 &&
        std::all_of(given.begin(), given.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      name = family + ",";
      for (char c : given) name += std::string(" ") + c + ".";
    }
    if (name.empty() && comma != std::string::npos && given.starts_with(" ")) name = author;
    if (!name.empty() && fits(name)) keep(1, name);
  }
  for (const std::string& name : collective) {
    if (fits(name)) keep(1, name);
  }
  std::vector<std::string> journals;
  for (const std::string& text : fields[3]) {
    if (fits(text) && std::find(journals.begin(), journals.end(), text) == journals.end()) {
      journals.push_back(text);
    }
  }
  for (const std::string& text : {fullJournal, abbreviation}) {
    if (fits(text) && std::find(journals.begin(), journals.end(), text) == journals.end()) {
      journals.push_back(text);
    }
  }
  for (const std::string& text : journals) keep(3, text);
  for (int field : {0, 5, 6, 9, 11, 17}) {
    for (const std::string& text : fields[field]) {
      if (fits(text)) keep(field, text);
    }
  }
  for (int field : {2, 4, 7, 10, 12, 13, 14}) {
    std::vector<std::string> once;
    for (const std::string& text : fields[field]) {
      if (fits(text) && std::find(once.begin(), once.end(), text) == once.end()) {
        once.push_back(text);
        keep(field, text);
      }
    }
  }
  for (int field : {8, 15}) {
    for (const std::string& text : fields[field]) {
      if (fits(text)) {
        keep(field, text);
        break;
      }
    }
  }
  if (!doi.empty() && fits(doi)) keep(19, "DO  - " + doi);
}

// The values of `record` that must read back when it is written in
// `format`: each format's rules for what it can carry, written down
// independently of its writer.
Values MustComeBack(Format format, const Values& record) {
  Values kept;
  auto keep = [&](int field, const std::string& text) { kept.emplace_back(field, text); };
  std::vector<std::string> fields[refcore::kFieldCount];
  for (const auto& [field, text] : record) fields[field].push_back(text);
  // The first value that `fits`, for fields whose reader keeps only one.
  auto keepFirst = [&](int field, auto fits) {
    for (const std::string& text : fields[field]) {
      if (fits(text)) {
        keep(field, text);
        return true;
      }
    }
    return false;
  };
  switch (format) {
    case Format::kRefer:
      for (int field : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}) {
        for (const std::string& text : fields[field]) {
          if (IsWritableText(text)) keep(field, text);
        }
      }
      for (const std::string& text : fields[19]) {
        if (IsWritableText(text) && !HoldsAny(text.substr(0, 1), "TACJBEKRDOIVNPX") &&
            (text.size() == 1 || text[1] == ' ')) {
          keep(19, text);
        }
      }
      break;
    case Format::kMedical: {
      for (int field : {0, 6, 11, 12, 18}) {
        for (const std::string& text : fields[field]) {
          if (IsWritableText(text)) keep(field, text);
        }
      }
      for (const std::string& text : fields[3]) {
        if (IsWritableText(text) && !HoldsAny(text, "0123456789")) keep(3, text);
      }
      for (int field : {8, 13, 14, 15}) keepFirst(field, IsWritableText);
      // An author comes back in the reader's form, if it fits its line.
      for (const std::string& text : fields[1]) {
        if (IsWritableText(text) && !HoldsAny(text, "\n") &&
            text.size() + 6 <= refcore::Session::kMaxLineLength) {
          keep(1, fuzz::MedicalAuthorReadBack(text));
        }
      }
      auto isTag = [](std::string_view tag) {
        return IsOneOf(tag, {"AU", "TI", "DP", "SO", "PG", "VI", "MH", "AB", "LA", "AD", "IP"});
      };
      // A source line names no journal when a digit follows a letter with
      // no blank between ("v21 n1"), or nothing but a full stop comes
      // before its first digit.
      auto namesNoJournal = [](std::string_view text) {
        const std::size_t digit = text.find_first_of("0123456789");
        std::string_view before = text.substr(0, digit);
        if (digit != std::string_view::npos && !before.empty() && before.back() != ' ' &&
            before.back() != '\t') {
          return true;
        }
        before = refcore::TrimmedView(before);
        if (!before.empty() && before.back() == '.') before.remove_suffix(1);
        return refcore::TrimmedView(before).empty();
      };
      // "XY  - text", "PMID- 1": a tag of one to four characters, blanks
      // to column four, a hyphen and a blank.
      for (const std::string& text : fields[19]) {
        const std::string_view line(text);
        const std::size_t tagLength = line.find_first_of(" \t-");
        if (IsWritableText(text) && line.size() >= 5 && line[4] == '-' &&
            (line.size() == 5 || line[5] == ' ') && !(line[0] >= '0' && line[0] <= '9') &&
            tagLength >= 1 && tagLength <= 4 &&
            line.substr(tagLength, 4 - tagLength) == std::string(4 - tagLength, ' ') &&
            (!isTag(line.substr(0, tagLength)) ||
             (line.substr(0, tagLength) == "SO" && IsWritableText(line.substr(5)) &&
              namesNoJournal(line.substr(5))))) {
          keep(19, text);
        }
      }
      break;
    }
    case Format::kCitation: {
      auto fitsTagLine = [](const std::string& text) {
        return IsWritableText(text) && !IsMark(text[0]);
      };
      auto fitsIndented = [](const std::string& text) {
        return IsWritableText(text) && !(text.size() >= 3 && IsMark(text[2]));
      };
      for (int field : {0, 3, 6, 18}) {
        bool tagWritten = false;
        for (const std::string& text : fields[field]) {
          if (field == 3 && HoldsAny(text, "0123456789")) continue;
          if (tagWritten && fitsIndented(text)) {
            keep(field, text);
          } else if (fitsTagLine(text)) {
            keep(field, text);
            tagWritten = true;
          }
        }
      }
      // An author that begins with a mark comes back behind another.
      bool authorWritten = false;
      for (const std::string& text : fields[1]) {
        if (HoldsAny(text, ";_")) continue;
        if (fitsTagLine(text) || (authorWritten && IsWritableText(text) && IsMark(text[0]))) {
          keep(1, text);
          authorWritten = true;
        }
      }
      for (int field : {13, 14, 8, 15}) keepFirst(field, fitsTagLine);
      // The first "DT- ARTICLE" is the document-type line, written first.
      bool documentType = true;
      for (const std::string& text : fields[19]) {
        if (documentType && text == "DT- ARTICLE") {
          documentType = false;
          continue;
        }
        if (IsWritableText(text) && text.size() >= 3 && IsMark(text[2]) &&
            !IsOneOf(std::string_view(text).substr(0, 2),
                     {"AU", "TI", "JN", "KP", "WA", "RF", "NA", "VO", "NO", "PG", "PY"})) {
          keep(19, text);
        }
      }
      break;
    }
    case Format::kRis: {
      // Every value on a line of its own behind "XX  - ".
      auto fits = [](const std::string& text) {
        return IsWritableText(text) && text.size() + 6 <= refcore::Session::kMaxLineLength;
      };
      auto isTagLine = [](std::string_view line) {
        auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
        return line.size() >= 5 && capital(line[0]) &&
               (capital(line[1]) || (line[1] >= '0' && line[1] <= '9')) &&
               line.substr(2, 3) == "  -" && (line.size() == 5 || line[5] == ' ');
      };
      auto lineFits = [](const std::string& text) {
        return IsWritableText(text) && text.size() <= refcore::Session::kMaxLineLength;
      };
      // A first extra value that is a type line naming a type opens the
      // record (no other type line is written), and only such a record, one
      // read from RIS, has its other extra tag lines written.
      const bool typed = !fields[19].empty() && lineFits(fields[19][0]) &&
                         isTagLine(fields[19][0]) && fields[19][0].starts_with("TY") &&
                         fields[19][0].size() > 6;
      if (!typed) {
        KeepConvertedToRis(fields, keep);
        break;
      }
      for (int field : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 17}) {
        for (const std::string& text : fields[field]) {
          if (fits(text)) keep(field, text);
        }
      }
      const bool dated = keepFirst(8, fits);
      std::string pages;
      for (const std::string& text : fields[15]) {
        if (fits(text)) {
          pages = text;
          keep(15, text);
          break;
        }
      }
      keep(19, fields[19][0]);
      for (std::size_t i = 1; i < fields[19].size(); ++i) {
        const std::string& text = fields[19][i];
        if (!lineFits(text) || !isTagLine(text)) continue;
        const std::string_view tag = std::string_view(text).substr(0, 2);
        if (tag == "TY") continue;
        const bool table =
            IsOneOf(tag, {"TI", "T1", "AU", "A1", "A2", "ED", "JO", "JF", "JA", "J2", "T2",
                          "BT", "PY", "Y1", "DA", "VL", "IS", "SP", "EP", "AB", "N2", "KW",
                          "CY", "PB", "LA", "AD", "N1", "SN", "ER"});
        if (!table || (dated && IsOneOf(tag, {"PY", "Y1", "DA"})) ||
            (!pages.empty() && tag == "SP") ||
            (pages.find('-') != std::string::npos && tag == "EP")) {
          keep(19, text);
        }
      }
      break;
    }
    case Format::kWebOfScience: {
      // Lists (authors, addresses) go one item a line; every other value
      // may go on over lines.
      auto fitsLine = [](const std::string& text) {
        return IsWritableText(text) && text.size() + 3 <= refcore::Session::kMaxLineLength;
      };
      for (int field : {0, 2, 3, 8, 10, 11, 12, 13, 14, 18}) {
        for (const std::string& text : fields[field]) {
          if (IsWritableText(text)) keep(field, text);
        }
      }
      for (const std::string& text : fields[1]) {
        if (fitsLine(text) && !HoldsAny(text, ";")) keep(1, text);
      }
      for (const std::string& text : fields[17]) {
        if (fitsLine(text)) keep(17, text);
      }
      keepFirst(15, fitsLine);
      // "XX value": a capital, a capital or a digit, and the end or one
      // blank before the value.
      auto isTagLine = [](std::string_view line) {
        auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
        return line.size() >= 2 && capital(line[0]) &&
               (capital(line[1]) || (line[1] >= '0' && line[1] <= '9')) &&
               (line.size() == 2 || (line[2] == ' ' && (line.size() == 3 || line[3] != ' ')));
      };
      bool indexTerms = false;
      for (const std::string& text : fields[19]) {
        if (!isTagLine(text) || text.size() > refcore::Session::kMaxLineLength ||
            !IsWritableText(text)) {
          continue;
        }
        const std::string_view tag = std::string_view(text).substr(0, 2);
        indexTerms = indexTerms || tag == "ID";
        // The tags of fields, and those that end a record or whose lines
        // depend on the record's pages and keywords (their own tests).
        if (!IsOneOf(tag, {"AU", "TI", "SO", "LA", "DE", "AB", "C1", "RP", "PU", "PI", "PY",
                           "VL", "IS", "ER", "EF", "ID", "BP", "EP", "AR"})) {
          keep(19, text);
        }
      }
      // Keywords go on one line, separated by ';'.
      for (const std::string& text : fields[6]) {
        if (!indexTerms && IsWritableText(text) && !HoldsAny(text, ";")) keep(6, text);
      }
      break;
    }
    case Format::kBibtex:
      // A record read from BibTeX gives every value back in its field; the
      // fields BibTeX has no field for go to the note. Others are written
      // as a citation export (ExpectLossless).
      for (const auto& [field, text] : record) {
        if (field != 7 && field != 16 && field != 17 && field != 18) keep(field, text);
      }
      break;
    case Format::kCslJson:
    case Format::kNoModel:
      break;
    case Format::kChemical: {
      for (int field : {0, 8, 12, 16, 17, 18}) {
        for (const std::string& text : fields[field]) {
          if (IsWritableText(text)) keep(field, text);
        }
      }
      for (const std::string& text : fields[1]) {
        if (IsWritableText(text) && !HoldsAny(text, ";")) keep(1, text);
      }
      // The source line: journal, volume, number, pages, each only after
      // all before it.
      auto first = [&](int field) { return fields[field].empty() ? "" : fields[field][0]; };
      if (IsWritableText(first(3)) && !HoldsAny(first(3), ",")) {
        keep(3, first(3));
        if (IsPrintedNumber(first(13))) {
          keep(13, first(13));
          if (IsPrintedNumber(first(14))) {
            keep(14, first(14));
            if (!first(15).empty() && !HoldsAny(first(15), " \t\r\v\f\n")) keep(15, first(15));
          }
        }
      }
      bool documentType = true;
      for (const std::string& text : fields[19]) {
        if (documentType && text == "DT   J") {
          documentType = false;
          continue;
        }
        // "ZZ   text": a two-character tag, then blanks.
        if (IsWritableText(text) && text.size() >= 2 && text[0] != ' ' && text[0] != '\t' &&
            text[1] != ' ' && text[1] != '\t' && (text.size() == 2 || text[2] == ' ') &&
            !IsOneOf(std::string_view(text).substr(0, 2),
                     {"AU", "TI", "PY", "SO", "L3", "CS", "LO", "LA"})) {
          keep(19, text);
        }
      }
      break;
    }
  }
  return kept;
}

// Whether `values` are those of a record read from BibTeX: its first extra
// line is the entry's type line, "@article{key}".
bool IsBibtexRecord(const Values& values) {
  for (const auto& [field, text] : values) {
    if (field != 19) continue;
    std::string_view type, key;
    return refcore::SplitBibtexTypeLine(text, &type, &key);
  }
  return false;
}

std::string Show(const Values& values) {
  std::string text;
  for (const auto& [field, value] : values) {
    text += "[" + std::to_string(field) + "] \"" + value + "\"\n";
  }
  return text;
}

// Writes `record` in `entry`'s format and checks that it reads back
// losslessly and with every value that must come back.
// Returns the values read back.
Values ExpectLossless(const FormatEntry& entry, const Values& record,
                      const std::string& what) {
  Reference ref;
  for (const auto& [field, text] : record) {
    ref.AddValue(static_cast<refcore::FieldIndex>(field), text.c_str());
  }
  const Values stored = fuzz::ValuesOf(ref);
  if (entry.format == Format::kBibtex && !IsBibtexRecord(stored)) {
    // The BibTeX writer writes the records of other formats as the citation
    // export they are (BibtexEntryOf: a type and a key of its own, values
    // in the note): not to read back as they were.
    const auto records = testing_support::ReadAll(
        *entry.descriptor, testing_support::WriteOne(*entry.descriptor, ref));
    return records.empty() ? Values{} : records.front();
  }
  Values back;
  const std::string failure = fuzz::CheckRoundTrip(*entry.descriptor, ref, &back);
  EXPECT_EQ(failure, "") << entry.name << ", " << what << ":\n" << Show(stored)
                         << "read back:\n" << Show(back);
  const Values expected = MustComeBack(entry.format, stored);
  for (int field = 0; field < refcore::kFieldCount; ++field) {
    EXPECT_TRUE(fuzz::IsSubsequence(fuzz::ValuesIn(expected, field), fuzz::ValuesIn(back, field)))
        << entry.name << ", " << what << ": field " << field << " lost a value\n"
        << Show(stored) << "read back:\n" << Show(back);
  }
  return back;
}

// Writes `record` in `from`'s format and reads it back: the record that a
// conversion from that format starts with.
Values ReadBackFrom(const FormatEntry& from, const Values& record) {
  Reference ref;
  for (const auto& [field, text] : record) {
    ref.AddValue(static_cast<refcore::FieldIndex>(field), text.c_str());
  }
  const auto records = testing_support::ReadAll(
      *from.descriptor, testing_support::WriteOne(*from.descriptor, ref));
  return records.empty() ? Values{} : records.front();
}

// Random records: values of every kind in all 20 fields.
class RecordMaker {
 public:
  explicit RecordMaker(unsigned seed) : random_(seed) {}

  Values Record() {
    Values record;
    std::size_t size = 0;
    for (int field = 0; field < refcore::kFieldCount; ++field) {
      const int count = Below(4) == 0 ? 0 : 1 + Below(field == 19 ? 4 : 2);
      for (int i = 0; i < count; ++i) {
        std::string text = field == 19 && Below(2) == 0 ? ForeignLine() : Value(field);
        // Keeps the record inside its pool.
        if (size + text.size() > 7000) continue;
        size += text.size() + 16;
        record.emplace_back(field, std::move(text));
      }
    }
    return record;
  }

 private:
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Word() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,;:_()";
    std::string word;
    const int length = 1 + Below(10);
    for (int i = 0; i < length; ++i) word += kLetters[Below(sizeof kLetters - 1)];
    return word;
  }

  std::string Words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += Below(12) == 0 ? "  " : " ";
      text += Word();
    }
    return text;
  }

  // `text` with `c` put in at a random position, or in place of one.
  std::string WithCharacter(std::string text, char c) {
    const std::size_t at = static_cast<std::size_t>(Below(static_cast<int>(text.size()) + 1));
    if (Below(2) == 0 && at < text.size()) {
      text[at] = c;
    } else {
      text.insert(at, 1, c);
    }
    return text;
  }

  std::string Value(int field) {
    switch (Below(12)) {
      case 0: return Words(1 + Below(5));
      case 1: return Words(20 + Below(180));
      case 2: return WithCharacter(Words(10 + Below(20)), '-');
      case 3: return WithCharacter(Words(10 + Below(20)), '%');
      case 4: {
        static const char* const kNumbers[] = {"12", "012", "-5", "99999", "+3", "0",
                                               "1994 Mar 4", "45-50", "12(3)", "2006 Jan"};
        return kNumbers[Below(10)];
      }
      case 5: return Below(2) == 0 ? "" : "   ";
      case 6: return "  " + Words(2 + Below(3)) + " \t";
      case 7: return std::string(100 + Below(300), 'w') + " " + Words(3);
      case 8: return WithCharacter(Words(3 + Below(30)), Below(2) == 0 ? '\t' : '\r');
      case 9:
        // A line end inside: the medical author writer (another change's)
        // writes authors whole.
        return field == 1 ? Words(2) : WithCharacter(Words(3 + Below(5)), '\n');
      case 10: return std::to_string(Below(3000)) + " " + Words(2);
      default: return Words(5 + Below(15)) + "-" + Words(1 + Below(3));
    }
  }

  // Lines of the formats and others, as extra values hold them.
  std::string ForeignLine() {
    static const char* const kLines[] = {
        "L English",   "Z",          "0 Book",      "CY  - NETHERLANDS", "XY  - ",
        "AB   ",       "MHDA- 2020", "AUID- ORCID", "DT   J",            "DT- ARTICLE",
        "XX: ",        "TI: ",       "ab-initio",   "1994 VOL.1",        "ZZ   ",
        "AU  - ",      "%T ",        "lead ",       "X",                 "T ",
        "A ",          "IP  - ",     "ER",          "PY  - ",            "U ",
        "TY  - ",      "TY  -",      "SP  - ",      "EP  - ",            "ER  - ",
    };
    std::string line = kLines[Below(sizeof kLines / sizeof kLines[0])];
    if (line.back() == ' ') line += Below(4) == 0 ? Words(30 + Below(40)) : Words(1 + Below(4));
    return line;
  }

  std::mt19937 random_;
};

// A new format needs a model of what it writes, independent of its writer.
TEST(LosslessTest, EveryFormatHasAModel) {
  for (const FormatEntry& entry : Formats()) {
    EXPECT_NE(entry.format, Format::kNoModel) << entry.name << " has no model in this test";
  }
}

TEST(LosslessTest, GeneratedRecordsReadBackInEveryFormat) {
  testing_support::MessageCapture quiet;
  for (const FormatEntry& entry : Formats()) {
    if (!TakesAnyRecordLosslessly(entry)) continue;
    RecordMaker maker(17);
    for (int i = 0; i < 150; ++i) {
      ExpectLossless(entry, maker.Record(), "record " + std::to_string(i));
    }
  }
}

TEST(LosslessTest, GeneratedRecordsConvertBetweenEveryTwoFormats) {
  testing_support::MessageCapture quiet;
  for (const FormatEntry& from : Formats()) {
    for (const FormatEntry& to : Formats()) {
      if (&from == &to || !TakesAnyRecordLosslessly(to)) continue;
      RecordMaker maker(29);
      for (int i = 0; i < 40; ++i) {
        const Values read = ReadBackFrom(from, maker.Record());
        ExpectLossless(to, read, std::string("from ") + from.name + ", record " +
                                     std::to_string(i));
      }
    }
  }
}

TEST(LosslessTest, HyphensPercentsAndBlanksAtEveryPosition) {
  std::string base;
  while (base.size() < 160) base += base.empty() ? "word" : " word";
  for (const FormatEntry& entry : Formats()) {
    if (!TakesAnyRecordLosslessly(entry)) continue;
    for (std::size_t at = 0; at < base.size(); ++at) {
      Values record;
      for (const char* insert : {"-", "%", " %", "- ", " ", "  "}) {
        std::string text = base;
        text.insert(at, insert);
        record.emplace_back(0, text);
        record.emplace_back(11, text);
        if (insert[0] == ' ') {
          for (const char* lead : {"Q ", "XY  - ", "XY: ", "ZZ   "}) {
            record.emplace_back(19, lead + text);
          }
        }
      }
      ExpectLossless(entry, record, "position " + std::to_string(at));
    }
  }
}

// Each file of the test data's exports (and the examples), read in its own
// format, written in every format: each record reads back losslessly, and
// the written file holds as many records as were written with a value.
TEST(LosslessTest, SampleFilesInEveryFormat) {
  namespace fs = std::filesystem;
  testing_support::MessageCapture quiet;
  std::vector<fs::path> files;
  for (const std::string& file : testing_support::SampleFiles()) files.emplace_back(file);
  std::size_t checked = 0;
  for (const fs::path& file : files) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const FormatEntry* source = nullptr;
    for (const FormatEntry& entry : Formats()) {
      if (extension == std::string(".") + entry.descriptor->extension) source = &entry;
    }
    if (source == nullptr) continue;
    const auto records = testing_support::ReadAll(
        *source->descriptor, testing_support::ReadFileBytes(file.string()));
    for (const FormatEntry& target : Formats()) {
      if (!TakesAnyRecordLosslessly(target)) continue;
      std::vector<Values> expected;
      testing_support::TempDir dir;
      const std::string path = dir.File("all");
      {
        refcore::Session out(path.c_str());
        for (std::size_t i = 0; i < records.size(); ++i) {
          const std::string what = file.filename().string() + " record " + std::to_string(i);
          const Values back = ExpectLossless(target, records[i], what);
          if (!back.empty()) expected.push_back(back);
          Reference ref;
          for (const auto& [field, text] : records[i]) {
            ref.AddValue(static_cast<refcore::FieldIndex>(field), text.c_str());
          }
          target.descriptor->writeRef(out, ref);
          ++checked;
        }
      }
      auto all = testing_support::ReadAll(
          *target.descriptor, testing_support::ReadFileBytes(path));
      if (target.format == Format::kBibtex) {
        // Keys are unique in a file: a record written alone keeps a key
        // that a file of several gives a suffix.
        for (auto* records : {&all, &expected}) {
          for (Values& values : *records) {
            for (auto& [field, text] : values) {
              if (field == 19 && text.starts_with("@")) text = text.substr(0, text.find('{'));
            }
          }
        }
      }
      EXPECT_EQ(all, expected) << file << " written as " << target.name;
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
