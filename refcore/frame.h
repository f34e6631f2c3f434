// The plug-in frame: what every format plug-in shares. A format describes
// itself in one FormatDescriptor (its identity texts, its line classifier,
// its store step, its continuation rule and its writer); the frame runs the
// record loop and provides the nine exports that a host calls by name.
//
// A plug-in's shared library consists of its format and one line:
//   REFCORE_EXPORT_FORMAT(myformat::kFormat)
#ifndef REFCORE_FRAME_H_
#define REFCORE_FRAME_H_

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "refcore/layout_stamp.h"
#include "refcore/record.h"
#include "refcore/session.h"

namespace refcore {

// Tag index of a continuation line, in every format.
inline constexpr std::int16_t kContinuation = -1;

// FormatDescriptor::openingTag of a format whose records may begin with any
// line.
inline constexpr std::int16_t kAnyLineOpens = -2;

// One classified line of a record. The record loop keeps two in each
// session and every classification overwrites one of them.
struct LineRecord {
  // What textLength holds until the classifier sets it.
  static constexpr std::size_t kUnmeasured = ~std::size_t{0};

  // The tag index the format gave the line, or kContinuation.
  std::int16_t tag = kContinuation;
  // The value part of the line, NUL-terminated; usually points into `line`,
  // or into the line that Session::ReadLineInPlace gave (which the format
  // may change in place as well). Valid until the next classification.
  const char* text = "";
  // The length of `text` when the classifier knows it (a line read in place
  // comes with its length), else kUnmeasured and the frame measures it.
  std::size_t textLength = kUnmeasured;
  // Set by the record loop before each classification: the tag index of the
  // last tag line of the record (the tag a continuation line would carry
  // on), or kContinuation before the first. A classifier may give a
  // continuation line this tag, to make it a value of its own: a format
  // whose lists go on with one item a line, and whose other values go on
  // over lines, tells the two apart by the tag.
  std::int16_t previousTag = kContinuation;
  // The line as Session::ReadLine gave it; the format may change it in place.
  char line[Session::kLineBufferSize];
};

// How a continuation line carries on a value.
enum class ContinuationRule {
  // Appended to the pending value after a separator: a value and its
  // continuation lines arrive at the store step as one text.
  kJoin,
  // As kJoin, but the blanks and tabs the pending value ends with are taken
  // off first, so that a line that its exporter ended with a blank (as
  // PubMed wraps its lines) meets the next at the separator alone. The
  // writers break only at a blank with no blank or tab beside it, so what
  // they write still reads back exactly.
  kJoinAtOneSeparator,
  // Every line is a value of its own, stored under the last tag.
  kPerLine,
};

// How the frame stores a value collected under a tag.
enum class StoreKind : std::uint8_t {
  // As a new last value of the tag's field.
  kAppend,
  // As the field's value when it has none yet; a later one is dropped.
  kFirstOnly,
  // Through the format's own author step (FormatDescriptor::storeAuthors).
  kAuthors,
  // Through the format's own source-line step
  // (FormatDescriptor::storeSource).
  kSource,
};

// One tag of a format: the tag as it stands in a line, the field it fills
// and how. A format's tags are one constexpr array of these; a line's tag
// index is its position there, and every index past the end (a tag the
// format does not know) stores the whole line in kExtraFields.
struct TagRule {
  const char* tag;
  Field field;
  StoreKind store;
};

// Which characters may stand in a tag, for TagLineShape.
enum class TagCharacters : std::uint8_t {
  kCapital,               // A to Z
  kCapitalOrDigit,        // A to Z and 0 to 9
  kAny,                   // any character but NUL
  kNoBlank,               // any but NUL, blank and tab
  kNoBlankOrHyphen,       // any but NUL, blank, tab and '-'
  kNoBlankHyphenOrDigit,  // any but NUL, blank, tab, '-' and 0 to 9
};

// What may follow the tag (and mark) of a tag line, for TagLineShape.
enum class ValueStart : std::uint8_t {
  kAnything,
  // A blank, or the end of the line.
  kBlankOrEnd,
  // The end of the line, or a blank that no other blank follows.
  kOneBlankOrEnd,
};

// The shape of a format's tag lines, as its writer tells an extra value
// (a whole line the reader kept in kExtraFields) that is one of them: a
// tag of minTagLength to maxTagLength characters (the first of the kind
// firstCharacter, the others of otherCharacters), blanks up to markColumn,
// one of the characters of `marks` (nothing when it is empty), then what
// valueStart allows. RIS's "XY  - value" is a capital, a capital or digit,
// blanks to column 4, "-", then a blank or the end.
struct TagLineShape {
  TagCharacters firstCharacter = TagCharacters::kNoBlank;
  TagCharacters otherCharacters = TagCharacters::kNoBlank;
  std::uint8_t minTagLength = 1;
  std::uint8_t maxTagLength = 2;
  std::uint8_t markColumn = 2;
  std::string_view marks = "";
  ValueStart valueStart = ValueStart::kBlankOrEnd;
  // Tags not in the table whose lines end a record ("ER"): such a line is
  // never an extra line, since it would end the record read back.
  std::array<std::string_view, 2> closingTags{};
};

struct FormatDescriptor {
  // The library's descriptive text (not read by hosts).
  const char* moduleDescription;
  // GETDESCRIPTION: the format's display name.
  const char* displayName;
  // GETEXTENSION: the default file extension, without a dot.
  const char* extension;

