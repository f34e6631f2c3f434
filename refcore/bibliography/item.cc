/*
 * Turns the stored bytes of a bibliographic record into an Item that an export can map to its own
 * syntax. ItemOf drives the work: it decodes and trims the values, lifts a DOI out of the report
 * numbers, has the extra lines read for identifiers, journal names and full names, then splits the
 * authors and picks a kind. Decoding rests on one UTF-8 checker, which validation and repair
 * share. Names take one of two paths: SplitName guesses among many loose forms, while
 * SplitFullName trusts the first comma. The functions keep no state between calls, but the steps
 * inside ItemOf depend on their order.
 */
#include "refcore/bibliography/item.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "refcore/citation_lines.h"
#include "refcore/utf8.h"

namespace refcore {
namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F (0 where undefined:
// those bytes are read as Latin-1 control characters).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  // The cast matters where plain char is signed: 0xC3 would otherwise be negative and fail the
  // range tests below.
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  char32_t c;
  // The lead byte sets the length and gives the top bits of the character. 0xC0 and 0xC1 are left
  // out because they could only start overlong forms, and 0xF5 and up because they would pass
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
  // within the text.
  if (at + length > text.size()) return 0;
  // Each continuation byte must look like 10xxxxxx and adds six bits. For C3 A9 the lead gives 3,
  // and 3 << 6 with 0x29 gives 0xE9, "é".
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // No overlong forms, surrogates or values past U+10FFFF.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The table is indexed by length, so E0 80 80, which decodes to 0, fails against 0x800. ED A0 80
  // decodes to 0xD800 and fails as a surrogate.
  if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    return 0;
  }
  return length;
}

}  // namespace

// Empty text counts as valid. The walk stops at the first byte that starts no valid sequence.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // ASCII, most of any text, eight bytes at a time.
    if (std::uint64_t word; at + 8 <= text.size() &&
                            (std::memcpy(&word, text.data() + at, 8), (word & 0x8080808080808080u) == 0)) {
      // The mask picks the top bit of each of the eight bytes, so zero means that all are ASCII.
      // The memcpy allows a load from any alignment, and the size test before it keeps the read
      // inside the text.
      at += 8;
      continue;
    }
    // Reached when fewer than eight bytes are left or the word holds a non-ASCII byte: ASCII bytes
    // are then stepped over singly up to that byte.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// A record without values gives true. PluginWriter relies on this answer under kAuto to pass a
// record on as it is, since ToUtf8 would give back the same bytes.
bool AllValuesUtf8(const Reference& ref) {
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    for (const ValueNode* node = ref.FirstValue(field); node != nullptr; node = node->Next()) {
      if (!IsUtf8(node->Text())) return false;
    }
  }
  return true;
}

namespace {

// Each byte is one character, so this cannot fail. In Latin-1 the byte is the code point itself;
// with `cp1252`, 0x93 looks up entry 19 of the table and becomes U+201C, while an undefined byte
// such as 0x81 stays U+0081.
std::string Decode8Bit(std::string_view bytes, bool cp1252) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    char32_t code = c;
    if (cp1252 && c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0) {
      code = kCp1252High[c - 0x80];
    }
    AppendUtf8(out, code);
  }
  return out;
}

