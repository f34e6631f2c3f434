/*
 * Turns one reference record into a CSL-JSON object and streams such objects to a file as a single
 * array. CslItem first converts each field value to UTF-8 and trims it, then maps numbered fields
 * to CSL variables, with CslName splitting people's names and CslDate parsing the date. Values
 * that find no variable gather in a list that becomes the item's note. The writer's first_ flag
 * links its calls: Add picks the separator by it, and Finish, called once after the last Add,
 * closes the array.
 */
#include "csl_json.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace reftool {
namespace {

using refcore::FieldIndex;
using refcore::Reference;

// Windows-1252's characters for the bytes 0x80 to 0x9F (0 where undefined:
// those bytes are read as Latin-1 control characters).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Each extra byte carries six bits of the code point, and the lead byte holds the rest. U+20AC is
// below 0x10000, so it takes three bytes: E2, 82, AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  char32_t c;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII, and leads above
  // F4 because they would pass U+10FFFF. Continuation bytes (80 to BF) fall to the last branch
  // too.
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
  // A sequence cut off by the end of the text counts as invalid, and this check keeps the loop
  // below from reading past the end.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // No overlong forms, surrogates or values past U+10FFFF.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Cannot fail, as every byte stands for one character. Byte 0x93 becomes U+201C with cp1252 set,
// and the control character U+0093 without it.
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

// Valid sequences are copied unchanged, and each byte that starts none becomes one U+FFFD.
std::string RepairUtf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, at);
    if (length == 0) {
      AppendUtf8(out, 0xFFFD);
      // Stepping a single byte lets reading resume at the next valid character: E2 82 41 gives two
      // replacement characters and then "A".
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// These tests cover ASCII only and ignore the locale, so the bytes of a multibyte UTF-8 character
// are neither upper nor lower case.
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
  // At least one letter is required, so "." or an empty string does not pass. The limit of four
  // keeps a capitalised name such as "SMITH" from passing as initials.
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
  bool anyLower = false;
  for (char c : text) anyLower = anyLower || IsLower(c);
  if (anyLower) return text;
  std::string out = text;
  bool start = true;
  for (char& c : out) {
    if (IsUpper(c) && !start) c = static_cast<char>(c - 'A' + 'a');
    // A capital is kept after a blank, hyphen or apostrophe: "O'BRIEN-SMITH" becomes
    // "O'Brien-Smith".
    start = c == ' ' || c == '-' || c == '\'';
  }
  return out;
}

// Leaves "given" out when there is none, so "Smith," yields a family name alone.
nlohmann::json FamilyGiven(const std::string& family, const std::string& given) {
  nlohmann::json name;
  name["family"] = FamilyCase(family);
  if (!given.empty()) {
    name["given"] = LooksLikeInitials(given) ? SpelledInitials(given) : given;
  }
  return name;
}

const char* const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

// date-parts from "1994", "Mar 1994", "May 20, 1998", "1994 Mar 4",
// "1992-05"; a date with no year stays a literal.
nlohmann::json CslDate(const std::string& text) {
  int year = 0;
  int month = 0;
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    const bool fourDigits =
        std::isdigit(static_cast<unsigned char>(text[i])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3]));
    // The four digits must not be part of a longer number, so "12345" holds no year.
    const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) &&
                       (i + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 4])));
    if (fourDigits && alone) {
      year = std::stoi(text.substr(i, 4));
      // A numeric month counts only directly after the year and from 1 to 12. "1992-05" gives 5,
      // while "1992-13" leaves the month at 0 and the date keeps just its year.
      if (i + 7 <= text.size() && text[i + 4] == '-' &&
          std::isdigit(static_cast<unsigned char>(text[i + 5])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 6]))) {
        const int number = std::stoi(text.substr(i + 5, 2));
        if (number >= 1 && number <= 12) month = number;
      }
      break;
    }
  }
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Month names are searched only when no numeric month was found. The letter check before the
  // match rejects one inside a word, while what follows is free, so "March" matches "mar".
  for (int m = 0; m < 12 && month == 0; ++m) {
    const std::size_t at = lower.find(kMonthNames[m]);
    if (at != std::string::npos && (at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1])))) {
      month = m + 1;
    }
  }
  nlohmann::json date;
  if (year == 0) {
    date["literal"] = text;
  } else if (month == 0) {
    date["date-parts"] = {{year}};
  } else {
    // CSL nests date-parts as a list of dates, each a list of numbers: "Mar 1994" gives [[1994,
    // 3]]. A day in the text is not kept.
    date["date-parts"] = {{year, month}};
  }
  return date;
}

}  // namespace

// Names must match exactly, in small letters. On false, `*encoding` is left untouched.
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

// kAuto judges the given bytes as a whole: a single invalid sequence makes all of them read as
// Latin-1. CslItem calls this once per value, so two values of one record can be read differently.
std::string ToUtf8(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::kAuto:
      return IsUtf8(bytes) ? std::string(bytes) : Decode8Bit(bytes, false);
    case Encoding::kLatin1:
      return Decode8Bit(bytes, false);
    case Encoding::kCp1252:
      return Decode8Bit(bytes, true);
    case Encoding::kUtf8:
      return RepairUtf8(bytes);
  }
  return std::string(bytes);
}