  // Reads exactly one line from `in` into `record.line` and classifies it.
  // Returns false for a line that is no part of a record (one that ends a
  // record, or one to skip before a record); otherwise fills `record.tag`
  // and `record.text`.
  bool (*classifyLine)(Session& in, LineRecord& record);

  // The format's tags; classifyLine gives a line the index of its tag here,
  // or any index past the end (or kContinuation for text ahead of the first
  // tag line) for one that goes to kExtraFields.
  std::span<const TagRule> tags;

  // The store steps of StoreKind::kAuthors and StoreKind::kSource: they
  // store one collected value into `ref`. The author step's `text` holds
  // `length` characters, none of them NUL, then a NUL, and the step may
  // change them in place. Null for a format whose table names neither.
  void (*storeAuthors)(char* text, std::size_t length, Reference& ref) = nullptr;
  void (*storeSource)(std::string_view text, Reference& ref) = nullptr;

  ContinuationRule continuation = ContinuationRule::kJoin;
  // Put between a pending value and a continuation line under kJoin and
  // kJoinAtOneSeparator.
  const char* separator = " ";

  // The tag index of the line that opens a record ("TY" in RIS), or
  // kAnyLineOpens. When set, every line before such a line (a file's
  // heading, text between records) is skipped; inside a record the tag is
  // an ordinary one.
  std::int16_t openingTag = kAnyLineOpens;

  // Writes one record to `out`, ending with the empty line that closes it.
  void (*writeRef)(Session& out, const Reference& ref);

  // The record loop: null for the frame's own, or ReadRecordOf<this
  // descriptor> (read_loop.h; the descriptor is then constexpr), the same
  // loop made for this format, with its hooks called directly.
  std::int16_t (*readRecord)(Session& in, Reference& ref) = nullptr;

  // Writes what ends a file of the format after its last record (a closing
  // line), or null for a format whose files need nothing there. CLOSESESSION
  // calls it for a session that wrote to its file, at the end of what the
  // session wrote (wherever the host moved the position since), and only
  // then closes the file.
  void (*endFile)(Session& out) = nullptr;

