// BibTeX's side of the record, shared by the BibTeX plug-in's reader and
// the library's BibTeX writer: the LaTeX of values as UTF-8, BibTeX names
// in the record's author form and back, and the entry of a record that was
// read from BibTeX (its type, its key and every field back).
//
// A record read from BibTeX keeps its entry's type and key as its first
// extra line, "@article{smith2020}", and each field without a record field
// as a further extra line "name = value" (name in lower case, value
// decoded).
#ifndef REFCORE_BIBLIOGRAPHY_BIBTEX_FIELDS_H_
#define REFCORE_BIBLIOGRAPHY_BIBTEX_FIELDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "refcore/bibliography/item.h"

namespace refcore {

// `latex`, a value as it stands between its delimiters (macros expanded,
// pieces joined), as UTF-8 text: accents in every spelling ("{\"u}",
// "\"{u}", "\"u", "\c{c}", "\v s", ...) become the accented letter,
// "{\ss}", "{\o}", "{\aa}", "{\ae}", "{\oe}", "{\l}", "{\i}" and their
// capitals their letters, "\&", "\%", "\_", "\$", "\#", "\{", "\}" their
// characters, "\textbackslash{}", "\textasciicircum{}",
// "\textasciitilde{}", "\textbraceleft{}" and "\textbraceright{}" theirs;
// "~" is a blank, "--" an en dash and "---" an em dash; braces go
// ("{DNA}" is "DNA"); font commands (\emph, \textbf, ...) go and leave
// their text; every run of blanks, tabs, line ends and other control
// characters is one blank; any
// other command stays as written. For any text `v` a record can hold (no
// blanks at its ends, no control characters), LatexToUtf8(BibtexExactText(v)) (bibtex.h)
// is `v`.
std::string LatexToUtf8(std::string_view latex);

// The names of the name list `latex` (an author or editor value as it
// stands), split at " and " (any case, outside braces), each in the
// record's author form (BibtexAuthor).
std::vector<std::string> BibtexAuthors(std::string_view latex);

// One BibTeX name in the record's author form: "Family, Given", "Family,
// Given, Jr." (the family with its particles: "van der Berg, Jan" from
// "Jan van der Berg" or "van der Berg, Jan"), "Family" for a name of one
// word, and "{Corporate Name}" for a name that is one braced group.
std::string BibtexAuthor(std::string_view latex);

// An author value in the record's form as one name of a BibTeX name list,
// which BibtexAuthor gives back as it was: "Family, Given, Jr." as
// "Family, Jr., Given", a braced name braced, the word "and" braced.
std::string BibtexNameOfAuthor(std::string_view author);

// Whether `line` is the first extra line of a record read from BibTeX,
// "@type{key}"; sets `type` and `key` (either may be empty).
bool SplitBibtexTypeLine(std::string_view line, std::string_view* type, std::string_view* key);

// Whether `line` is an extra line "name = value" of a record read from
// BibTeX (a name without capitals, blanks and the characters that end a
// BibTeX name); sets its parts.
bool SplitBibtexFieldLine(std::string_view line, std::string_view* name,
                          std::string_view* value);

// Whether `item` was read from BibTeX: its first extra line is a type line.
bool IsBibtexItem(const Item& item);

// The entry of `item`, read from BibTeX (IsBibtexItem), under `key`: its
// type, and its fields back under their names (the record fields under the
// names docs/formats.md gives, then the extra lines in their order);
// values the entry has no field for go to the note, as BibtexEntryOf puts
// them.
std::string BibtexEntryOfBibtexItem(const Item& item, const std::string& key);

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_BIBTEX_FIELDS_H_