// "Smith, JA" splits at the first comma into "Smith" and "J. A.". Without a comma the last blank
// decides, so "Jane Mary Smith" gives the family "Smith" and the given name "Jane Mary". A name of
// one word stays a literal.
nlohmann::json CslName(const std::string& raw) {
  const std::string name = Trim(raw);
  const std::size_t comma = name.find(',');
  if (comma != std::string::npos) {
    const std::string family = Trim(std::string_view(name).substr(0, comma));
    const std::string given = Trim(std::string_view(name).substr(comma + 1));
    if (family.empty()) return nlohmann::json{{"literal", given}};
    return FamilyGiven(family, given);
  }
  const std::size_t blank = name.rfind(' ');
  if (blank == std::string::npos) return nlohmann::json{{"literal", name}};
  const std::string last = name.substr(blank + 1);
  // "Smith JA": the family name comes first when initials follow it.
  if (LooksLikeInitials(last)) return FamilyGiven(Trim(name.substr(0, blank)), last);
  return FamilyGiven(last, Trim(name.substr(0, blank)));
}

nlohmann::json CslItem(const Reference& ref, const std::string& id,
                       Encoding encoding) {
  std::vector<std::vector<std::string>> values(refcore::kFieldCount);
  for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      // The conversion must come before the value enters the item, because dump() in
      // CslJsonWriter::Add throws on text that is not valid UTF-8. `id` is stored as it comes, so
      // the caller has to supply it in UTF-8.
      std::string text = Trim(ToUtf8(value, encoding));
      // Dropping blank values here means that a field's list is empty unless it holds real text,
      // which the type choice and the helpers below rely on.
      if (!text.empty()) values[field].push_back(std::move(text));
    });
  }
  nlohmann::json item;
  item["id"] = id;
  std::vector<std::string> notes;
  // The first value goes to `variable`; further ones, which CSL has no room
  // for, to the note under the field's name.
  auto single = [&](FieldIndex field, const char* variable) {
    for (std::size_t i = 0; i < values[field].size(); ++i) {
      if (i == 0) {
        item[variable] = values[field][0];
      } else {
        notes.push_back(std::string(refcore::FieldNames[field]) + ": " + values[field][i]);
      }
    }
  };
  auto joined = [&](FieldIndex field, const char* variable, const char* separator) {
    std::string text;
    for (const std::string& value : values[field]) {
      if (!text.empty()) text += separator;
      text += value;
    }
    if (!text.empty()) item[variable] = text;
  };
  auto names = [&](FieldIndex field, const char* variable) {
    // The first push_back turns the missing member into an array, so a record without names gets
    // no such key.
    for (const std::string& value : values[field]) item[variable].push_back(CslName(value));
  };

  // A journal outranks a book, and a book outranks field 7, so a record with both a journal and a
  // book is an article.
  const bool hasJournal = !values[3].empty();
  const bool hasBook = !values[4].empty();
  item["type"] = hasJournal               ? "article-journal"
                 : hasBook                ? "chapter"
                 : !values[7].empty()     ? "report"
                                          : "document";
  single(0, "title");
  names(1, "author");
  names(5, "editor");
  single(3, "container-title");
  // Fields 3 and 4 share container-title. With a journal present, the books go to the note, as
  // single() would overwrite the journal's title.
  if (hasJournal) {
    for (const std::string& book : values[4]) notes.push_back("Book: " + book);
  } else {
    single(4, "container-title");
  }
  single(10, "publisher");
  single(2, "publisher-place");
  single(7, "number");
  if (!values[8].empty()) {
    item["issued"] = CslDate(values[8][0]);
    for (std::size_t i = 1; i < values[8].size(); ++i) notes.push_back("Date: " + values[8][i]);
  }
  single(13, "volume");
  single(14, "issue");
  single(15, "page");
  joined(11, "abstract", "\n\n");
  single(12, "language");
  joined(6, "keyword", ", ");
  for (FieldIndex field : {9, 16, 17, 18, 19}) {
    for (const std::string& value : values[field]) {
      notes.push_back(std::string(refcore::FieldNames[field]) + ": " + value);
    }
  }
  if (!notes.empty()) {
    std::string note;
    // Notes appear in the order in which the calls above added them, so moving a call also moves
    // its lines in the note.
    for (const std::string& line : notes) note += (note.empty() ? "" : "\n") + line;
    item["note"] = note;
  }
  return item;
}

void CslJsonWriter::Add(const nlohmann::json& item) {
  // The text is built before anything is written, so an exception from dump() leaves the array as
  // it was.
  const std::string text = item.dump(2);
  std::fputs(first_ ? "[\n" : ",\n", file_);
  std::fputs(text.c_str(), file_);
  first_ = false;
}

bool CslJsonWriter::Finish() {
  // With no item added, the opening bracket has not been written yet, so the empty array is
  // written whole.
  std::fputs(first_ ? "[]\n" : "\n]\n", file_);
  // The stream's error flag stays set after a failed write, so this also reports failures of
  // earlier fputs calls, whose results are not checked.
  return std::fflush(file_) == 0 && !std::ferror(file_);
}

}  // namespace reftool
