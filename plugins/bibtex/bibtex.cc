#include "bibtex.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/bibliography/item.h"
#include "refcore/session.h"

namespace bibtex {
namespace {

using refcore::Field;
using refcore::Reference;
using refcore::Session;

// A value's raw text stops growing here; the record's pool takes no value
// of more than 64 KiB anyway, and refuses the cut one with its status.
constexpr std::size_t kRawValueCap = 1 << 20;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters of names, keys, types and macros: BibTeX's, all printable
// ones but these.
bool IsNameCharacter(char c) {
  // Control characters are white space in values, and end a name.
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= ' ' || byte == 0x7F) return false;
  switch (c) {
    case '"': case '#': case '%': case '\'': case '(': case ')': case ',': case '=':
    case '{': case '}': case '@':
      return false;
    default:
      return true;
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

struct RawField {
  std::string name;  // in lower case
  std::string raw;   // the value as it stands, pieces joined, macros expanded
};

// Reads entries a character at a time, so that an entry may span any lines
// and end anywhere in one. Kept in the session with the macros it learnt.
class EntryScanner {
 public:
  // What Feed tells.
  static constexpr std::size_t kNoEntry = ~std::size_t{0};

  EntryScanner() { DefineMonths(); }

  // Goes on with `text`; returns how many of its characters belong to
  // what was read before the entry that ended there (the rest belongs to
  // what follows), or kNoEntry when no entry ended in it.
  std::size_t Feed(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      // Runs that Step would take a character at a time without a change
      // of state: the text between entries, and a value's text between
      // its braces (and quotes).
      if (state_ == State::kSeek) {
        const std::size_t sign = text.find('@', at);
        if (sign == std::string_view::npos) return kNoEntry;
        at = sign;
      } else if (state_ == State::kBraced || state_ == State::kQuoted) {
        const std::size_t start = at;
        const char quote = state_ == State::kQuoted ? '"' : '{';
        while (at < text.size() && text[at] != '{' && text[at] != '}' && text[at] != quote) ++at;
        AppendRun(raw_, text.substr(start, at - start));
        if (at == text.size()) return kNoEntry;
      }
      switch (Step(text[at])) {
        case Result::kGoOn: ++at; break;
        case Result::kAgain: break;
        case Result::kEntryEnded: return at + 1;
        case Result::kEntryEndedBefore: return at;
      }
    }
    return kNoEntry;
  }

  // The end of the file: an entry that is still open ends here, with what
  // it has so far. True when one did.
  bool FinishAtEnd() {
    switch (state_) {
      case State::kSeek: case State::kTypeStart: case State::kType: case State::kOpen:
      case State::kSkipGroup:
        state_ = State::kSeek;
        return false;
      case State::kBraced: case State::kQuoted: case State::kBare: case State::kAfterPiece:
      case State::kValueStart:
        EndBare();
        StoreField();
        break;
      default:
        break;
    }
    return EndEntry();
  }

  // The entry that ended last.
  const std::string& type() const { return type_; }
  const std::string& key() const { return key_; }
  const std::vector<RawField>& fields() const { return fields_; }

  // Forgets an entry begun: reading goes on elsewhere in the file.
  void Reset() { state_ = State::kSeek; }

  // Makes the texts of the entry that ended valid UTF-8: a text that is
  // not is read as Latin-1 (records hold UTF-8).
  void MakeUtf8() {
    auto utf8 = [](std::string& text) {
      if (!refcore::IsUtf8(text)) text = refcore::ToUtf8(text, refcore::Encoding::kAuto);
    };
    utf8(type_);
    utf8(key_);
    for (RawField& field : fields_) {
      utf8(field.name);
      utf8(field.raw);
    }
  }

 private:
  enum class State : std::uint8_t {
    kSeek,        // between entries, looking for '@'
    kTypeStart,   // after '@'
    kType,        // in the entry's type
    kOpen,        // after the type, before '{' or '('
    kKeyStart,    // after the opening delimiter
    kKey,         // in the key
    kAfterKey,    // blanks after the key
    kNameStart,   // before a field's name
    kName,        // in a field's name
    kEquals,      // blanks after a field's name
    kValueStart,  // before a piece of a value
    kBraced,      // in a braced piece
    kQuoted,      // in a quoted piece
    kBare,        // in a number or a macro name
    kAfterPiece,  // after a piece: '#', ',' or the end
    kSkipGroup,   // in @comment or @preamble
  };
  enum class Kind : std::uint8_t { kEntry, kString, kSkipped };
  enum class Result : std::uint8_t { kGoOn, kAgain, kEntryEnded, kEntryEndedBefore };

  void DefineMonths() {
    static constexpr const char* kMonths[12][2] = {
        {"jan", "January"}, {"feb", "February"}, {"mar", "March"},     {"apr", "April"},
        {"may", "May"},     {"jun", "June"},     {"jul", "July"},      {"aug", "August"},
        {"sep", "September"}, {"oct", "October"}, {"nov", "November"}, {"dec", "December"}};
    for (const auto& month : kMonths) macros_[month[0]] = month[1];
  }

  void Append(std::string& to, char c) {
    if (to.size() < kRawValueCap) to += c;
  }

  void AppendRun(std::string& to, std::string_view run) {
    if (to.size() < kRawValueCap) to.append(run.substr(0, kRawValueCap - to.size()));
  }

  void Open(char delimiter) {
    close_ = delimiter == '{' ? '}' : ')';
    type_ = Lowered(std::move(type_));
    key_.clear();
    fields_.clear();
    name_.clear();
    raw_.clear();
    bare_.clear();
    if (type_ == "comment" || type_ == "preamble") {
      kind_ = Kind::kSkipped;
      depth_ = close_ == '}' ? 1 : 0;
      state_ = State::kSkipGroup;
    } else if (type_ == "string") {
      kind_ = Kind::kString;
      state_ = State::kNameStart;
    } else {
      kind_ = Kind::kEntry;
      state_ = State::kKeyStart;
    }
  }

  // Ends the number or macro name being read, adding its text to the value.
  void EndBare() {
    if (state_ != State::kBare) return;
    bool number = true;
    for (const char c : bare_) number = number && c >= '0' && c <= '9';
    if (number) {
      raw_ += bare_;
    } else if (const auto found = macros_.find(Lowered(bare_)); found != macros_.end()) {
      // An undefined macro, as BibTeX takes it, adds nothing.
      if (raw_.size() < kRawValueCap) raw_ += found->second;
    }
    bare_.clear();
    state_ = State::kAfterPiece;
  }

  void StoreField() {
    if (!name_.empty()) {
      if (kind_ == Kind::kString) {
        macros_[name_] = raw_;
      } else if (kind_ == Kind::kEntry) {
        fields_.push_back({name_, raw_});
      }
    }
    name_.clear();
    raw_.clear();
  }

  // Ends the entry; true for one that makes a record.
  bool EndEntry() {
    state_ = State::kSeek;
    return kind_ == Kind::kEntry;
  }

  Result End() { return EndEntry() ? Result::kEntryEnded : Result::kGoOn; }
  // A '@' where a field was expected: the entry lacked its closing
  // delimiter, and the '@' begins the next one.
  Result EndBeforeAt() {
    if (EndEntry()) return Result::kEntryEndedBefore;
    return Result::kAgain;
  }

  Result Step(char c) {
    switch (state_) {
      case State::kSeek:
        if (c == '@') {
          type_.clear();
          state_ = State::kTypeStart;
        }
        return Result::kGoOn;
      case State::kTypeStart:
        if (IsWhite(c) || c == '@') return Result::kGoOn;
        if (!IsNameCharacter(c)) {
          state_ = State::kSeek;
          return Result::kAgain;
        }
        type_ += c;
        state_ = State::kType;
        return Result::kGoOn;
      case State::kType:
        if (IsNameCharacter(c)) {
          type_ += c;  // a line's length at most
          return Result::kGoOn;
        }
        state_ = State::kOpen;
        return Result::kAgain;
      case State::kOpen:
        if (IsWhite(c)) return Result::kGoOn;
        if (c == '{' || c == '(') {
          Open(c);
          return Result::kGoOn;
        }
        state_ = State::kSeek;
        return Result::kAgain;
      case State::kSkipGroup:
        if (c == '{') ++depth_;
        if (c == '}' && depth_ > 0) --depth_;
        if ((close_ == '}' && depth_ == 0) || (close_ == ')' && c == ')' && depth_ == 0)) {
          state_ = State::kSeek;
        }
        return Result::kGoOn;
      case State::kKeyStart:
        if (IsWhite(c)) return Result::kGoOn;
        if (c == ',') {
          state_ = State::kNameStart;
          return Result::kGoOn;
        }
        if (c == close_) return End();
        state_ = State::kKey;
        return Result::kAgain;
      case State::kKey:
        if (c == ',') {
          state_ = State::kNameStart;
        } else if (c == close_) {
          return End();
        } else if (IsWhite(c)) {
          state_ = State::kAfterKey;
        } else if (IsNameCharacter(c)) {
          // Characters that would end the key or the entry written back
          // are left out.
          key_ += c;
        }
        return Result::kGoOn;
      case State::kAfterKey:
        if (IsWhite(c)) return Result::kGoOn;
        if (c == ',') {
          state_ = State::kNameStart;
          return Result::kGoOn;
        }
        if (c == close_) return End();
        if (c == '@') return EndBeforeAt();
        // A missing comma: a field follows.
        state_ = State::kNameStart;
        return Result::kAgain;
      case State::kNameStart:
        if (IsWhite(c) || c == ',') return Result::kGoOn;
        if (c == close_) return End();
        if (c == '@') return EndBeforeAt();
        if (IsNameCharacter(c)) {
          name_.assign(1, Lower(c));
          state_ = State::kName;
        }
        return Result::kGoOn;
      case State::kName:
        if (IsNameCharacter(c)) {
          name_ += Lower(c);
          return Result::kGoOn;
        }
        state_ = State::kEquals;
        return Result::kAgain;
      case State::kEquals:
        if (IsWhite(c)) return Result::kGoOn;
        if (c == '=') {
          raw_.clear();
          state_ = State::kValueStart;
          return Result::kGoOn;
        }
        // A name without a value is dropped.
        name_.clear();
        state_ = State::kNameStart;
        return Result::kAgain;
      case State::kValueStart:
        if (IsWhite(c) || c == '#') return Result::kGoOn;
        if (c == '{') {
          depth_ = 1;
          state_ = State::kBraced;
          return Result::kGoOn;
        }
        if (c == '"') {
          depth_ = 0;
          state_ = State::kQuoted;
          return Result::kGoOn;
        }
        if (IsNameCharacter(c)) {
          bare_.assign(1, c);
          state_ = State::kBare;
          return Result::kGoOn;
        }
        state_ = State::kAfterPiece;
        return Result::kAgain;
      case State::kBraced:
        // Braces count whether a backslash stands before them or not, as
        // BibTeX counts them.
        if (c == '{') ++depth_;
        if (c == '}' && --depth_ == 0) {
          state_ = State::kAfterPiece;
          return Result::kGoOn;
        }
        Append(raw_, c);
        return Result::kGoOn;
      case State::kQuoted:
        if (c == '"' && depth_ == 0) {
          state_ = State::kAfterPiece;
          return Result::kGoOn;
        }
        if (c == '{') ++depth_;
        if (c == '}' && depth_ > 0) --depth_;
        Append(raw_, c);
        return Result::kGoOn;
      case State::kBare:
        if (IsNameCharacter(c)) {
          bare_ += c;
          return Result::kGoOn;
        }
        EndBare();
        return Result::kAgain;
      case State::kAfterPiece:
        if (IsWhite(c)) return Result::kGoOn;
        if (c == '#') {
          state_ = State::kValueStart;
          return Result::kGoOn;
        }
        StoreField();
        if (c == ',') {
          state_ = State::kNameStart;
          return Result::kGoOn;
        }
        if (c == close_) return End();
        if (c == '@') return EndBeforeAt();
        // A missing comma: the next field's name.
        state_ = State::kNameStart;
        return Result::kAgain;
    }
    return Result::kGoOn;
  }

  State state_ = State::kSeek;
  Kind kind_ = Kind::kEntry;
  char close_ = '}';
  int depth_ = 0;
  std::string type_;
  std::string key_;
  std::string name_;
  std::string raw_;
  std::string bare_;
  std::vector<RawField> fields_;
  std::unordered_map<std::string, std::string> macros_;
};

// What a session that reads BibTeX keeps from record to record.
struct ReadState {
  EntryScanner scanner;
  // The offset where the last read ended: reading goes on there unless the
  // host moved.
  std::int64_t readEnd = 0;
  // How far the scanner has read the file: it knows the macros defined
  // before here.
  std::int64_t scannedTo = 0;
  // The rest of the line in which the last entry ended, where the session
  // could not move back to its start (a pipe); read first when reading
  // goes on.
  std::string carry;
};

bool IsBlankText(std::string_view text) {
  for (const char c : text) {
    if (!IsWhite(c)) return false;
  }
  return true;
}

// Feeds `text` to the scanner for what it defines alone: the entries that
// end in it are dropped.
void FeedForMacros(EntryScanner& scanner, std::string_view text) {
  for (;;) {
    const std::size_t used = scanner.Feed(text);
    if (used == EntryScanner::kNoEntry) return;
    text.remove_prefix(used);
  }
}

// The host moved ahead to `target`, past what the scanner has read: the
// lines between are read for the macros they define (a session that cannot
// move back learns none), and reading goes on at `target`.
void LearnMacrosUpTo(Session& in, ReadState& state, std::int64_t target) {
  constexpr std::int64_t kMostPosition = 0x7FFFFFFF;
  if (target > kMostPosition) return;
  in.SetPosition(static_cast<std::int32_t>(state.scannedTo));
  if (in.Offset() != state.scannedTo) return;
  EntryScanner& scanner = state.scanner;
  scanner.Reset();
  while (!in.AtEnd() && in.Offset() < target) {
    const std::int64_t lineStart = in.Offset();
    std::size_t length = 0;
    const char* line = in.ReadLineInPlace(&length);
    if (in.AtEnd()) break;
    const auto before = static_cast<std::size_t>(target - lineStart);
    FeedForMacros(scanner, std::string_view(line, std::min(length, before)));
    if (before > length) FeedForMacros(scanner, "\n");
  }
  scanner.Reset();
  state.scannedTo = target;
  in.SetPosition(static_cast<std::int32_t>(target));
}

// `raw` with each run of hyphens outside braces made one: the pages'
// "45--50" is "45-50".
std::string SingleHyphens(std::string_view raw) {
  std::string out;
  int depth = 0;
  for (const char c : raw) {
    if (c == '{') ++depth;
    if (c == '}' && depth > 0) --depth;
    if (c == '-' && depth == 0 && !out.empty() && out.back() == '-') continue;
    out += c;
  }
  return out;
}

// The keywords of `raw`, split at ',' and ';' outside braces.
std::vector<std::string> Keywords(std::string_view raw) {
  std::vector<std::string> keywords;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= raw.size(); ++at) {
    const char c = at < raw.size() ? raw[at] : ',';
    if (c == '{') ++depth;
    if (c == '}' && depth > 0) --depth;
    if ((c == ',' || c == ';') && depth == 0) {
      std::string keyword = refcore::LatexToUtf8(raw.substr(start, at - start));
      if (refcore::TrimmedView(keyword).size() > 0) keywords.push_back(std::move(keyword));
      start = at + 1;
    }
  }
  return keywords;
}

// The record field of the BibTeX field `name` where it maps to one field
// with one value, else kExtraFields.
Field SingleField(std::string_view name) {
  using enum Field;
  if (name == "title") return kTitle;
  if (name == "journal" || name == "journaltitle") return kJournal;
  if (name == "booktitle") return kBook;
  if (name == "volume") return kVolume;
  if (name == "number" || name == "issue") return kNumber;
  if (name == "publisher") return kIssuer;
  if (name == "address" || name == "location") return kCity;
  if (name == "abstract") return kAbstract;
  if (name == "language") return kLanguage;
  if (name == "note") return kOther;
  return kExtraFields;
}

bool IsIssuerAlias(std::string_view name) {
  return name == "institution" || name == "school" || name == "organization";
}

// Stores the entry the scanner ended into `ref`, its texts made UTF-8.
void StoreEntry(EntryScanner& entry, Reference& ref) {
  using enum Field;
  entry.MakeUtf8();
  ref.AddValue(kExtraFields, "@" + entry.type() + "{" + entry.key() + "}");
  const std::vector<RawField>& fields = entry.fields();
  // The fields that decide where others go: the first year, month, date
  // and publisher.
  const RawField* year = nullptr;
  const RawField* month = nullptr;
  const RawField* date = nullptr;
  bool hasPublisher = false;
  // (An empty one counts as none: it stores nothing.)
  auto holdsText = [](const RawField& field) {
    return !refcore::TrimmedView(refcore::LatexToUtf8(field.raw)).empty();
  };
  for (const RawField& field : fields) {
    if (field.name == "year" && year == nullptr && holdsText(field)) year = &field;
    if (field.name == "month" && month == nullptr && holdsText(field)) month = &field;
    if (field.name == "date" && date == nullptr && holdsText(field)) date = &field;
    hasPublisher = hasPublisher || (field.name == "publisher" && holdsText(field));
  }
  const RawField* dateSource = year != nullptr ? year : date;
  const bool monthInDate = year != nullptr && month != nullptr;
  if (dateSource != nullptr) {
    std::string value = refcore::LatexToUtf8(dateSource->raw);
    if (monthInDate) {
      const std::string monthText = refcore::LatexToUtf8(month->raw);
      if (!refcore::TrimmedView(monthText).empty()) {
        value = std::string(refcore::TrimmedView(value)) + " " +
                std::string(refcore::TrimmedView(monthText));
      }
    }
    if (!refcore::TrimmedView(value).empty()) ref.AddValue(kDate, value);
  }

  // Which record fields took a value already: a later field of the same
  // meaning stays an extra line.
  bool taken[refcore::kFieldCount] = {};
  // A report's number is its report number.
  const bool isReport = entry.type() == "techreport" || entry.type() == "report";
  bool authorsTaken = false, editorsTaken = false, keywordsTaken = false;
  for (const RawField& field : fields) {
    const std::string_view name = field.name;
    if (&field == dateSource || (monthInDate && &field == month)) continue;
    // A list that gives no value (an empty field) takes no place.
    auto storeList = [&](const std::vector<std::string>& values, Field target, bool& taken) {
      for (const std::string& value : values) ref.AddValue(target, value);
      taken = !values.empty();
    };
    if (name == "author" && !authorsTaken) {
      storeList(refcore::BibtexAuthors(field.raw), kAuthors, authorsTaken);
      continue;
    }
    if (name == "editor" && !editorsTaken) {
      storeList(refcore::BibtexAuthors(field.raw), kEditors, editorsTaken);
      continue;
    }
    if (name == "keywords" && !keywordsTaken) {
      storeList(Keywords(field.raw), kKeywords, keywordsTaken);
      continue;
    }
    Field target = SingleField(name);
    if (name == "pages") target = kPages;
    if (name == "number" && isReport) target = kReportNumber;
    if (IsIssuerAlias(name) && !hasPublisher) target = kIssuer;
    const std::string value =
        refcore::LatexToUtf8(target == kPages ? SingleHyphens(field.raw) : field.raw);
    const std::string_view trimmed = refcore::TrimmedView(value);
    if (trimmed.empty()) continue;
    if (target != kExtraFields && !taken[target]) {
      taken[target] = true;
      ref.AddValue(target, trimmed);
    } else {
      ref.AddValue(kExtraFields, std::string(name) + " = " + std::string(trimmed));
    }
  }
}

std::int16_t ReadEntry(Session& in, Reference& ref) {
  ref.Clear();
  ReadState& state = in.Kept<ReadState>();
  EntryScanner& scanner = state.scanner;
  std::string carry = std::move(state.carry);
  state.carry.clear();
  if (const std::int64_t here = in.Offset(); here != state.readEnd) {
    // The host moved: an entry (or text between entries) begins here.
    carry.clear();
    scanner.Reset();
    if (here > state.scannedTo) LearnMacrosUpTo(in, state, here);
  }
  // An entry ended at `used` in `text`, the line that began at `lineStart`
  // (-1 for the carried rest of one): what follows it is read next, from
  // its own offset where the session can move back there, so that
  // GETPOSITION gives the start of an entry that begins in that line.
  auto ended = [&](std::string_view text, std::size_t used, std::int64_t lineStart) {
    const std::string_view rest = text.substr(used);
    if (!IsBlankText(rest)) {
      const std::int64_t restStart = lineStart + static_cast<std::int64_t>(used);
      bool moved = false;
      if (lineStart >= 0 && restStart <= 0x7FFFFFFF) {
        in.SetPosition(static_cast<std::int32_t>(restStart));
        moved = in.Offset() == restStart;
      }
      if (!moved) state.carry.assign(rest);
    }
    state.readEnd = in.Offset();
    StoreEntry(scanner, ref);
    return std::int16_t{1};
  };
  if (!carry.empty()) {
    if (const std::size_t used = scanner.Feed(carry); used != EntryScanner::kNoEntry) {
      return ended(carry, used, -1);
    }
    scanner.Feed("\n");  // the line end behind it, white space between tokens
  }
  while (!in.AtEnd()) {
    const std::int64_t lineStart = in.Offset();
    std::size_t length = 0;
    const char* line = in.ReadLineInPlace(&length);
    if (in.AtEnd()) break;
    const std::string_view text(line, length);
    if (const std::size_t used = scanner.Feed(text); used != EntryScanner::kNoEntry) {
      // The scanner has read the line up to the entry's end only.
      state.scannedTo =
          std::max(state.scannedTo, lineStart + static_cast<std::int64_t>(used));
      return ended(text, used, lineStart);
    }
    state.scannedTo = std::max(state.scannedTo, in.Offset());
    // A line end ends no entry: it is white space between tokens.
    scanner.Feed("\n");
  }
  state.readEnd = in.Offset();
  if (scanner.FinishAtEnd()) StoreEntry(scanner, ref);
  return 0;
}

// A session's BibTeX writer: its keys are unique in the file.
struct WriteState {
  std::unique_ptr<refcore::BibtexWriter> writer;
};

void WriteEntry(Session& out, const Reference& ref) {
  WriteState& state = out.Kept<WriteState>();
  if (state.writer == nullptr) state.writer = std::make_unique<refcore::BibtexWriter>(out);
  state.writer->Add(refcore::ItemOf(ref, refcore::Encoding::kAuto));
}

// The frame's line classifier is not used: the entry reader reads the lines.
bool NoLine(Session& in, refcore::LineRecord& record) {
  in.ReadLine(record.line);
  return false;
}

}  // namespace

const refcore::FormatDescriptor kFormat = {
    .moduleDescription = "BibTeX format plug-in",
    .displayName = "BibTeX",
    .extension = "BIB",
    .classifyLine = NoLine,
    .tags = {},
    .writeRef = WriteEntry,
    .readRecord = ReadEntry,
};

}  // namespace bibtex
