#include "refcore/bibliography/bibtex.h"

#include "refcore/bibliography/csl_fields.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/session.h"

namespace refcore {
namespace {

// The ASCII letters of U+00C0 to U+00FF ("" for the signs among them).
constexpr const char* kLatin1Letters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "Th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// The ASCII letter of U+0100 to U+017F, Latin Extended-A; '?' marks the
// ligatures, which take two letters.
constexpr char kExtendedALetters[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??"
    "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof kExtendedALetters == 128 + 1, "one letter per code point");

// The code point of the UTF-8 sequence at `at` and its length; invalid
// bytes read as one U+FFFD each (ItemOf's text is valid, tests' may not be).
std::pair<char32_t, std::size_t> CodePointAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return {c, length};
}

// The form of the character `c` of `text` at `at` in a braced value;
// `paired` tells whether a brace there has its partner.
void AppendEscaped(std::string& out, std::string_view text, std::size_t at, bool paired,
                   bool exactBlanks) {
  const char c = text[at];
  switch (c) {
    case ' ':
      // BibTeX readers take a run of blanks as one; a blank in braces of
      // its own after another stays.
      out += exactBlanks && at > 0 && text[at - 1] == ' ' ? "{ }" : " ";
      return;
    case '{': out += paired ? "\\{" : "\\textbraceleft{}"; return;
    case '}': out += paired ? "\\}" : "\\textbraceright{}"; return;
    case '\\': out += "\\textbackslash{}"; return;
    case '^': out += "\\textasciicircum{}"; return;
    case '~': out += "\\textasciitilde{}"; return;
    case '%': case '&': case '$': case '#': case '_':
      out += '\\';
      out += c;
      return;
    case '-':
      // LaTeX reads "--" as an en dash.
      out += at + 1 < text.size() && text[at + 1] == '-' ? "-{}" : "-";
      return;
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(c);
  out += byte < 0x20 || byte == 0x7F ? ' ' : c;
}

// Which braces of `text` pair up with a partner, the innermost first.
std::vector<bool> PairedBraces(std::string_view text) {
  std::vector<bool> paired(text.size(), false);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      open.push_back(i);
    } else if (text[i] == '}' && !open.empty()) {
      paired[open.back()] = paired[i] = true;
      open.pop_back();
    }
  }
  return paired;
}

// `text` escaped, with each word "and" (in any case) braced.
std::string NamePart(const std::string& text) {
  const std::string escaped = BibtexText(text);
  std::string out;
  std::size_t at = 0;
  while (at < escaped.size()) {
    const std::size_t end = std::min(escaped.find(' ', at), escaped.size());
    std::string word = escaped.substr(at, end - at);
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += lower == "and" ? "{" + word + "}" : word;
    if (end < escaped.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

// "E.D." as "E. D.": BibTeX tells a given name's parts by blanks and
// hyphens, and would shorten "E.D." to "E.".
std::string SpacedInitials(const std::string& given) {
  std::string out;
  for (std::size_t i = 0; i < given.size(); ++i) {
    out += given[i];
    if (given[i] == '.' && i + 1 < given.size() && given[i + 1] >= 'A' && given[i + 1] <= 'Z') {
      out += ' ';
    }
  }
  return out;
}

// "a" to "z" for 1 to 26, then "aa", "ab", ...
std::string Suffix(long number) {
  std::string letters;
  for (; number > 0; number = (number - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('a' + (number - 1) % 26));
  }
  return letters;
}

const char* const kMonthMacros[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};

// Appends `  name = {value},` to `out`, breaking lines at blanks so that
// they stay within 79 columns where the words allow; a line end in `value`
// stays one (an empty line parts paragraphs). Blanks in a run count as one,
// as they do for BibTeX and LaTeX.
void AppendField(std::string& out, const std::string& name, const std::string& value) {
  constexpr std::size_t kWidth = 79;
  constexpr const char* kIndent = "    ";
  std::string line = "  " + name + " = {";
  bool lineHasWord = false;
  std::size_t at = 0;
  while (at < value.size()) {
    if (value[at] == '\n') {
      out += (lineHasWord || line != kIndent ? line : std::string()) + '\n';
      line = kIndent;
      lineHasWord = false;
      ++at;
      continue;
    }
    if (value[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < value.size() && value[end] != ' ' && value[end] != '\n') ++end;
    const std::string_view word(value.data() + at, end - at);
    if (lineHasWord && line.size() + 1 + word.size() > kWidth) {
      out += line + '\n';
      line = kIndent;
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
    at = end;
  }
  out += line + "},\n";
}

// A DOI as it stands when it needs no escape: readers take "doi" verbatim.
std::string DoiText(const std::string& doi) {
  return doi.find_first_of("{}\\%#") == std::string::npos ? doi : BibtexText(doi);
}


std::string EscapedText(std::string_view text, bool exactBlanks) {
  const std::vector<bool> paired = PairedBraces(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t at = 0; at < text.size(); ++at) {
    AppendEscaped(out, text, at, paired[at], exactBlanks);
  }
  return out;
}

}  // namespace

std::string BibtexText(std::string_view text) { return EscapedText(text, false); }

std::string BibtexExactText(std::string_view text) { return EscapedText(text, true); }

void AppendBibtexField(std::string& out, const std::string& name, const std::string& value) {
  AppendField(out, name, value);
}

std::string BibtexPages(std::string_view pages) {
  std::string out;
  std::size_t at = 0;
  while (at < pages.size()) {
    const std::size_t dash = std::min(pages.find('-', at), pages.size());
    out += BibtexText(pages.substr(at, dash - at));
    if (dash == pages.size()) break;
    out += "--";
    at = pages.find_first_not_of('-', dash);
    if (at == std::string_view::npos) break;
  }
  return out;
}

std::string BibtexName(const PersonName& name) {
  if (name.family.empty()) return "{" + BibtexText(name.literal) + "}";
  std::string text = NamePart(name.family);
  if (!name.suffix.empty()) text += ", " + NamePart(name.suffix);
  if (!name.given.empty()) {
    const std::string given = NamePart(SpacedInitials(name.given));
    text += ", " + (name.given.find(',') == std::string::npos ? given : "{" + given + "}");
  } else if (!name.suffix.empty()) {
    text += ",";  // "King, Jr.," reads as family and suffix, not family and given
  }
  return text;
}

std::string KeyText(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = CodePointAt(text, at);
    at += length;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c >= 0xC0 && c <= 0xFF) {
      out += kLatin1Letters[c - 0xC0];
    } else if (c >= 0x100 && c <= 0x17F) {
      const char letter = kExtendedALetters[c - 0x100];
      if (letter != '?') {
        out += letter;
      } else {
        out += c == 0x132 ? "IJ" : c == 0x133 ? "ij" : c == 0x152 ? "OE" : "oe";
      }
    }
  }
  return out;
}

std::string BibtexKeys::Unique(const std::string& wanted) {
  const std::string base = wanted.empty() ? "Anon" : wanted;
  std::string key = base;
  if (used_.contains(key)) {
    // A base made of another name and a suffix ("Smithnd" + "a" against
    // "Smithnda" + "nd" ...) may have taken a key; the next suffix is tried.
    long& next = nextSuffix_[base];
    do {
      key = base + Suffix(++next);
    } while (used_.contains(key));
  }
  used_.insert(key);
  return key;
}

std::string BibtexKeys::KeyFor(const Item& item) {
  using enum Field;
  const std::vector<std::string>& names =
      item.values[kAuthors].empty() ? item.values[kEditors] : item.values[kAuthors];
  // A CSL-JSON item's id is its key.
  std::string base = CslBibtexOf(item).key;
  const bool ownKey = !base.empty();
  if (!ownKey && !names.empty()) {
    const PersonName name = SplitName(names[0]);
    base = KeyText(name.family.empty() ? name.literal : name.family).substr(0, 40);
  }
  if (!ownKey) {
    if (base.empty()) base = "Anon";
    const int year = item.values[kDate].empty() ? 0 : ParseDate(item.values[kDate][0]).year;
    base += year > 0 ? std::to_string(year) : "nd";
  }
  return Unique(base);
}

BibtexEntry BibtexEntryOf(const Item& item, const std::string& key) {
  using enum Field;
  const auto& values = item.values;
  BibtexEntry entry;
  // The fields in the order written, their values already escaped.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::string> notes;
  auto toNote = [&](FieldIndex field, const std::string& value) {
    notes.push_back(BibtexText(std::string(FieldNames[field]) + ": " + value));
    entry.inNote.set(field);
  };
  // The first value goes to `name`, in the form `form` gives it; further
  // ones, which BibTeX has no room for, to the note.
  auto single = [&](FieldIndex field, const char* name, auto form) {
    for (std::size_t i = 0; i < values[field].size(); ++i) {
      if (i == 0) {
        fields.emplace_back(name, form(values[field][0]));
      } else {
        toNote(field, values[field][i]);
      }
    }
  };
  const auto text = [](const std::string& value) { return BibtexText(value); };
  // Styles change the case of titles ("A Study of DNA" as "A study of
  // dna"), and readers capitalise words after a colon: a title in a pair of
  // braces of its own stays as it is.
  const auto title = [](const std::string& value) { return "{" + BibtexText(value) + "}"; };
  auto names = [&](const std::vector<PersonName>& people, const char* name) {
    std::string list;
    for (const PersonName& person : people) {
      if (person.family.empty() && person.literal.empty()) continue;
      list += (list.empty() ? "" : " and ") + BibtexName(person);
    }
    if (!list.empty()) fields.emplace_back(name, list);
  };
  auto joined = [&](FieldIndex field, const char* name, const char* separator) {
    std::string list;
    for (const std::string& value : values[field]) {
      list += (list.empty() ? "" : separator) + BibtexText(value);
    }
    if (!list.empty()) fields.emplace_back(name, list);
  };

  const bool hasTitle = !values[kTitle].empty();
  // A book alone is the work itself; a record with a publisher and no
  // container is a book too.
  const bool bookIsTitle = item.kind == ItemKind::kChapter && !hasTitle;
  const char* type = "misc";
  switch (item.kind) {
    case ItemKind::kArticle: type = "article"; break;
    case ItemKind::kChapter: type = bookIsTitle ? "book" : "incollection"; break;
    case ItemKind::kReport: type = "techreport"; break;
    case ItemKind::kOther: type = hasTitle && !values[kIssuer].empty() ? "book" : "misc"; break;
  }
  // A CSL-JSON item's type names its entry type.
  const CslBibtex csl = CslBibtexOf(item);
  if (csl.type != nullptr) type = csl.type;
  const bool report = item.kind == ItemKind::kReport;

  names(item.authors, "author");
  std::vector<PersonName> editors;
  for (const std::string& value : values[kEditors]) editors.push_back(SplitName(value));
  names(editors, "editor");
  single(bookIsTitle ? kBook : kTitle, "title", title);
  if (item.kind == ItemKind::kChapter && !bookIsTitle) {
    single(kBook, "booktitle", title);
  } else if (item.kind == ItemKind::kArticle) {
    for (const std::string& book : values[kBook]) toNote(kBook, book);
  }
  // The full title is the journal; the abbreviation, which BibTeX's
  // styles have no field for, is biblatex's "shortjournal" (pandoc's
  // container-title-short), which BibTeX passes over. A further journal
  // goes to the note.
  const std::string journal = item.JournalTitle();
  const std::string journalShort = item.JournalAbbreviation();
  if (!journal.empty()) fields.emplace_back("journal", BibtexText(journal));
  if (!journalShort.empty() && journalShort != journal) {
    fields.emplace_back("shortjournal", BibtexText(journalShort));
  }
  for (const std::string& value : values[kJournal]) {
    if (value != journal && value != journalShort) toNote(kJournal, value);
  }
  for (std::size_t i = 0; i < values[kDate].size(); ++i) {
    const DateParts date = ParseDate(values[kDate][i]);
    if (i > 0 || date.year == 0) {
      toNote(kDate, values[kDate][i]);
      continue;
    }
    fields.emplace_back("year", std::to_string(date.year));
    if (date.month > 0) fields.emplace_back("month", kMonthMacros[date.month - 1]);
  }
  single(kVolume, "volume", text);
  if (report) {
    // A report's number is its report number; an issue number has no room.
    single(kReportNumber, "number", text);
    for (const std::string& number : values[kNumber]) toNote(kNumber, number);
  } else {
    single(kNumber, "number", text);
    for (const std::string& number : values[kReportNumber]) toNote(kReportNumber, number);
  }
  single(kPages, "pages", [](const std::string& value) { return BibtexPages(value); });
  single(kIssuer, report ? "institution" : "publisher", text);
  single(kCity, "address", text);
  if (!item.doi.empty()) fields.emplace_back("doi", DoiText(item.doi));
  if (!item.pmid.empty()) fields.emplace_back("pmid", BibtexText(item.pmid));
  if (!item.pmcid.empty()) fields.emplace_back("pmcid", BibtexText(item.pmcid));
  if (!item.url.empty()) fields.emplace_back("url", DoiText(item.url));
  for (const auto& [name, value] : csl.fields) fields.emplace_back(name, BibtexText(value));
  single(kLanguage, "language", text);
  joined(kKeywords, "keywords", ", ");
  joined(kAbstract, "abstract", "\n\n");
  for (FieldIndex field : {kOther, kCopyrightNotice, kAffiliation, kContactAddress}) {
    for (const std::string& value : values[field]) toNote(field, value);
  }
  for (const std::string& value : csl.noteLines) toNote(kExtraFields, value);
  if (!notes.empty()) {
    std::string note;
    for (const std::string& line : notes) note += (note.empty() ? "" : "\n") + line;
    fields.emplace_back("note", note);
  }

  entry.text = "@" + std::string(type) + "{" + key + ",\n";
  for (const auto& [name, value] : fields) {
    if (name == "month") {
      entry.text += "  month = " + value + ",\n";  // a macro, unbraced
    } else {
      AppendField(entry.text, name, value);
    }
  }
  entry.text += "}\n";
  return entry;
}

FieldSet BibtexWriter::Add(const Item& item) {
  if (IsBibtexItem(item)) {
    // A record read from BibTeX: its own type, key and fields.
    std::string_view type, key;
    SplitBibtexTypeLine(item.values[kExtraFields].front(), &type, &key);
    if (!first_) out_.Write('\n');
    // An entry read without a key is written without one, as it came.
    out_.Write(BibtexEntryOfBibtexItem(item, key.empty() ? "" : keys_.Unique(std::string(key))));
    first_ = false;
    return {};
  }
  const BibtexEntry entry = BibtexEntryOf(item, keys_.KeyFor(item));
  if (!first_) out_.Write('\n');
  out_.Write(entry.text);
  first_ = false;
  return entry.inNote;
}

}  // namespace refcore
