// BibTeX, the bibliography database of LaTeX: one entry per record, typed
// article, incollection, book, techreport or misc from its fields, with a
// citation key made of the first author's family name and the year, names
// as "Family, Given and ...", pages with "--", and every value escaped so
// that BibTeX, LaTeX and BibTeX readers get back the text as it stands.
// Values with no BibTeX field of their own are kept in "note".
#ifndef REFCORE_BIBLIOGRAPHY_BIBTEX_H_
#define REFCORE_BIBLIOGRAPHY_BIBTEX_H_

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "refcore/bibliography/item.h"

namespace refcore {

class Session;

// `text` (UTF-8) as the inside of a braced BibTeX value. Braces that pair
// up become "\{" and "\}", a brace without its partner
// "\textbraceleft{}" or "\textbraceright{}" (so the value's braces always
// balance); "\" is "\textbackslash{}", "^" "\textasciicircum{}", "~"
// "\textasciitilde{}"; "%", "&", "$", "#" and "_" get a backslash; "--"
// is "-{}-" so that it stays two hyphens; tabs, line ends and other control
// characters are blanks.
std::string BibtexText(std::string_view text);

// BibtexText, with each blank that follows a blank written "{ }": readers
// take a run of blanks as one, and give such a text back exactly
// (LatexToUtf8, bibtex_fields.h). For the entries of records read from
// BibTeX.
std::string BibtexExactText(std::string_view text);

// Appends the field `name` with the escaped `value` as BibtexEntryOf writes
// its fields: "  name = {value},\n", broken at blanks to stay within 79
// columns where the words allow.
void AppendBibtexField(std::string& out, const std::string& name, const std::string& value);

// `pages` with each run of hyphens as "--" ("45-50" as "45--50"), the rest
// escaped as BibtexText does.
std::string BibtexPages(std::string_view pages);

// `name` as one name of an author or editor list: "Family, Given",
// "Family, Suffix, Given", or "{Literal}" for a name kept whole. A word
// "and" in any case is braced so that it does not split the list; a given
// name holding a comma is braced as a whole; initials run together get a
// blank between them ("E.D." as "E. D.").
std::string BibtexName(const PersonName& name);

// `text` in the letters A to Z, a to z and the digits only: Latin letters
// with accents lose them ("Müller" as "Muller", "Øre" as "Ore", "ß" as
// "ss"), combining marks and every other character go.
std::string KeyText(std::string_view text);

// Hands out the citation keys of one file, each one once.
class BibtexKeys {
 public:
  // The key of `item`: the family name of its first author (or, with no
  // author, of its first editor) in KeyText's letters, at most 40 of them,
  // or "Anon" when that leaves none; then the year of its first date, or
  // "nd" (no date). A key given out already gets "a" to "z", then "aa",
  // "ab", ... added: Smith1994, Smith1994a, ..., Smith1994z, Smith1994aa.
  std::string KeyFor(const Item& item);
  // `wanted` ("Anon" when empty) when it was not given out yet, else
  // `wanted` with the first of "a", "b", ... that makes it new.
  std::string Unique(const std::string& wanted);

 private:
  std::set<std::string> used_;
  // Per key made from the names and year, the number of the next suffix
  // to try (1 is "a").
  std::map<std::string, long> nextSuffix_;
};

// One record as a BibTeX entry.
struct BibtexEntry {
  std::string text;  // "@article{Smith1994,\n  author = {...},\n ... }\n"
  FieldSet inNote;   // the fields of which a value went to the note
};

// The entry of `item` under `key`: @article with a journal, @incollection
// with a book and a title, @book with a book alone or a publisher and a
// title, @techreport with a report number, else @misc. Titles and book
// titles are in braces of their own, so that no style changes their case;
// the journal is its full title and "shortjournal" its abbreviation
// (Item::JournalTitle, Item::JournalAbbreviation); collective authors are
// braced names after the personal ones; the first date gives year and month
// (a day is not written); a second value of a field with room for one, and
// Other, Copright notice, Affiliation, Contact address and the extra lines
// whose value has no field, go to the note, a line each, under their
// field's name. Lines are broken at blanks to stay within 79 columns where
// the words allow.
BibtexEntry BibtexEntryOf(const Item& item, const std::string& key);

// Writes the entries of one BibTeX file, one at a time, with an empty line
// between them.
class BibtexWriter {
 public:
  // Writes to `out` (a session, streams.h, whose line end ends each line),
  // which stays the caller's and must outlive the writer.
  explicit BibtexWriter(Session& out) : out_(out) {}
  // Writes the entry of `item` with a key unique in the file; returns the
  // fields of which a value went to the entry's note. An item read from
  // BibTeX (IsBibtexItem) is written as BibtexEntryOfBibtexItem writes it,
  // under its own key made unique (none where it had none), and gives no
  // fields.
  FieldSet Add(const Item& item);

 private:
  Session& out_;
  BibtexKeys keys_;
  bool first_ = true;
};

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_BIBTEX_H_
