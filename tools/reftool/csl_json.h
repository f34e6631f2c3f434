// CSL-JSON, the bibliography data that citation processors and reference
// managers read: one item per record, with names split into family and
// given, dates as date-parts, and every value that fits no CSL variable
// kept in "note".
#ifndef TOOLS_REFTOOL_CSL_JSON_H_
#define TOOLS_REFTOOL_CSL_JSON_H_

#include <string>

#include <nlohmann/json.hpp>

#include "item.h"
#include "refcore/record.h"
#include "refcore/session.h"

namespace reftool {

// The CSL name of `name` (see SplitName): "family", "given" and "suffix",
// or a "literal".
nlohmann::json CslName(const std::string& name);
// The same for a name already split.
nlohmann::json CslName(const PersonName& name);

// The CSL-JSON item of `item`; `id` becomes its "id". The journal's full
// title is "container-title" and its abbreviation "container-title-short"
// (Item::JournalTitle, Item::JournalAbbreviation); collective authors are
// literal authors after the personal ones; the DOI, PMID and PMCID have
// variables of their own. A value that reached a variable is not repeated
// in the note.
nlohmann::json CslItem(const Item& item, const std::string& id);

// The CSL-JSON item of one record, read in `encoding`.
nlohmann::json CslItem(const refcore::Reference& ref, const std::string& id,
                       Encoding encoding);

// Writes items as one JSON array to a session (streams.h), one item at a
// time; the session's line end ends each line.
class CslJsonWriter {
 public:
  // Writes to `out`, which stays the caller's and must outlive the writer.
  explicit CslJsonWriter(refcore::Session& out) : out_(out) {}
  void Add(const nlohmann::json& item);
  // Ends the array.
  void Finish();

 private:
  refcore::Session& out_;
  bool first_ = true;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_CSL_JSON_H_
