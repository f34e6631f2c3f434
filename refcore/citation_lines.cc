/*
 * Reads the leftover lines kept with a bibliographic record and pulls out identifiers, web
 * address, journal names and author names, then helps match and respell the authors. The format is
 * judged once, from the first line, and each line then goes to the reader for that format, which
 * answers with a kind and a value. The values are merged, the first of a kind winning, and a flag
 * per line tells whether its content was taken over. Full names take a second step: they are
 * collected with their line numbers, and a separate pairing matches them to the short author names
 * by family name. Nothing is kept between calls.
 */
#include "refcore/citation_lines.h"

#include "refcore/utf8.h"

namespace refcore {
namespace {

// These tests compare ASCII ranges directly, so the locale plays no part and a negative char (an
// accented byte) is simply not matched, where the <cctype> functions would need a cast first.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsCapital(c) || IsDigit(c) || (c >= 'a' && c <= 'z'); }

// The result is a view into the same bytes, so it lives no longer than the text given. Blanks and
// tabs go; a line end would stay.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return IsCapital(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only: accented bytes must be equal as they stand, so the same name in two
// encodings does not match.
bool EqualWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Gives -1 for anything but a hex digit, which the callers test before they combine digits.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "JA", "JAB": the initials of the medical format's compact names, capitals
// without dots.
bool IsCompactInitials(std::string_view text) {
  // The limit of four keeps a family name in capitals, such as "SMITH", from passing as initials.
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (!IsCapital(c)) return false;
  }
  return true;
}

// "JA" as "J. A.".
std::string SpelledInitials(std::string_view initials) {
  std::string out;
  for (char c : initials) {
    if (!out.empty()) out += ' ';
    out += c;
    out += '.';
  }
  return out;
}

// "Jr", "Sr." (not "JR" or "SR", which are initials), "2nd", "3rd", "4th",
// "III".
bool IsNameSuffix(std::string_view word) {
  const bool dotted = !word.empty() && word.back() == '.';
  // The dot is taken off for the comparisons but remembered, because it alone decides for the
  // capital forms: "JR." is a suffix, "JR" is not.
  if (dotted) word.remove_suffix(1);
  if (word == "Jr" || word == "Sr" || word == "jr" || word == "sr" ||
      (dotted && (word == "JR" || word == "SR"))) {
    return true;
  }
  if (word == "2nd" || word == "3rd") return true;
  if (word.size() >= 3 && word.size() <= 4 && IsDigit(word[0]) && word.ends_with("th")) {
    return true;
  }
  return word == "II" || word == "III" || word == "IV";
}

// The letters, dots, hyphens and apostrophes of a given name (8-bit bytes
// count as letters: names keep their accents in any encoding).
bool IsGivenNameText(std::string_view text) {
  // A blank is refused too, which FamilyCommaGiven relies on: the text after the comma in "Smith,
  // John" starts with one, so that name is left as it is.
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letter = IsCapital(c) || (c >= 'a' && c <= 'z') || byte >= 0x80;
    if (!letter && c != '.' && c != '-' && c != '\'') return false;
  }
  return !text.empty();
}

// A tag line of the medical format: the tag, blanks up to the fourth
// column, a hyphen and a blank ("FAU - x", "CN  - x", "PMID- x"). Sets
// `tag` and `value` (trimmed).
bool SplitMedicalLine(std::string_view line, std::string_view* tag, std::string_view* value) {
  constexpr std::size_t kHyphenAt = 4;
  // Six characters at least, so both columns can be read. A line of just those six has an empty
  // value, which ReadCitationLine turns into no kind.
  if (line.size() < kHyphenAt + 2 || line[kHyphenAt] != '-' || line[kHyphenAt + 1] != ' ') {
    return false;
  }
  std::size_t tagEnd = 0;
  while (tagEnd < kHyphenAt && IsAlnum(line[tagEnd])) ++tagEnd;
  if (tagEnd == 0) return false;
  // Nothing but blanks may fill the columns between tag and hyphen: "CN  - x" passes, "C N - x"
  // does not.
  for (std::size_t i = tagEnd; i < kHyphenAt; ++i) {
    if (line[i] != ' ') return false;
  }
  *tag = line.substr(0, tagEnd);
  *value = Trimmed(line.substr(kHyphenAt + 2));
  return true;
}

