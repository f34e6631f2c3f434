/*
 * Turns a search text into a linked list of tokens, checks which token may follow which, and runs
 * the list against a record's values. The constructor tokenizes and validates once;
 * Reference::Matches then sets the cursor to the first token and calls Evaluate, which hands each
 * word to PoolContainsWord and folds the answers with CombineTerm. The cursor is a member shared
 * by the recursive calls for groups, so two threads must not match with one Query at the same
 * time. Words are lowered while tokenizing, and the search lowers only the record's side.
 * HashNoCase stands apart from this path.
 */
#include "refcore/query.h"

#include "refcore/pool.h"

#include "refcore/byte_runs.h"

#include <cstring>
#include <new>
#include <string>

namespace refcore {
namespace {

constexpr std::uint32_t kPoolCapacity = 10000;

// Changes A to Z only, whatever the locale; bytes above 127 stay as they are.
char LowerCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The byte that lower-cases to the letter `c`, or `c` itself.
char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsParenthesis(char c) { return c == '(' || c == ')'; }

}  // namespace

// The order matters: Tokenize reserves from the pool, and Validate reads `first` and `tokensFit_`.
// A null text counts as empty, which gives a valid query that matches no record, since Evaluate
// then returns its initial false.
Query::Query(const char* text)
    : pool(std::make_unique<GBlock>(kPoolCapacity)),
      first(nullptr),
      cursor(nullptr),
      valid(0) {
  first = Tokenize(text ? text : "", pool.get());
  valid = Validate();
}

Query::~Query() = default;

// Compares the whole token, so an operator must stand alone: "a&&b" and "!cat" are plain words.
QueryTokenKind Query::ClassifyToken(std::string_view token) {
  if (token == "and" || token == "&&") return QueryTokenKind::kAnd;
  if (token == "or" || token == "||") return QueryTokenKind::kOr;
  if (token == "not" || token == "!") return QueryTokenKind::kNot;
  if (token == "(") return QueryTokenKind::kOpen;
  if (token == ")") return QueryTokenKind::kClose;
  return QueryTokenKind::kWord;
}

// Only blanks and parentheses separate tokens; a tab becomes part of a word. On a full pool the
// list built so far is returned, and `tokensFit_` makes Validate reject it.
const QueryToken* Query::Tokenize(const char* text, GBlock* tokens) {
  std::string lowered(text);
  for (char& c : lowered) c = LowerCase(c);

  QueryToken* head = nullptr;
  QueryToken* tail = nullptr;
  std::size_t at = 0;
  const std::size_t end = lowered.size();
  while (true) {
    while (at < end && lowered[at] == ' ') ++at;
    if (at == end) break;
    std::size_t stop = at;
    while (stop < end && lowered[stop] != ' ' && !IsParenthesis(lowered[stop])) {
      ++stop;
    }
    // A parenthesis is always a token of its own.
    const std::size_t length = stop == at ? 1 : stop - at;
    const std::string_view token(lowered.data() + at, length);

    void* room = tokens->Add(sizeof(QueryToken));
    if (!GBlock::Holds(room)) {
      tokensFit_ = false;
      break;
    }
    auto* node = new (room) QueryToken;
    const auto kind = static_cast<std::int16_t>(ClassifyToken(token));
    // Copied as bytes, because the node's place in the pool need not be aligned for an int16.
    std::memcpy(node->kind_, &kind, sizeof kind);
    // The links measure from their own address, so they are set in the pool, not copied in from
    // elsewhere.
    node->text_.set(nullptr);
    node->next_.set(nullptr);
    if (node->Kind() == QueryTokenKind::kWord) {
      // The extra byte is readable, at the latest as the string's own NUL; it is overwritten with
      // the terminator below.
      void* word = tokens->Add(token.data(), token.size() + 1);
      if (!GBlock::Holds(word)) {
        tokensFit_ = false;
        break;
      }
      static_cast<char*>(word)[token.size()] = '\0';
      node->text_.set(static_cast<char*>(word));
    }
    // Linking comes last, so a node whose word found no room never enters the list.
    if (tail != nullptr) {
      tail->next_.set(node);
    } else {
      head = node;
    }
    tail = node;

    // For "cat)" the word runs from 0 to 3 and `at` becomes 3; the parenthesis then has stop ==
    // at, length 1, and `at` becomes 4, the end.
    if (stop == end) break;
    // After a word that a parenthesis ended, that parenthesis is next.
    at = (stop > at && IsParenthesis(lowered[stop])) ? stop : stop + 1;
  }
  return head;
}

bool Query::Validate() const {
  if (!tokensFit_) return false;
  if (first == nullptr) return true;
  using K = QueryTokenKind;
  // Two words in a row are refused, as are "not not" and a "not" directly after an opening
  // parenthesis.
  auto allowed = [](K token, K next) {
    switch (token) {
      case K::kWord:
      case K::kClose:
        return next == K::kAnd || next == K::kOr || next == K::kClose;
      case K::kAnd:
      case K::kOr:
        return next == K::kWord || next == K::kNot || next == K::kOpen;
      case K::kNot:
        return next == K::kWord || next == K::kOpen;
      case K::kOpen:
        return next == K::kWord || next == K::kOpen;
    }
    return false;
  };
  int depth = 0;
  const QueryToken* token = first;
  // The loop checks pairs and ends on the last token, whose closing parenthesis is therefore
  // counted after it: "(cat)" goes to depth 1, then back to 0.
  for (; token->Next() != nullptr; token = token->Next()) {
    if (!allowed(token->Kind(), token->Next()->Kind())) return false;
    if (token->Kind() == K::kOpen) ++depth;
    if (token->Kind() == K::kClose) --depth;
  }
  if (token->Kind() == K::kClose) --depth;
  return (token->Kind() == K::kWord || token->Kind() == K::kClose) &&
         depth == 0;
}

bool Query::Evaluate(const Reference& ref) {
  bool running = false;
  // Starting from false with kOr makes the first term the result. There is no precedence: with
  // only "cat" present, "cat or dog and bird" gives true, true, then false.
  QueryTokenKind op = QueryTokenKind::kOr;
  bool negate = false;
  for (; cursor != nullptr && cursor->Kind() != QueryTokenKind::kClose;
       cursor = cursor->Next()) {
    switch (cursor->Kind()) {
      case QueryTokenKind::kWord:
        running = CombineTerm(running, PoolContainsWord(ref, cursor->Text()),
                              op, negate);
        negate = false;
        break;
      case QueryTokenKind::kAnd:
      case QueryTokenKind::kOr:
        op = cursor->Kind();
        break;
      case QueryTokenKind::kNot:
        negate = true;
        break;
      // The recursive call has its own `op` and `negate`, so the outer ones still apply to the
      // group's result. The loop's step then moves past the closing parenthesis.
      case QueryTokenKind::kOpen: {
        cursor = cursor->Next();
        const bool group = Evaluate(ref);
        running = CombineTerm(running, group, op, negate);
        negate = false;
        // The cursor is on the group's closing parenthesis, or at the end of
        // a group that was never closed.
        if (cursor == nullptr) return running;
        break;
      }
      case QueryTokenKind::kClose:
        break;
    }
  }
  return running;
}

bool Reference::Matches(Query& query) const {
  if (!query.IsValid()) return false;
  // Evaluate leaves the cursor where it stopped, so it is reset here for each record.
  query.cursor = query.first;
  return query.Evaluate(*this);
}

// An `op` other than kAnd acts as kOr.
bool CombineTerm(bool running, bool term, QueryTokenKind op, bool negate) {
  if (negate) term = !term;
  return op == QueryTokenKind::kAnd ? (running && term) : (running || term);
}

const char* FindCharNoCase(const char* from, std::size_t count, char c) {
  const char upper = UpperCase(c);
  // The search takes three bytes; the upper-case one is given twice to fill the third place. `c`
  // must be lower-case, or its other case is missed.
  const std::size_t at = FindFirstOf(from, count, c, upper, upper);
  return at < count ? from + at : nullptr;
}

bool MatchWordAt(std::string_view word, const char* at) {
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (LowerCase(at[k]) != word[k]) return false;
  }
  return true;
}