// After a bad byte the scan moves on by one byte only, so that a valid character right behind it
// is kept. E2 82 41 gives two U+FFFD and then "A".
std::string RepairUtf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, at);
    if (length == 0) {
      AppendUtf8(out, 0xFFFD);
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

// Text of blanks alone becomes "", which callers test for to drop a value or a name part. The
// casts are needed because isspace is undefined for negative values.
std::string Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// "JA", "J.A.", "J. A.", "J": initials only.
bool LooksLikeInitials(const std::string& text) {
  int letters = 0;
  for (char c : text) {
    if (IsUpper(c)) {
      ++letters;
    } else if (c != '.' && c != ' ' && c != '-') {
      return false;
    }
  }
  // At least one letter is required, so "." or "-" is not taken for initials. The limit of four
  // keeps a family name in capitals such as "SMITH" from passing.
  return letters >= 1 && letters <= 4;
}

// "JA" becomes "J. A."; initials that already have dots stay.
std::string SpelledInitials(const std::string& text) {
  if (text.find('.') != std::string::npos) return text;
  std::string out;
  for (char c : text) {
    // Blanks and hyphens are dropped here, so "J-P" becomes "J. P.".
    if (!IsUpper(c)) continue;
    if (!out.empty()) out += ' ';
    out += c;
    out += '.';
  }
  return out;
}

// "SMITH" becomes "Smith"; names with small letters stay as they are.
std::string FamilyCase(const std::string& text) {
  // Only ASCII letters are looked at and changed; the bytes of accented characters pass through as
  // they are.
  bool anyLower = false;
  for (char c : text) anyLower = anyLower || IsLower(c);
  if (anyLower) return text;
  std::string out = text;
  bool start = true;
  for (char& c : out) {
    if (IsUpper(c) && !start) c = static_cast<char>(c - 'A' + 'a');
    // A blank, hyphen or apostrophe starts a new word whose capital stays: "O'NEIL-SMITH" becomes
    // "O'Neil-Smith".
    start = c == ' ' || c == '-' || c == '\'';
  }
  return out;
}

// Leaves family, given and suffix empty, as PersonName requires of a literal.
PersonName Literal(std::string text) {
  PersonName name;
  name.literal = std::move(text);
  return name;
}

// The order matters: ParseDate takes the index plus one as the month's number.
const char* const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    // Trailing blanks leave `end` equal to `at`, so no empty word is stored.
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Joins the words from `from` up to but not including `to`, with single blanks; an empty range
// gives "".
std::string JoinWords(const std::vector<std::string>& words, std::size_t from,
                      std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += (text.empty() ? "" : " ") + words[i];
  return text;
}

// "van", "de", "der", "von", "la", "du": lower-case words of a family name.
bool IsParticle(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsLower(c)) return false;
  }
  // The limit of three letters accepts "van" and "der" but not a longer lower-case word.
  return word.size() <= 3;
}

// "Jr", "Jr.", "Sr.", "JR.", "2nd", "3rd", "4th"; with `romanToo` also
// "II", "III", "IV". "JR" and "SR" without a dot are initials ("de Abreu
// SR").
bool IsNameSuffix(const std::string& word, bool romanToo) {
  // The dot is taken off before comparing, but remembered: it is what tells the suffix "JR." from
  // the initials "JR".
  std::string bare = word;
  const bool dotted = !bare.empty() && bare.back() == '.';
  if (dotted) bare.pop_back();
  std::string lower;
  for (char c : bare) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "jr" || lower == "sr") return dotted || (bare != "JR" && bare != "SR");
  if (lower == "2nd" || lower == "3rd" ||
      (lower.size() >= 3 && lower.size() <= 4 && std::isdigit(static_cast<unsigned char>(lower[0])) &&
       lower.substr(lower.size() - 2) == "th")) {
    return true;
  }
  // Compared with its case kept, so "iii" is no suffix.
  return romanToo && (bare == "II" || bare == "III" || bare == "IV");
}

// Takes a suffix off the end of `given` ("John Jr.") and returns it, or "".
std::string TakeLastWordIfSuffix(std::string& given, bool romanToo) {
  // Needs a blank, so a given part of one word is never emptied: "Jr." alone stays where it is. On
  // success `given` is shortened in place, "John Paul Jr." to "John Paul".
  const std::size_t blank = given.find_last_of(" \t");
  if (blank == std::string::npos) return "";
  const std::string last = given.substr(blank + 1);
  if (!IsNameSuffix(last, romanToo)) return "";
  given = Trim(given.substr(0, blank));
  return last;
}

