/*
 * Checks queries from their text to their result: a Query splits its text into a chain of tokens,
 * says whether they form a valid expression, and is then matched against records made with Fill.
 * Tables of cases cover the splitting and the meaning of expressions, and further tests cover
 * value boundaries, letter case, long input and reuse of a query. The last tests call the search,
 * hash and combining helpers directly.
 */
#include "refcore/query.h"

#include <gtest/gtest.h>

#include "support.h"

namespace refcore {
namespace {

using testing_support::Fill;
using testing_support::MessageCapture;
using enum refcore::Field;

std::vector<QueryTokenKind> Kinds(const Query& query) {
  std::vector<QueryTokenKind> kinds;
  for (const QueryToken* t = query.First(); t != nullptr; t = t->Next()) {
    kinds.push_back(t->Kind());
  }
  return kinds;
}

TEST(QueryTest, Tokenize) {
  using K = QueryTokenKind;
  // Parentheses split words wherever they stand, but the operator signs count only as words of
  // their own: "a&&b" and "!a" are plain words. A tab does not separate, so "a\tb" is one word.
  const struct {
    const char* text;
    std::vector<K> kinds;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a(b)", {K::kWord, K::kOpen, K::kWord, K::kClose}},
      {"AND && Or || NOT ! ( )",
       {K::kAnd, K::kAnd, K::kOr, K::kOr, K::kNot, K::kNot, K::kOpen, K::kClose}},
      {"a&&b !a", {K::kWord, K::kWord}},
      {"((x))", {K::kOpen, K::kOpen, K::kWord, K::kClose, K::kClose}},
      {"a\tb", {K::kWord}},
  };
  for (const auto& c : cases) {
    Query query(c.text);
    EXPECT_EQ(Kinds(query), c.kinds) << '"' << c.text << '"';
  }
  Query words("Heart (LIVER)");
  EXPECT_STREQ(words.First()->Text(), "heart");
  // Two steps on from "heart", past the opening parenthesis. Words are kept in small letters
  // whatever the case of the query.
  EXPECT_STREQ(words.First()->Next()->Next()->Text(), "liver");
}

TEST(QueryTest, ExamplesMeanWhatTheySay) {
  Reference heart, heartAttack, liver, liverwort, both, heartFailure;
  Fill(heart, {{kTitle, "heart"}});
  Fill(heartAttack, {{kTitle, "Heart"}, {kKeywords, "attack"}});
  Fill(liver, {{kTitle, "LIVER"}});
  Fill(liverwort, {{kAbstract, "Liverwort"}});
  Fill(both, {{kTitle, "heart"}, {kAuthors, "liver"}});
  Fill(heartFailure, {{kTitle, "heart failure"}});
  const std::vector<const Reference*> refs = {&heart, &heartAttack, &liver,
                                              &liverwort, &both, &heartFailure};
  // Operators apply from left to right without precedence: "liver or heart and failure" means
  // (liver or heart) and failure, so only the last record matches. A leading operator works on
  // false, which is why "or liver" acts as "liver" and "and liver" matches nothing. Parentheses in
  // the wrong order can still be valid if their numbers agree, as in "liver ) and ( kidney". "not"
  // may open a query or follow "and", but not come right after "(" or another "not".
  const struct {
    const char* text;
    bool valid;
    std::vector<bool> matches;  // for refs, in order
  } cases[] = {
      {"heart and not (attack or failure)", true, {1, 0, 0, 0, 1, 0}},
      {"(liver)", true, {0, 0, 1, 1, 1, 0}},
      {"Liver", true, {0, 0, 1, 1, 1, 0}},
      {"art", true, {1, 1, 0, 0, 1, 1}},
      {"liver or heart and failure", true, {0, 0, 0, 0, 0, 1}},
      {"heart and attack or liver", true, {0, 1, 1, 1, 1, 0}},
      {"not heart", true, {0, 0, 1, 1, 0, 0}},
      {"or liver", true, {0, 0, 1, 1, 1, 0}},
      {"and liver", true, {0, 0, 0, 0, 0, 0}},
      {"liver ) and ( kidney", true, {0, 0, 1, 1, 1, 0}},
      {") and ( liver", true, {0, 0, 0, 0, 0, 0}},
      {"", true, {0, 0, 0, 0, 0, 0}},
      {"  ", true, {0, 0, 0, 0, 0, 0}},
      {"liver kidney", false, {0, 0, 0, 0, 0, 0}},
      {"( not liver )", false, {0, 0, 0, 0, 0, 0}},
      {"not not liver", false, {0, 0, 0, 0, 0, 0}},
      {"liver and", false, {0, 0, 0, 0, 0, 0}},
      {"(liver", false, {0, 0, 0, 0, 0, 0}},
      {"(liver))", false, {0, 0, 0, 0, 0, 0}},
      {"()", false, {0, 0, 0, 0, 0, 0}},
      {"a(b)", false, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Query query(c.text);
    EXPECT_EQ(query.IsValid(), c.valid) << c.text;
    // Invalid queries are matched too, and must find nothing in any record.
    for (std::size_t i = 0; i < refs.size(); ++i) {
      EXPECT_EQ(refs[i]->Matches(query), c.matches[i])
          << '"' << c.text << "\" against record " << i;
    }
  }
}

TEST(QueryTest, OneLetterWordsMatchOnlyValues) {
  Reference ref;
  Fill(ref, {{kTitle, "heart"}});
  // The pool's own bytes (the head table's length 80 is 'P') never match.
  Query p("p");
  EXPECT_FALSE(ref.Matches(p));
  Query h("H");
  EXPECT_TRUE(ref.Matches(h));
  Reference empty;
  EXPECT_FALSE(empty.Matches(p));
}

TEST(QueryTest, WordsNeverSpanTwoValues) {
  Reference ref;
  // "cd" occurs only where the end of the first value would meet the start of the second.
  Fill(ref, {{kTitle, "abc"}, {kTitle, "def"}});
  Query query("cd");
  EXPECT_FALSE(ref.Matches(query));
}

TEST(QueryTest, BytesAbove127CompareByteForByte) {
  Reference ref;
  Fill(ref, {{kTitle, "\xC9t\xC9"}});  // Latin-1 capital E acute
  Query capital("\xC9t\xC9");
  // 0xC9 and 0xE9 differ by 0x20, just as ASCII capitals and small letters do, so folding case by
  // that bit alone would wrongly match here.
  Query small("\xE9t\xE9");
  EXPECT_TRUE(ref.Matches(capital));
  EXPECT_FALSE(ref.Matches(small));
}

TEST(QueryTest, WordsAtEveryOffsetOfLongValues) {
  // Exercises the 16-byte scan and its tail.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string text(40, '.');
    // Near the end the value grows to hold the whole word: at 39 it becomes 42 characters long.
    // From 37 on, the word ends the value.
    text.replace(at, 3, "xYz");
    text.resize(std::max<std::size_t>(at + 3, 40));
    Reference ref;
    Fill(ref, {{kAbstract, text}});
    Query query("XyZ");
    EXPECT_TRUE(ref.Matches(query)) << at;
    // Its first three letters are found at every offset, so the search must fail on the fourth, at
    // a dot or at the end of the value.
    Query missing("xyzz");
    EXPECT_FALSE(ref.Matches(missing)) << at;
  }
}

TEST(QueryTest, SameQueryAgainstManyRecords) {
  Query query("liver and not heart");
  Reference a, b;
  Fill(a, {{kTitle, "liver"}});
  Fill(b, {{kTitle, "liver heart"}});
  // The second round shows that matching leaves nothing behind in the query that would change a
  // later result.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(a.Matches(query));
    EXPECT_FALSE(b.Matches(query));
  }
}

TEST(QueryTest, LongTextsAndTokensAreTakenWhole) {
  const std::string longWord(500, 'q');
  Reference ref;
  Fill(ref, {{kAbstract, "x" + longWord + "x"}});
  Query query(longWord.c_str());
  EXPECT_TRUE(query.IsValid());
  EXPECT_TRUE(ref.Matches(query));

  std::string longText;
  // Makes 12000 blanks before the only word, a long text that needs just one token.
  for (int i = 0; i < 2000; ++i) longText += "      ";
  longText += "q";
  Query spaced(longText.c_str());
  EXPECT_TRUE(spaced.IsValid());
  EXPECT_TRUE(ref.Matches(spaced));
}

TEST(QueryTest, TokensThatDoNotFitMakeTheQueryInvalid) {
  MessageCapture messages;
  std::string text = "a";
  // Gives 2001 words and 2000 operators in 10001 characters. The text is shorter than the 12001
  // characters accepted above, so it is the number of tokens that fails.
  for (int i = 0; i < 2000; ++i) text += " or a";
  Query query(text.c_str());
  EXPECT_FALSE(query.IsValid());
  Reference ref;
  Fill(ref, {{kTitle, "a"}});
  // The record holds "a", so running just the tokens that did fit could match; an invalid query
  // must not be run at all.
  EXPECT_FALSE(ref.Matches(query));
  EXPECT_FALSE(messages.messages().empty());
}

TEST(FindCharNoCaseTest, EitherCaseWithinTheCount) {
  // "X" is at offset 16, so a count of 16 ends right before it and 17 just takes it in.
  const std::string text = "0123456789abcdefXyz\xC9";
  const struct {
    std::size_t count;
    char c;
    std::ptrdiff_t expected;  // offset, or -1 for none
  } cases[] = {
      {text.size(), 'x', 16}, {text.size(), 'y', 17}, {16, 'x', -1},
      {text.size(), '9', 9},  {text.size(), '\xC9', 19}, {text.size(), '\xE9', -1},
      {0, '0', -1},           {17, 'x', 16},
  };
  for (const auto& c : cases) {
    const char* found = FindCharNoCase(text.data(), c.count, c.c);
    EXPECT_EQ(found ? found - text.data() : -1, c.expected) << c.c << " in " << c.count;
  }
}

TEST(HashNoCaseTest, KnownValues) {
  EXPECT_EQ(HashNoCase(""), 0);
  EXPECT_EQ(HashNoCase("abc"), 2043);
  EXPECT_EQ(HashNoCase("ABC"), 2043);
  EXPECT_EQ(HashNoCase("abcde"), 420);
  // 16383 is the largest 14-bit value; high bytes must neither exceed it nor, through signed char,
  // make the result wrong.
  EXPECT_LE(HashNoCase("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), 16383);
}

TEST(CombineTermTest, NegationComesFirst) {
  // The last argument negates the term before the operator applies: false or not false is true,
  // and true and not true is false. The third case has no negation.
  EXPECT_TRUE(CombineTerm(false, false, QueryTokenKind::kOr, true));
  EXPECT_FALSE(CombineTerm(true, true, QueryTokenKind::kAnd, true));
  EXPECT_TRUE(CombineTerm(true, false, QueryTokenKind::kOr, false));
}

}  // namespace
}  // namespace refcore