namespace {

// The first byte at or after `from`, before `end`, that is `c` in either
// case or the NUL that ends the value; null when there is none.
const char* FindCharOrEnd(const char* from, const char* end, char c) {
  const auto count = static_cast<std::size_t>(end - from);
  const std::size_t at = FindFirstOf(from, count, c, UpperCase(c), '\0');
  return at < count ? from + at : nullptr;
}

// Whether `word` occurs in the NUL-terminated `text`, which lies before
// `end` (the pool's fill level), so that no scan passes the pool's bytes.
bool TextContainsWord(const char* text, const char* end, std::string_view word) {
  // After a failed comparison the scan resumes one byte on, so overlapping starts count: "aab" is
  // found in "aaab" at offset 1. Matches inside longer words count too, as "cat" in "education".
  for (const char* at = text;; ++at) {
    at = FindCharOrEnd(at, end, word[0]);
    if (at == nullptr || *at == '\0') return false;
    // The comparison stops at the first difference, at the latest at the
    // text's NUL, which no word character equals.
    if (MatchWordAt(word, at)) return true;
  }
}

}  // namespace

bool PoolContainsWord(const Reference& ref, std::string_view word) {
  // TextContainsWord reads word[0], so an empty word must stop here.
  if (word.empty()) return false;
  const GBlock* pool = ref.Pool();
  const char* end = reinterpret_cast<const char*>(pool->Base()) + pool->used();
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    for (const ValueNode* node = ref.FirstValue(field); node != nullptr;
         node = node->Next()) {
      if (TextContainsWord(node->Text(), end, word)) return true;
    }
  }
  return false;
}

std::uint16_t HashNoCase(const char* text) {
  std::uint16_t h = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(LowerCase(*p));
    // The cast keeps 16 bits; the next line folds larger values below 0x4000, moving bit 15 into
    // bit 0. For "abcde", 8272 * 4 + 101 = 33189 becomes 420.
    h = static_cast<std::uint16_t>(h * 4 + c);
    if (h >= 0x4000) h = static_cast<std::uint16_t>((h ^ (h >> 15)) & 0x3FFF);
  }
  return h;
}

}  // namespace refcore