  // The shape of the format's tag lines: which extra values its writer
  // writes back as the lines they are (ExtraLineTag).
  TagLineShape tagLines{};
};

// Reads one record from `in` into `ref` (cleared first) with the format's
// hooks. A continuation line without text (a blank line that does not end
// the record) adds nothing. Returns 0 once the end of the file has been reached, 1 otherwise;
// a record that ends at the end of the file is still stored, so
// Reference::IsEmpty tells whether one arrived. The line and pending
// buffers are the session's (Session::Kept): two sessions may be read at
// once, in two threads.
std::int16_t ReadRecord(Session& in, Reference& ref,
                        const FormatDescriptor& format);

// Stores `text`, `length` characters followed by a NUL (which may be changed
// in place), collected under tag index `tag`, into `ref` as the format's tag
// table says.
void StoreTagged(const FormatDescriptor& format, std::int16_t tag, char* text,
                 std::size_t length, Reference& ref);

// ---- Helpers for writers ----------------------------------------------------

// How a value is broken into lines. A value breaks only at a single blank
// (one between two other characters): the blank is not written, and the
// reader's join puts exactly one blank back between a line and its
// continuation, so the value reads back as it was.
struct WrapRule {
  // A remainder of at most this many characters is written whole.
  std::size_t wholeLength;
  // Otherwise it breaks at the last usable blank at offsets 1 to this; when
  // there is none, at the first one after it whose line still fits the line
  // length that ReadLine reads (rather a long line than a lost break).
  std::size_t lastBreakOffset;
  // Written in front of every piece but the first.
  std::string_view continuationPrefix = "";
  // Characters that no continuation piece may begin with, besides blanks
  // and tabs (which readers skip): "%" in the refer format, where such a
  // line is a tag line.
  std::string_view noContinuationStart = "";
};

// How a format's tag lines begin: the text in front of the tag, the width
// the tag is padded to with blanks, and the text behind it. RIS's
// "TI  - " is {"", 2, "  - "}, refer's "%T " {"%", 1, " "}.
struct LeadShape {
  std::string_view beforeTag = "";
  std::size_t tagWidth = 0;
  std::string_view afterTag = "";
};

// Not defined: a lead or tag that the tables cannot give calls it, which
// stops the build where the call is evaluated at compile time.
void NoSuchTagInTable();

// The lead of a tag line, built at compile time from the tag by a
// LeadShape ("TI" as "TI  - ").
class TagLead {
 public:
  static constexpr std::size_t kCapacity = 16;

  constexpr TagLead() = default;
  constexpr TagLead(const LeadShape& shape, std::string_view tag) {
    Append(shape.beforeTag);
    Append(tag);
    for (std::size_t width = tag.size(); width < shape.tagWidth; ++width) Append(" ");
    Append(shape.afterTag);
  }

  constexpr std::string_view view() const { return std::string_view(text_.data(), length_); }
  constexpr operator std::string_view() const { return view(); }

 private:
  constexpr void Append(std::string_view text) {
    for (const char c : text) {
      if (length_ == kCapacity) NoSuchTagInTable();
      text_[length_++] = c;
    }
  }

  std::array<char, kCapacity> text_{};
  std::size_t length_ = 0;
};

// A field, the tag a writer writes it under and the lead of the tag's line.
struct FieldLead {
  FieldIndex field;
  std::string_view lead;
  std::string_view tag;
};

// The leads of a format's tags, built at compile time beside its table by
// its lead shape, so that a writer names the field (or tag) it writes and
// its lead stays a constant where it is written:
//   constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);
//   refcore::WriteEachValue(out, ref, kLeads.Of(kTitle), kWrap);
template <std::size_t N>
class TagLeads {
 public:
  constexpr TagLeads(const TagRule (&table)[N], const LeadShape& shape) : table_(table) {
    firstOfField_.fill(kNone);
    for (std::size_t i = N; i-- > 0;) {
      leads_[i] = TagLead(shape, table[i].tag);
      firstOfField_[static_cast<std::size_t>(table[i].field)] = static_cast<std::int16_t>(i);
    }
  }

  // The field and the lead of the first tag of `field` in the table: the
  // tag its values are written under. A field without a tag does not
  // build.
  consteval FieldLead Of(Field field) const {
    const std::int16_t entry = firstOfField_[static_cast<std::size_t>(field)];
    if (entry == kNone) NoSuchTagInTable();
    return {field, leads_[static_cast<std::size_t>(entry)].view(),
            table_[static_cast<std::size_t>(entry)].tag};
  }

  // The field and the lead of `tag`, for a tag that is not the first of
  // its field; a tag not in the table does not build.
  consteval FieldLead OfTag(std::string_view tag) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (tag == table_[i].tag) return {table_[i].field, leads_[i].view(), table_[i].tag};
    }
    NoSuchTagInTable();
    return {};
  }

  // The lead of the first tag of `field`, or "" for a field without one:
  // for a writer that goes through the fields in a loop.
  constexpr std::string_view LeadOfField(FieldIndex field) const {
    const std::int16_t entry = firstOfField_[static_cast<std::size_t>(field)];
    return entry == kNone ? std::string_view() : leads_[static_cast<std::size_t>(entry)].view();
  }

 private:
  static constexpr std::int16_t kNone = -1;

  const TagRule* table_;
  std::array<TagLead, N> leads_{};
  std::array<std::int16_t, kFieldCount> firstOfField_{};
};

