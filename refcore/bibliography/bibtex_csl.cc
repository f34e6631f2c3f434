/*
 * Fills in the CSL-JSON of an item read from BibTeX with what its type line and its extra "name =
 * value" lines hold. The item must have been through CslItem already, since the code adds to that
 * JSON and prunes the note lines made with it. The first extra line gives type and key; the rest
 * are walked in order, and a line that reaches a variable is remembered in the form it has in the
 * note. After the walk the remembered lines are taken out of the note, so that a value is not
 * given twice.
 */
#include "refcore/bibliography/bibtex_csl.h"

#include <algorithm>
#include <utility>

#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/bibliography/csl_json_internal.h"
#include "refcore/citation_lines.h"

namespace refcore {
namespace {

struct TypePair {
  std::string_view bibtex;
  std::string_view csl;
};
// Looked up by exact match, so the names must be in small letters. Several BibTeX types may share
// a CSL type; one with no row here, such as "misc", comes out as "document".
constexpr TypePair kTypes[] = {
    {"article", "article-journal"}, {"book", "book"}, {"mvbook", "book"},
    {"booklet", "pamphlet"}, {"inbook", "chapter"}, {"incollection", "chapter"},
    {"bookinbook", "chapter"}, {"suppbook", "chapter"}, {"inproceedings", "paper-conference"},
    {"conference", "paper-conference"}, {"proceedings", "book"}, {"mvproceedings", "book"},
    {"collection", "book"}, {"mvcollection", "book"}, {"manual", "book"},
    {"mastersthesis", "thesis"}, {"phdthesis", "thesis"}, {"thesis", "thesis"},
    {"techreport", "report"}, {"report", "report"}, {"unpublished", "manuscript"},
    {"online", "webpage"}, {"electronic", "webpage"}, {"www", "webpage"},
    {"patent", "patent"}, {"periodical", "periodical"}, {"dataset", "dataset"},
    {"software", "software"}, {"inreference", "entry-encyclopedia"}};

// The extra fields that have a CSL variable of their own.
struct VariablePair {
  std::string_view field;
  std::string_view variable;
};
// A pair takes effect only while the CSL item lacks the variable: "maintitle" becomes the
// container title when none has been set, and otherwise stays in the note.
constexpr VariablePair kVariables[] = {
    {"isbn", "ISBN"},         {"issn", "ISSN"},         {"edition", "edition"},
    {"series", "collection-title"}, {"chapter", "chapter-number"}, {"eventtitle", "event"},
    {"type", "genre"},        {"version", "version"},   {"pagetotal", "number-of-pages"},
    {"maintitle", "container-title"}};

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// date-parts of an ISO date ("2020", "2020-05", "2020-05-17"), or null.
nlohmann::json IsoDateParts(std::string_view text) {
  std::vector<int> parts;
  std::size_t at = 0;
  // The widths are those of year, month and day. "2020-05" reads 2020, steps over the hyphen,
  // reads 05 and stops at the end with {2020, 5}; "2020-5" gives null, as its month has one digit.
  for (std::size_t width : {4, 2, 2}) {
    if (at == text.size()) break;
    if (parts.size() > 0) {
      if (text[at] != '-') return nullptr;
      ++at;
    }
    const std::string_view part = text.substr(at, width);
    if (part.size() != width || !AllDigits(part)) return nullptr;
    parts.push_back(std::stoi(std::string(part)));
    at += width;
  }
  // Text left over after the day, or an empty text, gives null rather than a partial date.
  if (at != text.size() || parts.empty()) return nullptr;
  nlohmann::json date;
  // CSL holds a list of dates here, so one date is a list within a list: [[2020, 5]].
  date["date-parts"] = nlohmann::json::array({parts});
  return date;
}

}  // namespace

std::string CslTypeOfBibtexType(std::string_view type) {
  for (const TypePair& pair : kTypes) {
    if (pair.bibtex == type) return std::string(pair.csl);
  }
  return "document";
}

void CompleteBibtexCslItem(const Item& source, nlohmann::json& csl,
                           std::vector<std::string>& notes) {
  using enum Field;
  // Reading front() below needs the type line to be there, which IsBibtexItem has to have
  // confirmed.
  const auto& extras = source.values[kExtraFields];
  std::string_view type, key;
  SplitBibtexTypeLine(extras.front(), &type, &key);
  std::string lowerType(type);
  for (char& c : lowerType) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  csl["type"] = CslTypeOfBibtexType(lowerType);
  if (!key.empty()) csl["id"] = std::string(key);
  if (!source.url.empty()) csl["URL"] = source.url;
  if (!source.values[kDate].empty()) {
    // A date in another form, such as "1994 May", gives null and leaves the "issued" the JSON came
    // with.
    if (nlohmann::json date = IsoDateParts(source.values[kDate][0]); !date.is_null()) {
      csl["issued"] = date;
    }
  }
  if (lowerType == "techreport" || lowerType == "report") {
    // A report's number is its number, not an issue.
    if (csl.contains("issue")) {
      csl["number"] = csl["issue"];
      csl.erase("issue");
    }
  }

  // The lines that reached a variable leave the note.
  std::vector<std::string> used = {std::string(FieldNames[kExtraFields]) + ": " + extras.front()};
  std::string eprint, archive;
  std::string eprintLine, archiveLine;
  for (std::size_t i = 1; i < extras.size(); ++i) {
    std::string_view name, value;
    if (!SplitBibtexFieldLine(extras[i], &name, &value)) continue;
    // The identifiers CslItem wrote already (ItemOf read them).
    bool taken = (name == "doi" && BareDoi(value) == source.doi) ||
                 (name == "pmid" && value == source.pmid) ||
                 (name == "pmcid" && value == source.pmcid) ||
                 (name == "url" && value == source.url) ||
                 (name == "shortjournal" && value == source.journalAbbreviation);
    for (const VariablePair& pair : kVariables) {
      // The first value wins: a second, different "isbn" line finds the variable set and stays in
      // the note.
      if (pair.field == name && !csl.contains(pair.variable)) {
        csl[std::string(pair.variable)] = std::string(value);
        taken = true;
      }
    }
    if (name == "howpublished" && !csl.contains("publisher")) {
      csl["publisher"] = std::string(value);
      taken = true;
    } else if (name == "subtitle" && csl.contains("title")) {
      // BibLaTeX's subtitle continues the title, after ": ", as CSL has no
      // variable of its own for it. Without a title (one a crossref gives)
      // it stays in the note.
      csl["title"] = csl["title"].get<std::string>() + ": " + std::string(value);
      taken = true;
    } else if (name == "urldate") {
      if (nlohmann::json date = IsoDateParts(value); !date.is_null()) {
        csl["accessed"] = date;
        taken = true;
      }
    } else if (name == "eprint") {
      // The eprint and its archive may come in either order, so both are kept until the loop is
      // done.
      eprint = value;
      eprintLine = extras[i];
    } else if (name == "archiveprefix" || name == "eprinttype") {
      archive = value;
      archiveLine = extras[i];
    } else if (name == "translator") {
      for (const std::string& translator : BibtexAuthors(value)) {
        csl["translator"].push_back(CslName(translator));
      }
      taken = true;
    }
    if (taken) used.push_back(std::string(FieldNames[kExtraFields]) + ": " + extras[i]);
  }
  // A URL already set goes before the arXiv one, and the two lines then stay in the note.
  if (!eprint.empty() && (archive == "arXiv" || archive == "arxiv") && !csl.contains("URL")) {
    csl["URL"] = "https://arxiv.org/abs/" + eprint;
    used.push_back(std::string(FieldNames[kExtraFields]) + ": " + eprintLine);
    used.push_back(std::string(FieldNames[kExtraFields]) + ": " + archiveLine);
  }
  // A thesis without a type of its own.
  if (!csl.contains("genre")) {
    if (lowerType == "phdthesis") csl["genre"] = "PhD thesis";
    if (lowerType == "mastersthesis") csl["genre"] = "Master\u2019s thesis";
  }
  std::erase_if(notes, [&](const std::string& line) {
    return std::find(used.begin(), used.end(), line) != used.end();
  });
  // The entry's note is the note, without a field name before it.
  const std::string other = std::string(FieldNames[kOther]) + ": ";
  for (std::string& line : notes) {
    if (line.starts_with(other)) line.erase(0, other.size());
  }
}

}  // namespace refcore
