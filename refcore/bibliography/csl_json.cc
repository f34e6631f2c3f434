/*
 * Builds CSL-JSON items from records and writes them as one array to a session. A Reference is
 * first made an Item; CslItem then fills a JSON object from its fields and collects values that
 * find no variable as lines, which are joined into the "note" last. An item that was read from
 * CSL-JSON skips this mapping and is rebuilt from its record. ItemText turns the object into text,
 * and CslJsonWriter puts the array's punctuation around the items, so it needs Finish after the
 * last one.
 */
#include "refcore/bibliography/csl_json.h"

#include "refcore/bibliography/bibtex_csl.h"
#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/bibliography/csl_fields.h"
#include "refcore/bibliography/csl_json_internal.h"
#include "refcore/session.h"

#include <vector>

namespace refcore {
namespace {

// date-parts from "1994", "Mar 1994", "May 20, 1998", "1994 Mar 4",
// "1992-05"; a date with no year stays a literal.
nlohmann::json CslDate(const std::string& text) {
  // The outer list holds the dates, the inner one the parts of a date: "1994" gives [[1994]] and
  // "Mar 1994" gives [[1994,3]]. Only year and month are written, so "May 20, 1998" gives
  // [[1998,5]].
  const DateParts parts = ParseDate(text);
  nlohmann::json date;
  if (parts.year == 0) {
    date["literal"] = text;
  } else if (parts.month == 0) {
    date["date-parts"] = {{parts.year}};
  } else {
    date["date-parts"] = {{parts.year, parts.month}};
  }
  return date;
}

// The text of an item; an item made by hand may hold bytes that are not
// UTF-8, which would make the JSON library throw.
std::string ItemText(const nlohmann::json& item) {
  return item.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

nlohmann::json CslName(const std::string& raw) { return CslName(SplitName(raw)); }

nlohmann::json CslName(const PersonName& name) {
  // With no family name the literal is given even when it is empty; CslItem leaves such a name
  // out.
  if (name.family.empty()) return nlohmann::json{{"literal", name.literal}};
  nlohmann::json json;
  json["family"] = name.family;
  if (!name.given.empty()) json["given"] = name.given;
  if (!name.suffix.empty()) json["suffix"] = name.suffix;
  return json;
}

nlohmann::json CslItem(const Reference& ref, const std::string& id,
                       Encoding encoding) {
  return CslItem(ItemOf(ref, encoding), id);
}

nlohmann::json CslItem(const Item& source, const std::string& id) {
  if (IsCslRecord(source)) {
    nlohmann::json item = CslItemOfCslRecord(source);
    // The caller's id replaces one the record was read with.
    item["id"] = id;
    return item;
  }
  using enum Field;
  const auto& values = source.values;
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
        notes.push_back(std::string(FieldNames[field]) + ": " + values[field][i]);
      }
    }
  };
  // Keywords "a" and "b" become "a, b"; when no value holds text, the variable is left out rather
  // than set to "".
  auto joined = [&](FieldIndex field, const char* variable, const char* separator) {
    std::string text;
    for (const std::string& value : values[field]) {
      if (!text.empty()) text += separator;
      text += value;
    }
    if (!text.empty()) item[variable] = text;
  };
  auto names = [&](const std::vector<PersonName>& people, const char* variable) {
    for (const PersonName& person : people) {
      const nlohmann::json name = CslName(person);
      // A name with a family has no "literal", so the default "x" lets it pass; only an empty
      // literal is dropped. The array is made by the first push_back, so a record without names
      // gets no empty list.
      if (!name.value("literal", "x").empty()) item[variable].push_back(name);
    }
  };