// The position of `tag` in `table`, at compile time; a tag not in the table
// does not build.
consteval std::int16_t TagPosition(std::span<const TagRule> table, std::string_view tag) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (tag == table[i].tag) return static_cast<std::int16_t>(i);
  }
  NoSuchTagInTable();
  return -1;
}

// Whether a value can be written at all: it holds a character other than
// blanks and tabs, and no line end (which no line-based format can carry).
bool IsWritableText(std::string_view text);

// Writes `lead`, then `text` broken into lines by `rule`, each piece followed
// by "\n", and returns true. Writes nothing and returns false when the text
// cannot be written so that the reader's join gives it back exactly: it is
// not IsWritableText, or a part of it has no usable blank within the line
// length that ReadLine reads (with the lead or the continuation prefix).
bool WriteWrappedText(Session& out, std::string_view lead,
                      std::string_view text, const WrapRule& rule);

// WriteWrappedText's usual value, written at once: a text without a line
// end that fits one line and begins with a character that is no blank (so
// is not blanks alone). False, with nothing written, for every other text.
inline bool WroteAsOneLine(Session& out, std::string_view lead, std::string_view text,
                           const WrapRule& rule) {
  if (text.empty() || IsBlankOrTab(text[0]) || text.size() > rule.wholeLength ||
      lead.size() + text.size() > Session::kMaxLineLength) {
    return false;
  }
  out.WriteLine(lead, text);
  return true;
}

// WriteWrappedText's way for a text without a line end that WroteAsOneLine
// did not take; out of line.
bool WriteWrappedLines(Session& out, std::string_view lead, std::string_view text,
                       const WrapRule& rule);

// WriteWrappedText for a NUL-terminated text, measured in the pass that
// looks for a line end. Inline: the writers call it for most of their
// values, nearly always with a constant lead and rule, whose copy and checks
// then cost next to nothing.
inline bool WriteWrappedText(Session& out, std::string_view lead, const char* text,
                             const WrapRule& rule) {
  const char* end = strchrnul(text, '\n');
  if (*end != '\0') return false;
  const std::string_view view(text, static_cast<std::size_t>(end - text));
  return WroteAsOneLine(out, lead, view, rule) || WriteWrappedLines(out, lead, view, rule);
}

// WriteTextLine's step for a text known to hold no line end: writes `lead`,
// `text` and "\n" and returns true when the text is not blanks alone and
// the line fits; otherwise writes nothing and returns false.
[[gnu::always_inline]] inline bool WroteLineWithoutLineEnd(Session& out, std::string_view lead,
                                                          std::string_view text) {
  // Blanks alone, the rare case, are looked for only behind a first blank.
  if ((text.empty() || IsBlankOrTab(text[0])) && !IsWritableText(text)) return false;
  if (lead.size() + text.size() > Session::kMaxLineLength) return false;
  out.WriteLine(lead, text);
  return true;
}

// Writes `lead`, `text` and "\n" and returns true when `text` is
// IsWritableText and the line fits the line length that ReadLine reads;
// otherwise writes nothing and returns false.
bool WriteTextLine(Session& out, std::string_view lead, std::string_view text);
// The same for a NUL-terminated text, measured in the pass that looks for a
// line end; inline, as WriteWrappedText, and always: some writers call it in
// several places, and the compiler would otherwise keep one copy for all,
// with the lead as an argument.
[[gnu::always_inline]] inline bool WriteTextLine(Session& out, std::string_view lead,
                                                const char* text) {
  const char* end = strchrnul(text, '\n');
  return *end == '\0' &&
         WroteLineWithoutLineEnd(out, lead,
                                 std::string_view(text, static_cast<std::size_t>(end - text)));
}

// Whether the NUL-terminated `value` is `text` (which holds no NUL): compared
// byte by byte, so that the usual value, which differs at once, costs one
// comparison and no call.
inline bool IsSameText(const char* value, std::string_view text) {
  for (const char c : text) {
    if (*value != c) return false;
    ++value;
  }
  return *value == '\0';
}

