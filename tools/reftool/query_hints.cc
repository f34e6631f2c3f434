/*
 * Picks out the words of a parsed query that carry operator characters at an edge or doubled
 * inside.
 */
#include "query_hints.h"

#include <string_view>

namespace reftool {

std::vector<std::string> WordsLikeOperators(const refcore::Query& query) {
  std::vector<std::string> words;
  for (const refcore::QueryToken* token = query.First(); token != nullptr;
       token = token->Next()) {
    if (token->Kind() != refcore::QueryTokenKind::kWord) continue;
    const std::string_view word = token->Text();
    // "x&" is caught by its last character and "a||b" by the doubled bar, but a single sign
    // inside, as in "a&b", passes.
    const bool suspect =
        word.front() == '!' || word.front() == '&' || word.front() == '|' ||
        word.back() == '&' || word.back() == '|' ||
        word.find("&&") != std::string_view::npos ||
        word.find("||") != std::string_view::npos ||
        word.find('\t') != std::string_view::npos;
    if (suspect) words.emplace_back(word);
  }
  return words;
}

}  // namespace reftool