  switch (source.kind) {
    case ItemKind::kArticle: item["type"] = "article-journal"; break;
    case ItemKind::kChapter: item["type"] = "chapter"; break;
    case ItemKind::kReport: item["type"] = "report"; break;
    case ItemKind::kOther: item["type"] = "document"; break;
  }
  single(kTitle, "title");
  names(source.authors, "author");
  std::vector<PersonName> editors;
  for (const std::string& value : values[kEditors]) editors.push_back(SplitName(value));
  names(editors, "editor");
  // The full title and the abbreviation each have a variable; a further
  // journal, which CSL has no room for, goes to the note.
  const std::string journal = source.JournalTitle();
  const std::string journalShort = source.JournalAbbreviation();
  if (!journal.empty()) item["container-title"] = journal;
  if (!journalShort.empty()) item["container-title-short"] = journalShort;
  for (const std::string& value : values[kJournal]) {
    if (value != journal && value != journalShort) notes.push_back("Journal: " + value);
  }
  if (source.kind == ItemKind::kArticle) {
    for (const std::string& book : values[kBook]) notes.push_back("Book: " + book);
  } else {
    single(kBook, "container-title");
  }
  single(kIssuer, "publisher");
  single(kCity, "publisher-place");
  single(kReportNumber, "number");
  if (!values[kDate].empty()) {
    item["issued"] = CslDate(values[kDate][0]);
    for (std::size_t i = 1; i < values[kDate].size(); ++i) notes.push_back("Date: " + values[kDate][i]);
  }
  single(kVolume, "volume");
  single(kNumber, "issue");
  single(kPages, "page");
  joined(kAbstract, "abstract", "\n\n");
  single(kLanguage, "language");
  joined(kKeywords, "keyword", ", ");
  for (FieldIndex field :
       {kOther, kCopyrightNotice, kAffiliation, kContactAddress}) {
    for (const std::string& value : values[field]) {
      notes.push_back(std::string(FieldNames[field]) + ": " + value);
    }
  }
  if (!source.doi.empty()) item["DOI"] = source.doi;
  if (!source.pmid.empty()) item["PMID"] = source.pmid;
  if (!source.pmcid.empty()) item["PMCID"] = source.pmcid;
  if (!source.url.empty()) item["URL"] = source.url;
  for (const std::string& value : values[kExtraFields]) {
    notes.push_back(std::string(FieldNames[kExtraFields]) + ": " + value);
  }
  // Must come before the note is put together: it is handed `notes`, and a line added after the
  // join would be lost.
  if (IsBibtexItem(source)) CompleteBibtexCslItem(source, item, notes);
  if (!notes.empty()) {
    std::string note;
    for (const std::string& line : notes) note += (note.empty() ? "" : "\n") + line;
    item["note"] = note;
  }
  return item;
}

std::string CslJsonItem(const Item& item, const std::string& id) {
  return ItemText(CslItem(item, id));
}

std::string CslJsonItem(const Reference& ref, const std::string& id, Encoding encoding) {
  return ItemText(CslItem(ref, id, encoding));
}

// The separator goes before an item, not after it, so no item has to know whether another follows.
// Items A and B come out as "[\n" A ",\n" B, and EndCslJsonArray adds "\n]\n".
void WriteCslJsonArrayItem(Session& out, bool firstInArray, std::string_view itemText) {
  out.Write(firstInArray ? "[\n" : ",\n");
  out.Write(itemText);
}

// With no items the opening "[" was never written, so both brackets are written here.
void EndCslJsonArray(Session& out, bool holdsItems) { out.Write(holdsItems ? "\n]\n" : "[]\n"); }

CslJsonWriter::CslJsonWriter(Session& out) : out_(out), ids_(std::make_unique<CslIds>()) {}

// Defined here because the header only declares CslIds, and unique_ptr needs the complete type to
// delete it.
CslJsonWriter::~CslJsonWriter() = default;

// IdFor remembers the ids it gave out, so it is called once for each item, in file order. Its
// result is already JSON text, which is why CslJsonItemWithId takes it and not CslJsonItem, whose
// id is plain text.
void CslJsonWriter::AddWithOwnId(const Item& item) {
  WriteCslJsonArrayItem(out_, first_, CslJsonItemWithId(item, ids_->IdFor(item)));
  first_ = false;
}

// Takes `id` as it is and does not tell `ids_`, so an id given here is not kept apart from those
// AddWithOwnId hands out.
void CslJsonWriter::Add(const Item& item, const std::string& id) {
  WriteCslJsonArrayItem(out_, first_, CslJsonItem(item, id));
  first_ = false;
}

// `first_` is still true when no item was added, which selects the empty array. The destructor
// does not end the array, so the caller has to call this once, after the last item.
void CslJsonWriter::Finish() { EndCslJsonArray(out_, !first_); }

}  // namespace refcore