// The first value of `field`, or "" when it has none.
const char* FirstText(const Reference& ref, FieldIndex field);

// Writes every value of `field` with WriteWrappedText behind `lead`; the
// values that cannot be written are left out.
inline void WriteEachValue(Session& out, const Reference& ref, FieldIndex field,
                           std::string_view lead, const WrapRule& rule) {
  ForEachValue(ref, field, [&](const char* value) {
    WriteWrappedText(out, lead, value, rule);
  });
}

// WriteEachValue of `tagged`'s field behind its lead.
inline void WriteEachValue(Session& out, const Reference& ref, FieldLead tagged,
                           const WrapRule& rule) {
  WriteEachValue(out, ref, tagged.field, tagged.lead, rule);
}

// Calls `write` with the values of `field`, in order, until it returns true
// (it wrote one): for fields whose reader keeps only the first value it
// meets. Returns the value written, or null. Always inline, so that the
// constant lead of each call folds into its line writes.
template <typename Write>
[[gnu::always_inline]] inline const char* WriteFirstWritable(const Reference& ref,
                                                             FieldIndex field, Write write) {
  for (const ValueNode* node = ref.FirstValue(field); node != nullptr;
       node = node->Next()) {
    if (write(node->Text())) return node->Text();
  }
  return nullptr;
}

// Writes the first value of `field` that WriteWrappedText can write, behind
// `lead` (WriteFirstWritable).
inline void WriteFirstValue(Session& out, const Reference& ref, FieldIndex field,
                            std::string_view lead, const WrapRule& rule) {
  WriteFirstWritable(ref, field, [&](const char* value) {
    return WriteWrappedText(out, lead, value, rule);
  });
}

// WriteFirstValue of `tagged`'s field behind its lead.
inline void WriteFirstValue(Session& out, const Reference& ref, FieldLead tagged,
                            const WrapRule& rule) {
  WriteFirstValue(out, ref, tagged.field, tagged.lead, rule);
}

// Calls `visit` with each value of `field` but the first that is `line`:
// a line that the writer writes in every record itself (a document-type
// line), which reads back as a value of the field and must not be written
// a second time.
template <typename Visit>
[[gnu::always_inline]] inline void ForEachValueButFirst(const Reference& ref, FieldIndex field,
                                                        std::string_view line, Visit visit) {
  bool pending = true;
  ForEachValue(ref, field, [&](const char* value) {
    if (pending && IsSameText(value, line)) {
      pending = false;
      return;
    }
    visit(value);
  });
}

// Whether `journal` can stand in a source line that is read up to its
// first digit ("%[^0123456789] ..."): a journal that holds a digit would
// lose the rest of its name to the part after it.
inline bool FitsBeforeFirstDigit(const char* journal) {
  return std::strpbrk(journal, "0123456789") == nullptr;
}

// ---- Helpers for store steps ------------------------------------------------

// Stores `text` in `field` unless the field already has a value.
inline void AddIfEmpty(Reference& ref, FieldIndex field, const char* text) {
  if (ref.FirstValue(field) == nullptr) ref.AddValue(field, text);
}

// ---- Helpers for line classifiers -------------------------------------------

// The first character of `text` that is neither a blank nor a tab. Runs of
// them are short, and every line passes here, so this is a plain loop.
inline const char* SkipBlanksAndTabs(const char* text) {
  while (IsBlankOrTab(*text)) ++text;
  return text;
}

// SkipBlanksAndTabs for a text of `length` characters: continuation lines
// are often indented by several blanks, so eight at a time are looked at
// while the text has them.
inline const char* SkipBlanksAndTabs(const char* text, std::size_t length) {
  if (std::endian::native == std::endian::little && text[0] == ' ') {
    constexpr std::uint64_t kBlanks = 0x2020202020202020;
    for (std::size_t left = length; left >= sizeof kBlanks; left -= sizeof kBlanks) {
      std::uint64_t word;
      std::memcpy(&word, text, sizeof word);
      if (word != kBlanks) {
        text += std::countr_zero(word ^ kBlanks) / 8;
        break;
      }
      text += sizeof word;
    }
  }
  return SkipBlanksAndTabs(text);
}