// The characters that groff's special character names stand for, for the
// ones reference files use; others are left out.
struct SpecialCharacter {
  const char* name;
  const char* utf8;
};
constexpr SpecialCharacter kSpecialCharacters[] = {
    {":a", "\xC3\xA4"}, {":o", "\xC3\xB6"}, {":u", "\xC3\xBC"}, {":A", "\xC3\x84"},
    {":O", "\xC3\x96"}, {":U", "\xC3\x9C"}, {"ss", "\xC3\x9F"}, {"'e", "\xC3\xA9"},
    {"'a", "\xC3\xA1"}, {"'i", "\xC3\xAD"}, {"'o", "\xC3\xB3"}, {"'u", "\xC3\xBA"},
    {"`e", "\xC3\xA8"}, {"`a", "\xC3\xA0"}, {"^e", "\xC3\xAA"}, {"~n", "\xC3\xB1"},
    {",c", "\xC3\xA7"}, {"/o", "\xC3\xB8"}, {"oa", "\xC3\xA5"}, {"em", "\xE2\x80\x94"},
    {"en", "\xE2\x80\x93"}, {"hy", "-"},
};
// These are combining characters, which in Unicode follow their base letter just as the strings do
// in the text, so appending them is enough.
constexpr SpecialCharacter kAccentStrings[] = {
    {":", "\xCC\x88"}, {"'", "\xCC\x81"}, {"`", "\xCC\x80"},
    {"^", "\xCC\x82"}, {"~", "\xCC\x83"}, {",", "\xCC\xA7"},
};


}  // namespace

// One pass over the text. Each branch leaves `i` on the last character it used, and the loop's
// increment moves past it.
std::string WithoutTroffEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[++i];
    // The name of a special character or a string: "\(xx", "\[name]",
    // "\*x", "\*(xx", "\*[name]".
    auto takeName = [&]() -> std::string {
      // Reads the name that starts after `i` and leaves `i` on its last character. For "\(:u" the
      // caller steps back to the backslash at 0; the parenthesis is at 1, `i` becomes 3, and the
      // two characters from 2 are ":u".
      if (i + 1 >= text.size()) return "";
      const char form = text[i + 1];
      if (form == '(' && i + 3 < text.size()) {
        i += 3;
        return std::string(text.substr(i - 1, 2));
      }
      if (form == '[') {
        const std::size_t close = text.find(']', i + 2);
        // Without a closing bracket `i` does not move, so the bracket and what follows come out as
        // plain text.
        if (close == std::string_view::npos) return "";
        const std::string name(text.substr(i + 2, close - i - 2));
        i = close;
        return name;
      }
      ++i;
      return std::string(1, form);
    };
    switch (kind) {
      case '&': case '|': case '^': case '%': case ')': case ',': case '/':
        break;  // zero-width marks
      case '-': out += '-'; break;
      case 'e': case '\\': out += '\\'; break;
      case ' ': case '~': case '0': out += ' '; break;
      case '(': case '[': {
        --i;  // the name starts at the parenthesis or bracket
        const std::string name = takeName();
        // A name that is not in the table matches nothing and so adds nothing.
        for (const SpecialCharacter& special : kSpecialCharacters) {
          if (name == special.name) out += special.utf8;
        }
        break;
      }
      case '*': {
        // The ms macros' accent strings follow their letter ("u\\*:"):
        // they become combining marks. Other strings are left out.
        const std::string name = takeName();
        for (const SpecialCharacter& accent : kAccentStrings) {
          if (name == accent.name) out += accent.utf8;
        }
        break;
      }
      case 'f': takeName(); break;  // a font change
      // The sign and all digits after it belong to the size, so "\s-2x" leaves "x".
      case 's':                     // a size change: \s0, \s+2, \s-1
        if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) ++i;
        while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
        break;
      default:
        // An unknown escape keeps its backslash and its letter, so text such as "\LaTeX" survives.
        out += '\\';
        out += kind;
    }
  }
  return out;
}


// Names are matched exactly, case included. On false `*encoding` keeps its old value.
bool ParseEncoding(std::string_view name, Encoding* encoding) {
  if (name == "auto") {
    *encoding = Encoding::kAuto;
  } else if (name == "latin1" || name == "iso-8859-1") {
    *encoding = Encoding::kLatin1;
  } else if (name == "cp1252" || name == "windows-1252") {
    *encoding = Encoding::kCp1252;
  } else if (name == "utf-8" || name == "utf8") {
    *encoding = Encoding::kUtf8;
  } else {
    return false;
  }
  return true;
}

