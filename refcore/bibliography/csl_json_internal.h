// The CSL-JSON items as JSON values, for the library itself and its tests.
// Not installed: the JSON library stays out of the hosts' headers, which
// give items as text (csl_json.h).
#ifndef REFCORE_BIBLIOGRAPHY_CSL_JSON_INTERNAL_H_
#define REFCORE_BIBLIOGRAPHY_CSL_JSON_INTERNAL_H_

#include <string>

#include <nlohmann/json.hpp>

#include "refcore/bibliography/csl_json.h"
#include "refcore/bibliography/item.h"
#include "refcore/record.h"

namespace refcore {

// The CSL name of `name` (see SplitName): "family", "given" and "suffix",
// or a "literal".
nlohmann::json CslName(const std::string& name);
// The same for a name already split.
nlohmann::json CslName(const PersonName& name);

// The item that CslJsonItem gives as text, as a JSON value.
nlohmann::json CslItem(const Item& item, const std::string& id);

// The same for one record, read in `encoding`.
nlohmann::json CslItem(const Reference& ref, const std::string& id, Encoding encoding);

// The item of a record read from CSL-JSON (IsCslRecord, csl_fields.h): its
// type and every variable it was read with, its id as read.
nlohmann::json CslItemOfCslRecord(const Item& item);

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_CSL_JSON_INTERNAL_H_