// Classifies `line`, of `length` characters, as a continuation: false when
// it holds only blanks and tabs (the blank line that ends a record);
// otherwise fills `record` with kContinuation and the text from the first
// other character on, with its length.
inline bool ClassifyAsContinuation(const char* line, std::size_t length,
                                   LineRecord& record) {
  const char* text = SkipBlanksAndTabs(line, length);
  if (*text == '\0') return false;
  record.tag = kContinuation;
  record.text = text;
  record.textLength = length - static_cast<std::size_t>(text - line);
  return true;
}

// The tag index that no table reaches: what the lookups give for a tag that
// is not in `table`.
constexpr std::int16_t UnknownTag(std::span<const TagRule> table) {
  return static_cast<std::int16_t>(table.size());
}

// A format's tag table indexed by the tags' first characters, for the
// classifiers, which look a tag up on every line: only the few entries that
// share the first character are compared. Built at compile time beside the
// table:
//   constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);
template <std::size_t N>
class TagIndex {
 public:
  constexpr explicit TagIndex(const TagRule (&table)[N]) : table_(table) {
    first_.fill(kNone);
    next_.fill(kNone);
    for (std::size_t i = N; i-- > 0;) {
      const auto c = static_cast<unsigned char>(table[i].tag[0]);
      next_[i] = first_[c];
      first_[c] = static_cast<std::int16_t>(i);
      std::size_t length = 0;
      while (table[i].tag[length] != '\0') ++length;
      length_[i] = length <= kPackedLength ? static_cast<std::uint8_t>(length) : kLong;
      packed_[i] = length <= kPackedLength ? Pack(std::string_view(table[i].tag, length)) : 0;
    }
  }

  // Looks up `tag` exactly and case-sensitively; returns the position of the
  // first equal entry of the table, or UnknownTag(table).
  std::int16_t Lookup(std::string_view tag) const {
    const auto c = static_cast<unsigned char>(tag.empty() ? '\0' : tag[0]);
    if (tag.size() <= kPackedLength) {
      // Nearly every tag: one comparison an entry.
      const std::uint32_t packed = Pack(tag);
      for (std::int16_t i = first_[c]; i != kNone; i = next_[static_cast<std::size_t>(i)]) {
        const auto at = static_cast<std::size_t>(i);
        if (packed_[at] == packed && length_[at] == tag.size()) return i;
      }
      return static_cast<std::int16_t>(N);
    }
    for (std::int16_t i = first_[c]; i != kNone; i = next_[static_cast<std::size_t>(i)]) {
      const char* entry = table_[i].tag;
      std::size_t k = 0;
      while (k < tag.size() && entry[k] == tag[k] && entry[k] != '\0') ++k;
      if (k == tag.size() && entry[k] == '\0') return i;
    }
    return static_cast<std::int16_t>(N);
  }

  // Looks up the tag that begins `line` (its first two characters, or its
  // only one) as Lookup does, and sets `*tagLength` to the tag's length.
  std::int16_t LookupLeading(const char* line, std::size_t* tagLength) const {
    *tagLength = line[0] == '\0' ? 0 : line[1] == '\0' ? 1 : 2;
    return Lookup(std::string_view(line, *tagLength));
  }

 private:
  static constexpr std::int16_t kNone = -1;
  // Tags of up to this many characters are compared as one number.
  static constexpr std::size_t kPackedLength = 4;
  static constexpr std::uint8_t kLong = 0xFF;
  static constexpr std::uint32_t Pack(std::string_view tag) {
    std::uint32_t packed = 0;
    for (std::size_t k = 0; k < tag.size(); ++k) {
      packed |= std::uint32_t{static_cast<unsigned char>(tag[k])} << (8 * k);
    }
    return packed;
  }

  const TagRule* table_;
  // The first entry whose tag begins with each character, and after each
  // entry the next one that begins as it does; kNone ends a chain.
  std::array<std::int16_t, 256> first_{};
  std::array<std::int16_t, N> next_{};
  // Each entry's tag as Pack gives it and its length, or kLong for a tag
  // longer than kPackedLength.
  std::array<std::uint32_t, N> packed_{};
  std::array<std::uint8_t, N> length_{};
};

// ---- Extra lines -------------------------------------------------------------