// Under kAuto the choice is made for the value as a whole: a single invalid byte has all of it
// read as Windows-1252. "caf" followed by the byte E9 is not UTF-8 and so becomes "café".
std::string ToUtf8(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::kAuto:
      return IsUtf8(bytes) ? std::string(bytes) : Decode8Bit(bytes, true);
    case Encoding::kLatin1:
      return Decode8Bit(bytes, false);
    case Encoding::kCp1252:
      return Decode8Bit(bytes, true);
    case Encoding::kUtf8:
      return RepairUtf8(bytes);
  }
  return std::string(bytes);
}

// "{World Health Organization}": the braces hold the whole name, which is
// one literal name.
bool IsBracedName(std::string_view name) {
  if (name.size() < 2 || name.front() != '{' || name.back() != '}') return false;
  int depth = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    depth += name[i] == '{' ? 1 : name[i] == '}' ? -1 : 0;
    // The first brace must close only at the end: "{A} and {B}" reaches depth 0 after "A}" and is
    // not one braced name.
    if (depth == 0 && i + 1 < name.size()) return false;
  }
  return depth == 0;
}

// Works in order: a braced name is taken whole, the rest is cut at commas, and the number of parts
// decides how to read it. Two or more parts mean that the family name came first; a single part
// has to be judged by its words.
PersonName SplitName(const std::string& raw) {
  // Tested before the commas are looked at, so "{Health, Education and Welfare}" stays one name.
  if (const std::string trimmed = Trim(raw); IsBracedName(trimmed)) {
    return Literal(Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2)));
  }
  std::vector<std::string> parts;
  std::string suffix;
  // "Family, Given", "Family,Given", "Family,,Given" and "Family, Given,
  // Jr." alike: the comma-separated parts without the empty ones, the
  // suffix set apart wherever it stands after the first part.
  {
    const std::string name = WithoutTroffEscapes(raw);
    std::size_t at = 0;
    // With `<=` the part after the last comma is handled too. When no comma is left, `comma` is
    // the size, and `at` then passes it and ends the loop.
    while (at <= name.size()) {
      const std::size_t comma = std::min(name.find(',', at), name.size());
      std::string part = Trim(std::string_view(name).substr(at, comma - at));
      if (!part.empty()) {
        // The first part can't be a suffix, since it has to serve as the name. Only one suffix is
        // taken; a further one stays among the parts.
        if (!parts.empty() && suffix.empty() && IsNameSuffix(part, true)) {
          suffix = part;
        } else {
          parts.push_back(std::move(part));
        }
      }
      at = comma + 1;
    }
  }
  // Nothing but blanks, commas or dropped escapes was found, so the trimmed input is kept whole; a
  // blank name gives an empty literal.
  if (parts.empty()) return Literal(Trim(raw));

  std::string family;
  std::string given;
  if (parts.size() >= 2) {
    family = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
      given += (given.empty() ? "" : ", ") + parts[i];
    }
    // "Smith, John Jr."
    if (suffix.empty()) suffix = TakeLastWordIfSuffix(given, false);
  } else {
    // The suffix tests below ask for three words, so that two are left for the name: "John Smith
    // Jr." leaves "John Smith".
    std::vector<std::string> words = SplitBlanks(parts[0]);
    // "John Smith Jr.", "Smith JA 3rd"; a lone roman numeral counts only
    // after a word that is no initials ("Smith IV" is Smith, I. V.).
    if (suffix.empty() && words.size() >= 3 && IsNameSuffix(words.back(), false)) {
      suffix = words.back();
      words.pop_back();
    } else if (suffix.empty() && words.size() >= 3 && IsNameSuffix(words.back(), true) &&
               !LooksLikeInitials(words[words.size() - 2])) {
      suffix = words.back();
      words.pop_back();
    }
    if (words.size() == 1) {
      // "Smith, Jr." arrives here with one word and a suffix. It becomes a family name, because a
      // literal can't carry a suffix.
      if (suffix.empty()) return Literal(words[0]);
      family = words[0];
    } else if (LooksLikeInitials(words.back())) {
      // "Smith JA", "van der Berg JA": the family name comes first when
      // initials follow it.
      given = words.back();
      words.pop_back();
      family = JoinWords(words, 0, words.size());
    } else {
      // "J. Smith", "Nicol N. Schraudolph", "Ludwig van Beethoven": the
      // last word is the family name, with the lower-case particles
      // before it.
      std::size_t start = words.size() - 1;
      while (start > 1 && IsParticle(words[start - 1])) --start;
      // For "Ludwig van Beethoven" `start` goes from 2 to 1 because "van" is a particle, which
      // gives "van Beethoven" and "Ludwig". The loop stops at 1, so the first word stays in the
      // given name.
      family = JoinWords(words, start, words.size());
      given = JoinWords(words, 0, start);
    }
  }
  if (family.empty()) return Literal(given);
  PersonName split;
  split.family = FamilyCase(family);
  split.given = LooksLikeInitials(given) ? SpelledInitials(given) : given;
  split.suffix = suffix;
  return split;
}

