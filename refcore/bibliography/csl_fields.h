// The CSL-JSON variables of an item on a record and back: the reader of the
// CSL-JSON plug-in stores an item's members with StoreCslItem, and the
// CSL-JSON writer gives a record so stored back as the item it was
// (CslItemOfCslRecord). Not installed: the plug-in's own business and the
// library's.
//
// A record read from CSL-JSON keeps in its extra lines, each a compact JSON
// object: first the item's "id" and "type" ({"id":"x","type":"book"}, the
// members it has, in that order), then, in the item's order, one line
// ({"DOI":"10.1/x"}) for each variable that no field takes, or that a field
// cannot give back exactly (a number, a name with particles, a season).
#ifndef REFCORE_BIBLIOGRAPHY_CSL_FIELDS_H_
#define REFCORE_BIBLIOGRAPHY_CSL_FIELDS_H_

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "refcore/bibliography/item.h"
#include "refcore/record.h"

namespace refcore {

// One member of an item as its reader found it: the name decoded; for a
// string its decoded text (`json` is then empty: AppendJsonString makes it
// where it is needed), for any other value its compact JSON text (no blank
// outside strings, strings escaped as AppendJsonString does).
struct CslMember {
  std::string name;
  std::string json;
  bool isString = false;
  std::string text;
};

// Appends `text` as the JSON library writes a string, quotes included: '"',
// '\\' and the control characters escaped, the rest as it stands.
void AppendJsonString(std::string& out, std::string_view text);

// Stores the item of `members` (in the item's order) on `ref`, which the
// caller cleared: title, container-title (Journal for article-journal,
// article-magazine and article-newspaper items, Book otherwise), author,
// editor, issued, volume, issue, page, publisher, publisher-place, abstract,
// keyword (split at commas where ", " joins the parts back), language, note
// (Other) and number (Report number, for a report) in fields, every other
// member in the extra lines. A value that its field would not give back as
// it stands (see the header comment) is kept in an extra line as well.
void StoreCslItem(std::span<const CslMember> members, Reference& ref);

// Whether `line`, a record's first extra line, is the id-and-type line of a
// record read from CSL-JSON.
bool IsCslIdLine(std::string_view line);

// Whether `item` is a record read from CSL-JSON (by its first extra line).
bool IsCslRecord(const Item& item);

// The "id" of the item `item` gives, as compact JSON text, or "" when it
// gives none (a record of another format, or an item without one).
std::string CslRecordId(const Item& item);

// The CSL-JSON text of `item` (as CslJsonItem writes it) with `idJson`, a
// JSON value as text, as its "id" ("" for none: a CSL record read without
// one). A record read from CSL-JSON gives back
// its type and every variable it was read with.
std::string CslJsonItemWithId(const Item& item, std::string_view idJson);

// What the BibTeX writer takes from a record read from CSL-JSON.
struct CslBibtex {
  // The entry type of the item's type ("article-journal" as "article",
  // "paper-conference" as "inproceedings", ...), or null for a record of
  // another format, or a type without one (the writer then chooses).
  const char* type = nullptr;
  // The entry's key from the item's id: its letters, digits and
  // "-_:./+", or "" (the writer makes one of the names and the year).
  std::string key;
  // Fields for variables that BibTeX names ("ISBN" as "isbn", "ISSN" as
  // "issn"), the values as they stand.
  std::vector<std::pair<std::string, std::string>> fields;
  // The record's extra lines that go to the note: all of them for a record
  // of another format; for a CSL record those of no field.
  std::vector<std::string> noteLines;
};

// What `item` gives the BibTeX writer (see CslBibtex).
CslBibtex CslBibtexOf(const Item& item);

// Hands out the ids of one CSL-JSON file, each one once: an item's own id
// (CslRecordId) where it has one, else "ref" and the item's number in the
// file ("ref1" for the first); an id given out already gets "-2", "-3", ...
// added. A number and a string of the same text are the same id. An item
// read from CSL-JSON without an id gets none ("").
class CslIds {
 public:
  // The id of `item`, the next item of the file, as JSON text.
  std::string IdFor(const Item& item);

 private:
  std::unordered_set<std::string> used_;
  long count_ = 0;
};

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_CSL_FIELDS_H_