// A tag line of Web of Science: a two-character tag, one blank and the
// value ("AF Smith, John").
bool SplitWosLine(std::string_view line, std::string_view* tag, std::string_view* value) {
  // The length test comes first, as it makes the four columns readable. A blank in the fourth
  // column is refused, so "TI  - x" is not taken for a Web of Science line with the value "- x".
  if (line.size() < 4 || !IsCapital(line[0]) || !(IsCapital(line[1]) || IsDigit(line[1])) ||
      line[2] != ' ' || IsBlank(line[3])) {
    return false;
  }
  *tag = line.substr(0, 2);
  *value = Trimmed(line.substr(3));
  return true;
}

// The identifier of a line whose tag says DOI, PMID or PMC, in the shapes of
// every format (their tag, then blanks, hyphens or colons): "AID -
// 10.1/x [doi]", "DO  - 10.1/x", "DI 10.1/x", refer's "R 10.1/x", "PMID-
// 123".
// A field line of a record read from BibTeX, "name = value".
CitationLine BibtexFieldLine(std::string_view line) {
  CitationLine read;
  // Splits at the first " = ", so a value may hold another one. Names are compared exactly, in
  // lower case.
  const std::size_t equals = line.find(" = ");
  if (equals == std::string_view::npos) return read;
  const std::string_view name = line.substr(0, equals);
  const std::string_view value = Trimmed(line.substr(equals + 3));
  if (value.empty()) return read;
  if (name == "doi") {
    read.value = BareDoi(value);
    if (!read.value.empty()) read.kind = CitationLineKind::kDoi;
    return read;
  }
  // The value is set even when no kind below fits; callers must go by the kind, not by whether
  // there is a value.
  read.value = std::string(value);
  if (name == "pmid" && value.find_first_not_of("0123456789") == std::string_view::npos) {
    read.kind = CitationLineKind::kPmid;
  } else if (name == "pmcid" && value.starts_with("PMC")) {
    read.kind = CitationLineKind::kPmcid;
  } else if (name == "url") {
    read.kind = CitationLineKind::kUrl;
  } else if (name == "shortjournal") {
    read.kind = CitationLineKind::kJournalAbbreviation;
  }
  return read;
}

// Takes up to four letters or digits as the tag and skips whatever mix of blanks, hyphens and
// colons follows. "AID - 10.1/x [doi]" gives the tag "AID" and the rest "10.1/x [doi]", which
// BareDoi cuts to "10.1/x".
CitationLine IdentifierLine(std::string_view line, ExtraLineSource source) {
  CitationLine read;
  std::size_t tagEnd = 0;
  while (tagEnd < line.size() && IsAlnum(line[tagEnd])) ++tagEnd;
  if (tagEnd == 0 || tagEnd > 4) return read;
  const std::string_view tag = line.substr(0, tagEnd);
  std::string_view rest = line.substr(tagEnd);
  while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == '-' || rest.front() == ':')) {
    rest.remove_prefix(1);
  }
  rest = Trimmed(rest);
  if (rest.empty()) return read;
  // In a record from RIS, DO is the one tag read here; the other tags below would be taken from a
  // different format's meaning.
  if (source == ExtraLineSource::kRis) {
    if (tag != "DO") return read;
  }
  // AID and LID also carry identifiers that are not DOIs, such as "[pii]", so they count only with
  // this mark.
  const bool marked = rest.size() > 5 && rest.ends_with("[doi]");
  if (((tag == "AID" || tag == "LID") && marked) || tag == "DO" || tag == "DI" ||
      tag == "DOI" || tag == "R") {
    read.value = BareDoi(rest);
    if (!read.value.empty()) read.kind = CitationLineKind::kDoi;
  } else if ((tag == "PMID" || tag == "PM") &&
             rest.find_first_not_of("0123456789") == std::string_view::npos) {
    read.kind = CitationLineKind::kPmid;
    read.value = std::string(rest);
  } else if (tag == "PMC" && rest.starts_with("PMC")) {
    read.kind = CitationLineKind::kPmcid;
    read.value = std::string(rest);
  }
  return read;
}