// Looks for the year first and then for a month, first as digits after the year and otherwise by
// name; either may be found without the other.
DateParts ParseDate(const std::string& text) {
  int year = 0;
  int month = 0;
  // Written as `i + 4 <= size` because `size - 4` would wrap around for a text shorter than four
  // characters.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    const bool fourDigits =
        std::isdigit(static_cast<unsigned char>(text[i])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3]));
    // Digits on either side rule a match out, so no year is cut from a longer number such as
    // "19941".
    const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) &&
                       (i + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 4])));
    if (fourDigits && alone) {
      year = std::stoi(text.substr(i, 4));
      if (i + 7 <= text.size() && text[i + 4] == '-' &&
          std::isdigit(static_cast<unsigned char>(text[i + 5])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 6]))) {
        const int number = std::stoi(text.substr(i + 5, 2));
        // A number outside 1 to 12 is no month: "1998-1999" reads 19 here and leaves the month at
        // 0.
        if (number >= 1 && number <= 12) month = number;
      }
      break;
    }
  }
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Skipped when the digits already gave a month.
  for (int m = 0; m < 12 && month == 0; ++m) {
    const std::size_t at = lower.find(kMonthNames[m]);
    // A letter before the match rules it out, so the "mar" in "Summary 1994" is no month. Letters
    // after it are allowed, which lets "March" match.
    if (at != std::string::npos && (at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1])))) {
      month = m + 1;
    }
  }
  return DateParts{year, month};
}

// Unlike SplitName, this changes neither capitals nor initials and leaves troff escapes in.
PersonName SplitFullName(const std::string& name) {
  const std::size_t comma = name.find(',');
  std::string family = Trim(std::string_view(name).substr(0, comma));
  if (comma == std::string::npos || family.empty()) {
    // A name such as ", John" has no family part and becomes the literal "John".
    return Literal(Trim(comma == std::string::npos ? name : name.substr(comma + 1)));
  }
  PersonName split;
  split.family = std::move(family);
  split.given = Trim(std::string_view(name).substr(comma + 1));
  // "Smith, John, Jr.": a suffix after a second comma.
  const std::size_t second = split.given.rfind(',');
  // For "Smith, John, Jr." the given part is "John, Jr." at this point, and its last comma sets
  // off the suffix. A roman numeral counts here, but not in the branch below, where it could be
  // initials.
  if (second != std::string::npos && IsNameSuffix(Trim(split.given.substr(second + 1)), true)) {
    split.suffix = Trim(split.given.substr(second + 1));
    split.given = Trim(split.given.substr(0, second));
  } else {
    split.suffix = TakeLastWordIfSuffix(split.given, false);
  }
  return split;
}

std::string Item::JournalTitle() const {
  if (!fullJournal.empty()) return fullJournal;
  const std::string* journal = First(kJournal);
  return journal != nullptr ? *journal : std::string();
}

