// The CSL-JSON of an item read from BibTeX: its entry type, key and fields
// as CSL's type, id and variables, close to what pandoc gives for the same
// entry (`pandoc -f bibtex -t csljson`). Not installed.
#ifndef REFCORE_BIBLIOGRAPHY_BIBTEX_CSL_H_
#define REFCORE_BIBLIOGRAPHY_BIBTEX_CSL_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "refcore/bibliography/item.h"

namespace refcore {

// The CSL type of the BibTeX entry type `type` (in small letters):
// article as article-journal, inproceedings as paper-conference,
// incollection and inbook as chapter, techreport as report, the theses as
// thesis, online as webpage, misc and every unknown type as document.
std::string CslTypeOfBibtexType(std::string_view type);

// Completes `csl`, the CSL item CslItem made of `source`, an item read from
// BibTeX (IsBibtexItem): the entry's type and key become "type" and "id"
// (an entry without a key keeps the id it has), an ISO date its full
// date-parts, the URL, a report's number, the thesis genre and the fields
// that have a CSL variable (isbn, issn, edition, series, chapter,
// eventtitle, howpublished, type, urldate, an arXiv eprint) their
// variables. `notes` are the lines of the note CslItem made; the lines of
// the extra fields that reached a variable leave it, as does the type line,
// and the record's Other (the entry's "note") loses its field name there.
void CompleteBibtexCslItem(const Item& source, nlohmann::json& csl,
                           std::vector<std::string>& notes);

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_BIBTEX_CSL_H_