// The four hex digits at `at` of `text` as a number, or -1.
long Hex4(std::string_view text, std::size_t at) {
  // An escape cut off by the end of the text gives -1, like one with a wrong digit.
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The name and the decoded string of a CSL-JSON extra line of one member
// whose value is a string, {"NAME":"VALUE"}; false for any other line.
bool SplitCslLine(std::string_view line, std::string_view* name, std::string* value) {
  if (!line.starts_with("{\"") || !line.ends_with("\"}")) return false;
  const std::size_t nameEnd = line.find('"', 2);
  // No blanks are allowed around the colon. In {"DOI":"10.1/x"} the name ends at offset 5, the
  // text starts at 8 and is 16 - 5 - 5 = 6 bytes long.
  if (nameEnd == std::string_view::npos || line.substr(nameEnd, 3) != "\":\"") return false;
  *name = line.substr(2, nameEnd - 2);
  const std::string_view text = line.substr(nameEnd + 3, line.size() - nameEnd - 5);
  value->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An unescaped quote means the string ended early and more follows, as in {"a":"b","c":"d"}.
    // On false, `name` and `value` may already have been changed, so callers must not use them.
    if (text[i] == '"') return false;
    if (text[i] != '\\') {
      *value += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'b': *value += '\b'; break;
      case 'f': *value += '\f'; break;
      case 'n': *value += '\n'; break;
      case 'r': *value += '\r'; break;
      case 't': *value += '\t'; break;
      case 'u': {
        long unit = Hex4(text, i + 1);
        if (unit < 0) return false;
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF && text.substr(i + 1, 2) == "\\u") {
          const long low = Hex4(text, i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        // Half of a surrogate pair has no UTF-8 form, so one left alone becomes U+FFFD, the
        // replacement character.
        AppendUtf8(*value, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(unit));
        break;
      }
      // Quote, backslash and slash stand for themselves; an unknown escape gives its letter
      // instead of refusing the line.
      default: *value += text[i]; break;
    }
  }
  return true;
}

CitationLine CslLine(std::string_view line) {
  CitationLine read;
  std::string_view name;
  std::string value;
  if (!SplitCslLine(line, &name, &value)) return read;
  const std::string_view trimmed = Trimmed(value);
  if (trimmed.empty()) return read;
  if (name == "DOI") {
    read.value = BareDoi(trimmed);
    if (!read.value.empty()) read.kind = CitationLineKind::kDoi;
    return read;
  }
  read.value = std::string(trimmed);
  if (name == "PMID" && trimmed.find_first_not_of("0123456789") == std::string_view::npos) {
    read.kind = CitationLineKind::kPmid;
  } else if (name == "PMCID") {
    read.kind = CitationLineKind::kPmcid;
  } else if (name == "URL") {
    read.kind = CitationLineKind::kUrl;
  } else if (name == "container-title-short") {
    read.kind = CitationLineKind::kJournalAbbreviation;
  }
  return read;
}

// The first line of each kind sets `slot`; a later one of the same value
// counts as read too.
bool TakeFirst(std::string& slot, const std::string& value) {
  // A later, different value gives false, so its line stays marked as unread and its content is
  // not lost. The comparison is exact, case included.
  if (slot.empty()) {
    slot = value;
    return true;
  }
  return slot == value;
}

}  // namespace