std::string Item::JournalAbbreviation() const {
  if (!journalAbbreviation.empty()) return journalAbbreviation;
  const std::string* journal = First(kJournal);
  // Without a full title the Journal value already serves as the title, so it is not given again
  // as the abbreviation. The comparison is exact: "BMC Bioinformatics" differs from "BMC
  // bioinformatics" and is returned.
  return !fullJournal.empty() && journal != nullptr && *journal != fullJournal ? *journal
                                                                               : std::string();
}

// The order of the steps matters: the report DOI is found before the extra lines are read, authors
// are paired before the lines are thinned out, and the kind is chosen last, from the values that
// remain and the DOI taken out.
Item ItemOf(const Reference& ref, Encoding encoding) {
  using enum Field;
  Item item;
  auto& values = item.values;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    ForEachValue(ref, field, [&](const char* value) {
      std::string text = Trim(ToUtf8(value, encoding));
      if (!text.empty()) values[field].push_back(std::move(text));
    });
  }
  // Copied before anything is taken out or moved, so that it holds all the extra lines.
  item.extraLines = values[kExtraFields];
  std::string reportDoi;
  for (std::string& number : values[kReportNumber]) {
    const std::string doi = BareDoi(number);
    // Only the first DOI is taken; a second one stays as a report number.
    if (doi.empty() || !reportDoi.empty()) continue;
    reportDoi = doi;
    number.clear();
  }
  // Blank values were already dropped above, so this removes just the number cleared in the loop.
  std::erase(values[kReportNumber], std::string());

  // These are views into `values`, so the extra lines must not change until the last use of
  // `lines`, which is the BibTeX test below.
  const std::vector<std::string_view> lines(values[kExtraFields].begin(),
                                            values[kExtraFields].end());
  CitationValues citation = ReadCitationLines(lines, reportDoi);
  item.doi = std::move(citation.doi);
  item.pmid = std::move(citation.pmid);
  item.pmcid = std::move(citation.pmcid);
  item.url = std::move(citation.url);
  item.fullJournal = std::move(citation.fullJournal);
  item.journalAbbreviation = std::move(citation.journalAbbreviation);
  {
    const std::vector<std::string_view> authors(values[kAuthors].begin(), values[kAuthors].end());
    const std::vector<std::string_view> fullNames(citation.fullNames.begin(),
                                                  citation.fullNames.end());
    // Gives for each author the index of its full name, or a negative number when it has none.
    const std::vector<int> pairs = PairFullNames(authors, fullNames);
    for (std::size_t a = 0; a < pairs.size(); ++a) {
      if (pairs[a] < 0) {
        item.authors.push_back(SplitName(values[kAuthors][a]));
        continue;
      }
      const auto name = static_cast<std::size_t>(pairs[a]);
      // The value is replaced as well, so that `values` and `authors` name the same person. The
      // pairing is already done, so the views in `authors` are no longer read.
      values[kAuthors][a] = citation.fullNames[name];
      item.authors.push_back(SplitFullName(values[kAuthors][a]));
      // Marks the full name's line as used, so the loop below drops it; a full name that no author
      // was paired with is not marked here.
      citation.read[citation.fullNameLines[name]] = true;
    }
    for (std::string& name : citation.collectiveAuthors) {
      item.authors.push_back(Literal(std::move(name)));
    }
  }
  // A record read from BibTeX keeps its field lines, read or not: its
  // writers give its fields back in their order.
  const bool keepRead =
      !lines.empty() && SourceOfExtraLines(lines.front()) == ExtraLineSource::kBibtex;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < values[kExtraFields].size(); ++i) {
    // `read` is indexed by the line's original position, which is why the lines are gathered in
    // `rest` and not erased one by one.
    if (!citation.read[i] || keepRead) rest.push_back(std::move(values[kExtraFields][i]));
  }
  values[kExtraFields] = std::move(rest);

  // The kind counts a report number that is a DOI as a report number.
  item.kind = !values[kJournal].empty() || !item.fullJournal.empty() ? ItemKind::kArticle
              : !values[kBook].empty()                               ? ItemKind::kChapter
              : !values[kReportNumber].empty() || !reportDoi.empty() ? ItemKind::kReport
                                                                     : ItemKind::kOther;
  return item;
}

}  // namespace refcore
