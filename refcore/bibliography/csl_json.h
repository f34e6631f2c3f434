// CSL-JSON, the bibliography data that citation processors and reference
// managers read: one item per record, with names split into family and
// given, dates as date-parts, and every value that fits no CSL variable
// kept in "note". Items are given as JSON text.
#ifndef REFCORE_BIBLIOGRAPHY_CSL_JSON_H_
#define REFCORE_BIBLIOGRAPHY_CSL_JSON_H_

#include <memory>
#include <string>
#include <string_view>

#include "refcore/bibliography/item.h"
#include "refcore/record.h"

namespace refcore {

class Session;
class CslIds;

// The CSL-JSON item of `item` as JSON text: an object with its members in
// name order, indented by two blanks a level, lines ended by "\n", no line
// end after the closing brace. `id` becomes its "id". The journal's full
// title is "container-title" and its abbreviation "container-title-short"
// (Item::JournalTitle, Item::JournalAbbreviation); collective authors are
// literal authors after the personal ones; the DOI, PMID and PMCID have
// variables of their own. A value that reached a variable is not repeated
// in the note. Bytes of an item made by hand that are not UTF-8 become
// U+FFFD.
std::string CslJsonItem(const Item& item, const std::string& id);

// The CSL-JSON item of one record, read in `encoding`.
std::string CslJsonItem(const Reference& ref, const std::string& id, Encoding encoding);

// Writes `itemText` (CslJsonItem) into a JSON array in `out`: after the
// array's opening "[" when it is the array's first item, else after a
// comma. EndCslJsonArray ends the array.
void WriteCslJsonArrayItem(Session& out, bool firstInArray, std::string_view itemText);
// Ends a JSON array of items in `out`; one that holds none is "[]".
void EndCslJsonArray(Session& out, bool holdsItems);

// Writes items as one JSON array to a session (streams.h), one item at a
// time; the session's line end ends each line.
class CslJsonWriter {
 public:
  // Writes to `out`, which stays the caller's and must outlive the writer.
  explicit CslJsonWriter(Session& out);
  ~CslJsonWriter();
  // Writes the item of `item` (CslJsonItem) with `id`.
  void Add(const Item& item, const std::string& id);
  // Writes the item of `item` with the next id of the file (CslIds,
  // csl_fields.h): a record read from CSL-JSON keeps its id, variables and
  // their order; any other record is written as Add writes it, with "ref"
  // and its number in the file.
  void AddWithOwnId(const Item& item);
  // Ends the array; an array of no item is "[]".
  void Finish();

 private:
  Session& out_;
  bool first_ = true;
  std::unique_ptr<CslIds> ids_;
};

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_CSL_JSON_H_