// Whether `c` is a tag character of the kind `kind`.
constexpr bool IsTagCharacter(TagCharacters kind, char c) {
  const bool capital = c >= 'A' && c <= 'Z';
  const bool digit = c >= '0' && c <= '9';
  const bool noBlank = c != '\0' && c != ' ' && c != '\t';
  switch (kind) {
    case TagCharacters::kCapital: return capital;
    case TagCharacters::kCapitalOrDigit: return capital || digit;
    case TagCharacters::kAny: return c != '\0';
    case TagCharacters::kNoBlank: return noBlank;
    case TagCharacters::kNoBlankOrHyphen: return noBlank && c != '-';
    case TagCharacters::kNoBlankHyphenOrDigit: return noBlank && c != '-' && !digit;
  }
  return false;
}

// The tag of `line` when it is a tag line of `shape` whose tag closes no
// record, else an empty view. Always inline: with a constant shape, the
// writers' one, it comes down to the few comparisons of the format's own
// test, on every extra value.
[[gnu::always_inline]] constexpr std::string_view TagOfExtraLine(const TagLineShape& shape,
                                                                 const char* line) {
  auto isTagCharacter = [&](std::size_t at) {
    return IsTagCharacter(at == 0 ? shape.firstCharacter : shape.otherCharacters, line[at]);
  };
  // A character or two, looked at in place: a search call would cost more,
  // on every extra value.
  auto isMark = [&](char c) {
    bool marked = false;
    for (const char mark : shape.marks) marked = marked || c == mark;
    return marked;
  };
  std::size_t length = 0;
  std::size_t at = shape.markColumn;
  if (shape.minTagLength == shape.maxTagLength) {
    // A tag of one length: most values that are no tag line (the lines
    // that go on a value) fail at the mark, which is looked at first, once
    // the characters before it are known to be there.
    if (!shape.marks.empty()) {
      for (std::size_t c = 0; c < shape.markColumn; ++c) {
        if (line[c] == '\0') return {};
      }
      if (!isMark(line[at])) return {};
    }
    length = shape.maxTagLength;
    for (std::size_t c = 0; c < length; ++c) {
      if (!isTagCharacter(c)) return {};
    }
    for (std::size_t c = length; c < shape.markColumn; ++c) {
      if (line[c] != ' ') return {};
    }
  } else {
    while (length < shape.maxTagLength && isTagCharacter(length)) ++length;
    if (length == 0 || length < shape.minTagLength) return {};
    for (std::size_t c = length; c < shape.markColumn; ++c) {
      if (line[c] != ' ') return {};
    }
    if (!shape.marks.empty() && !isMark(line[at])) return {};
  }
  if (!shape.marks.empty()) ++at;
  switch (shape.valueStart) {
    case ValueStart::kAnything: break;
    case ValueStart::kBlankOrEnd:
      if (line[at] != ' ' && line[at] != '\0') return {};
      break;
    case ValueStart::kOneBlankOrEnd:
      if (line[at] != '\0' && (line[at] != ' ' || line[at + 1] == ' ')) return {};
      break;
  }
  const std::string_view tag(line, length);
  for (const std::string_view closing : shape.closingTags) {
    if (!closing.empty() && tag == closing) return {};
  }
  return tag;
}

// What ExtraLineTag gives for a value that is no tag line of the format.
inline constexpr std::int16_t kNotATagLine = -3;

// What an extra value (a value of kExtraFields, which readers fill with
// whole lines) is to the writer of a format whose tag lines have `shape`
// and whose tags `index` holds:
// - kNotATagLine: no tag line of the format, or one that closes a record;
//   it would read back as something else, and is not written;
// - UnknownTag(table): a line of a tag not in the table, which the reader
//   keeps whole: it is written back as it is;
// - otherwise the position of its tag in the table: it reads back as
//   itself only where the format's writer says (a second date behind the
//   first, say).
template <std::size_t N>
[[gnu::always_inline]] inline std::int16_t ExtraLineTag(const TagLineShape& shape,
                                                        const TagIndex<N>& index,
                                                        const char* value) {
  const std::string_view tag = TagOfExtraLine(shape, value);
  return tag.empty() ? kNotATagLine : index.Lookup(tag);
}

