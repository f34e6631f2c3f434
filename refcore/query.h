// Query: a boolean word search over references, as a user types it: words
// joined by "and" ("&&"), "or" ("||") and "not" ("!"), grouped with
// parentheses, evaluated strictly from left to right.
#ifndef REFCORE_QUERY_H_
#define REFCORE_QUERY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "refcore/record.h"

namespace refcore {

enum class QueryTokenKind : std::int16_t {
  kWord = 1,
  kAnd = 2,
  kOr = 3,
  kOpen = 4,
  kClose = 5,
  kNot = 6,
};

// One token, a reservation in its query's pool; valid while the query lives.
class QueryToken {
 public:
  QueryTokenKind Kind() const {
    std::int16_t kind;
    std::memcpy(&kind, kind_, sizeof kind);
    return static_cast<QueryTokenKind>(kind);
  }
  // The lower-cased word, for a word token; null for the others.
  const char* Text() const { return text_.get(); }
  const QueryToken* Next() const { return next_.get(); }

 private:
  friend class Query;
  unsigned char kind_[2];
  PoolLink<char> text_;
  PoolLink<QueryToken> next_;
};

class Query {
 public:
  // Takes `text` apart into tokens kept in the query's own 10000-byte pool
  // and validates them. A text or token of any length is taken whole; a
  // query whose tokens do not fit the pool is invalid.
  explicit Query(const char* text);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Whether the tokens follow each other as the grammar allows and the
  // parentheses balance.
  bool IsValid() const { return valid != 0; }

  // The first token, or null for a text without tokens. Valid while the
  // query lives.
  const QueryToken* First() const { return first; }

  // The kind of one token's text (already lower-cased).
  static QueryTokenKind ClassifyToken(std::string_view token);

  // Evaluates the tokens from the cursor on against `ref`, up to the end or
  // to a closing parenthesis (where the cursor stays). Used by
  // Reference::Matches, which starts the cursor at the first token.
  bool Evaluate(const Reference& ref);

 private:
  friend class Reference;
  const QueryToken* Tokenize(const char* text, GBlock* pool);
  bool Validate() const;

  std::unique_ptr<GBlock> pool;
  const QueryToken* first;
  const QueryToken* cursor;
  std::uint8_t valid;
  bool tokensFit_ = true;
};

// The running result combined with one term under the pending operator
// (kAnd or kOr), the term inverted first when `negate` is on.
bool CombineTerm(bool running, bool term, QueryTokenKind op, bool negate);

// True when `word` (lower-case, not empty) occurs in one of the values that
// `ref`'s pool holds, comparing A to Z without case; never across two
// values, and never in the pool's own bookkeeping.
bool PoolContainsWord(const Reference& ref, std::string_view word);

// The first of the `count` bytes from `from` whose lower-cased value is `c`,
// or null.
const char* FindCharNoCase(const char* from, std::size_t count, char c);

// True when every character of `word` equals the lower-cased byte at the
// same offset from `at` (`at` must have room for the whole word).
bool MatchWordAt(std::string_view word, const char* at);

// A case-insensitive hash of `text`, from 0 to 16383.
std::uint16_t HashNoCase(const char* text);

}  // namespace refcore

#endif  // REFCORE_QUERY_H_