// Undoes only escapes of visible ASCII: "%2F" becomes "/", while "%20" and "%C3" stay. Each escape
// is undone once, so "%252F" gives "%2F".
std::string WithoutPercentEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      const int byte = high < 0 || low < 0 ? -1 : high * 16 + low;
      if (byte > 0x20 && byte < 0x7F) {
        out += static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string BareDoi(std::string_view text) {
  text = Trimmed(text);
  constexpr std::string_view kMark = "[doi]";
  if (text.size() > kMark.size() && text.ends_with(kMark)) {
    text = Trimmed(text.substr(0, text.size() - kMark.size()));
  }
  // A resolver's address: any host ("https://doi.org/", "http://dx.doi.org/",
  // a publisher's "http://doi.acm.org/") whose path is the DOI.
  for (std::string_view scheme : {"https://", "http://"}) {
    if (!text.starts_with(scheme)) continue;
    // The search starts behind the scheme's own slashes. The DOI must follow the host directly;
    // with "/doi/10.1/x" as the path the address stays whole and is refused below.
    const std::size_t path = text.find('/', scheme.size());
    if (path != std::string_view::npos && text.substr(path + 1).starts_with("10.")) {
      text = Trimmed(text.substr(path + 1));
    }
    break;
  }
  for (std::string_view prefix : {"doi:", "DOI:", "doi ", "DOI "}) {
    if (text.starts_with(prefix)) {
      text = Trimmed(text.substr(prefix.size()));
      break;
    }
  }
  // Undone first: a DOI whose slash is escaped ("10.1000%2Fxyz") is one.
  std::string doi = WithoutPercentEscapes(text);
  // A blank inside refuses the whole text, so a DOI followed by further words is not cut down to
  // its first part.
  const bool isDoi = doi.size() > 4 && doi.starts_with("10.") &&
                     doi.find('/') != std::string::npos &&
                     doi.find_first_of(" \t") == std::string::npos;
  if (!isDoi) doi.clear();
  return doi;
}

// Needs the record's first extra line, as the later ones do not name the format. kOther covers the
// medical, Web of Science and refer styles, which ReadCitationLine tells apart by the shape of
// each line.
ExtraLineSource SourceOfExtraLines(std::string_view firstExtraLine) {
  if (firstExtraLine.starts_with("TY  -")) return ExtraLineSource::kRis;
  const bool bibtex = firstExtraLine.size() >= 3 && firstExtraLine.front() == '@' &&
                      firstExtraLine.back() == '}' &&
                      firstExtraLine.find('{') != std::string_view::npos;
  if (bibtex) return ExtraLineSource::kBibtex;
  // The id-and-type line of CSL-JSON: {"id":...}, {"type":...}, or {} for
  // an item with neither.
  if (firstExtraLine == "{}" || firstExtraLine.starts_with("{\"id\":") ||
      firstExtraLine.starts_with("{\"type\":")) {
    return ExtraLineSource::kCsl;
  }
  return ExtraLineSource::kOther;
}

CitationLine ReadCitationLine(std::string_view line, ExtraLineSource source) {
  if (source == ExtraLineSource::kBibtex) return BibtexFieldLine(line);
  if (source == ExtraLineSource::kCsl) return CslLine(line);
  // Identifiers go first because their tags are shared by several formats; the line shapes below
  // are tried only when none was found.
  CitationLine read = IdentifierLine(line, source);
  if (read.kind != CitationLineKind::kNone || source == ExtraLineSource::kRis) return read;
  std::string_view tag, value;
  if (SplitMedicalLine(line, &tag, &value)) {
    if (tag == "FAU") {
      read.kind = CitationLineKind::kFullName;
    } else if (tag == "CN") {
      read.kind = CitationLineKind::kCollectiveAuthor;
    } else if (tag == "JT") {
      read.kind = CitationLineKind::kFullJournal;
    } else if (tag == "TA") {
      read.kind = CitationLineKind::kJournalAbbreviation;
    }
  } else if (SplitWosLine(line, &tag, &value)) {
    if (tag == "AF") {
      read.kind = CitationLineKind::kFullName;
    } else if (tag == "CA") {
      read.kind = CitationLineKind::kCollectiveAuthor;
    } else if (tag == "JI" || tag == "J9") {
      read.kind = CitationLineKind::kJournalAbbreviation;
      // J9 is marked as a fallback so that a JI line replaces it, whichever of the two comes
      // first.
      read.fallback = tag == "J9";
    }
  }
  // Covers both a line that fits neither shape and a known tag with nothing behind it. A line with
  // an unknown tag has a value but still no kind.
  if (value.empty()) read.kind = CitationLineKind::kNone;
  if (read.kind != CitationLineKind::kNone) read.value = std::string(value);
  return read;
}

CitationValues ReadCitationLines(std::span<const std::string_view> lines,
                                 std::string_view doi) {
  CitationValues values;
  // The DOI the caller already has fills the slot first, so a line that repeats it counts as read
  // and one that differs does not.
  values.doi = std::string(doi);
  values.read.assign(lines.size(), false);
  // Must come before lines.front(), which is undefined for an empty span.
  if (lines.empty()) return values;
  const ExtraLineSource source = SourceOfExtraLines(lines.front());
  // The line of an abbreviation taken as a fallback, which a line of its
  // kind replaces.
  std::size_t fallbackLine = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const CitationLine line = ReadCitationLine(lines[i], source);
    // A proxy for one bit of the vector: assigning to it sets the flag in `values.read`, which
    // must not be resized meanwhile.
    std::vector<bool>::reference read = values.read[i];
    switch (line.kind) {
      case CitationLineKind::kNone:
        break;
      case CitationLineKind::kDoi: read = TakeFirst(values.doi, line.value); break;
      case CitationLineKind::kPmid: read = TakeFirst(values.pmid, line.value); break;
      case CitationLineKind::kPmcid: read = TakeFirst(values.pmcid, line.value); break;
      case CitationLineKind::kUrl: read = TakeFirst(values.url, line.value); break;
      case CitationLineKind::kFullJournal:
        read = TakeFirst(values.fullJournal, line.value);
        break;
      case CitationLineKind::kJournalAbbreviation: {
        if (!line.fallback && fallbackLine < lines.size()) {
          values.read[fallbackLine] = false;
          values.journalAbbreviation.clear();
          fallbackLine = lines.size();
        }
        // Must be asked before TakeFirst fills the slot: a J9 line that comes after a JI line must
        // not become the fallback line.
        const bool first = values.journalAbbreviation.empty();
        read = TakeFirst(values.journalAbbreviation, line.value);
        if (line.fallback && first) fallbackLine = i;
        break;
      }
      case CitationLineKind::kFullName:
        // The flag stays false here, since a full name is of use only once paired with an author;
        // the line number is kept at the same index as the name.
        values.fullNames.push_back(line.value);
        values.fullNameLines.push_back(i);
        break;
      case CitationLineKind::kCollectiveAuthor:
        values.collectiveAuthors.push_back(line.value);
        read = true;
        break;
    }
  }
  return values;
}