// Whether the extra value `value` is written back as it is: a line of a tag
// not in the table (ExtraLineTag).
template <std::size_t N>
[[gnu::always_inline]] inline bool IsExtraLine(const TagLineShape& shape,
                                               const TagIndex<N>& index, const char* value) {
  return ExtraLineTag(shape, index, value) == static_cast<std::int16_t>(N);
}

// ExtraLineTag for `format` by its descriptor, its tags compared one by
// one: for code that knows the format by its descriptor alone. Inline, so
// that only such code carries it.
inline std::int16_t ExtraLineTag(const FormatDescriptor& format, const char* value) {
  const std::string_view tag = TagOfExtraLine(format.tagLines, value);
  if (tag.empty()) return kNotATagLine;
  for (std::size_t i = 0; i < format.tags.size(); ++i) {
    if (tag == format.tags[i].tag) return static_cast<std::int16_t>(i);
  }
  return UnknownTag(format.tags);
}

// ---- The nine exports -------------------------------------------------------

// What each export does, given the plug-in's format. No exception leaves
// them: a failure shows as the result the exports have always given.
namespace exports {
std::int16_t ReadRef(const FormatDescriptor& format, Session* session,
                     Reference* ref);
std::uint8_t WriteRef(const FormatDescriptor& format, Session* session,
                      const Reference* ref);
Session* OpenSession(const char* fileName);
// Closes the session; the first form ends a file that the session wrote
// with the format's endFile step first.
void CloseSession(const FormatDescriptor& format, Session* session);
void CloseSession(Session* session);
std::int32_t GetPosition(Session* session);
void SetPosition(Session* session, std::int32_t offset);
}  // namespace exports

// Signatures of the exports, as a host calls them.
using WepFunction = std::int16_t (*)(std::int16_t);
using GetTextFunction = const char* (*)();
using ReadRefFunction = std::int16_t (*)(Session*, Reference*);
using WriteRefFunction = std::uint8_t (*)(Session*, const Reference*);
using OpenSessionFunction = Session* (*)(const char*);
using CloseSessionFunction = void (*)(Session*);
using GetPositionFunction = std::int32_t (*)(Session*);
using SetPositionFunction = void (*)(Session*, std::int32_t);

}  // namespace refcore

#define REFCORE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the nine exports of a plug-in whose format is `format`, a
// refcore::FormatDescriptor, and the layout note that lets a host refuse the
// plug-in when it was built against another refcore (layout_stamp.h). Use
// once, in the plug-in's shared library only.
#define REFCORE_EXPORT_FORMAT(format)                                          \
  REFCORE_LAYOUT_STAMP_NOTE(::refcore::kLayoutStamp)                           \
  REFCORE_DEFINE_EXPORTS(format)

// The nine exports of REFCORE_EXPORT_FORMAT alone, without the layout note.
#define REFCORE_DEFINE_EXPORTS(format)                                         \
  REFCORE_PLUGIN_EXPORT std::int16_t WEP(std::int16_t) { return 1; }           \
  REFCORE_PLUGIN_EXPORT const char* GETDESCRIPTION() {                         \
    return (format).displayName;                                               \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT const char* GETEXTENSION() {                           \
    return (format).extension;                                                 \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT std::int16_t READREF(::refcore::Session* session,      \
                                             ::refcore::Reference* ref) {      \
    return ::refcore::exports::ReadRef((format), session, ref);                \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT std::uint8_t WRITEREF(                                 \
      ::refcore::Session* session, const ::refcore::Reference* ref) {          \
    return ::refcore::exports::WriteRef((format), session, ref);               \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT ::refcore::Session* OPENSESSION(const char* name) {    \
    return ::refcore::exports::OpenSession(name);                              \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT void CLOSESESSION(::refcore::Session* session) {       \
    ::refcore::exports::CloseSession((format), session);                       \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT std::int32_t GETPOSITION(::refcore::Session* session) {\
    return ::refcore::exports::GetPosition(session);                           \
  }                                                                            \
  REFCORE_PLUGIN_EXPORT void SETPOSITION(::refcore::Session* session,          \
                                         std::int32_t offset) {                \
    ::refcore::exports::SetPosition(session, offset);                          \
  }

#endif  // REFCORE_FRAME_H_
