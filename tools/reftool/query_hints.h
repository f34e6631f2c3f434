// Hints about a search query that the query rules accept but that likely
// mean something else than the user typed.
#ifndef TOOLS_REFTOOL_QUERY_HINTS_H_
#define TOOLS_REFTOOL_QUERY_HINTS_H_

#include <string>
#include <vector>

#include "refcore/query.h"

namespace reftool {

// The words of `query` (as the query rules split it, lower-cased) that look
// like an operator typed without blanks around it: "!x", "a&&b", "|x",
// "x||", or a word holding a tab (only blanks separate words). Each is
// searched as a word of its own, which a value rarely holds.
std::vector<std::string> WordsLikeOperators(const refcore::Query& query);

}  // namespace reftool

#endif  // TOOLS_REFTOOL_QUERY_HINTS_H_