std::string_view FamilyOfFullName(std::string_view fullName) {
  // Without a comma, find gives npos and the whole name is taken as the family.
  return Trimmed(fullName.substr(0, fullName.find(',')));
}

bool IsAuthorOfFamily(std::string_view author, std::string_view family) {
  author = Trimmed(author);
  family = Trimmed(family);
  if (family.empty()) return false;
  const std::size_t comma = author.find(',');
  std::string_view own = author;
  // A leading comma marks a name without a family part, so all that follows it is compared.
  if (comma == 0) {
    own = Trimmed(author.substr(1));
  } else if (comma != std::string_view::npos) {
    own = Trimmed(author.substr(0, comma));
  }
  if (EqualWithoutCase(own, family)) return true;
  // Also accepts the family followed by compact initials: "Smith JA" belongs to "Smith", "Smith
  // Jones" does not. The size test keeps the read behind the family within bounds.
  return own.size() > family.size() + 1 && own[family.size()] == ' ' &&
         EqualWithoutCase(own.substr(0, family.size()), family) &&
         IsCompactInitials(Trimmed(own.substr(family.size() + 1)));
}

// Gives each author the index of a full name, or -1. Given names are not compared: authors of one
// family take its full names in order. "Smith J", "Lee K", "Smith A" with "Smith, John", "Smith,
// Anna" give 0, -1, 1.
std::vector<int> PairFullNames(std::span<const std::string_view> authors,
                               std::span<const std::string_view> fullNames) {
  std::vector<int> pairs(authors.size(), -1);
  std::vector<bool> taken(fullNames.size(), false);
  for (std::size_t a = 0; a < authors.size(); ++a) {
    for (std::size_t f = 0; f < fullNames.size(); ++f) {
      if (!taken[f] && IsAuthorOfFamily(authors[a], FamilyOfFullName(fullNames[f]))) {
        taken[f] = true;
        pairs[a] = static_cast<int>(f);
        break;
      }
    }
  }
  return pairs;
}

// Respells a name with exactly one comma and no blank after it: "Smith,JA" becomes "Smith, J. A."
// and "Smith,John" becomes "Smith, John". Others come back unchanged.
std::string FamilyCommaGiven(std::string_view author) {
  const std::size_t comma = author.find(',');
  if (comma == std::string_view::npos || author.find(',', comma + 1) != std::string_view::npos) {
    return std::string(author);
  }
  const std::string_view rest = author.substr(comma + 1);
  // The suffix is asked for separately because "2nd" holds a digit, which a given name may not.
  if (!IsGivenNameText(rest) && !IsNameSuffix(rest)) return std::string(author);
  const std::string_view family = Trimmed(author.substr(0, comma));
  if (family.empty()) return std::string(rest);
  if (IsCompactInitials(rest)) return std::string(family) + ", " + SpelledInitials(rest);
  if (IsNameSuffix(rest)) {
    // "Smith JP,Jr": the medical reader made the blank before the suffix
    // the comma, so the initials stand in front of it.
    const std::size_t blank = family.rfind(' ');
    // "Smith JP,Jr" becomes "Smith, J. P., Jr". Without initials before the comma, "Smith,Jr"
    // falls through to the last line and gives "Smith, Jr".
    if (blank != std::string_view::npos && IsCompactInitials(family.substr(blank + 1))) {
      return std::string(Trimmed(family.substr(0, blank))) + ", " +
             SpelledInitials(family.substr(blank + 1)) + ", " + std::string(rest);
    }
  }
  return std::string(family) + ", " + std::string(rest);
}

}  // namespace refcore
