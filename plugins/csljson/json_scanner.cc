#include "json_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "refcore/utf8.h"

namespace csljson {
namespace {

using refcore::AppendUtf8;

using refcore::AppendJsonString;
using refcore::CslMember;
using refcore::Session;

constexpr int kEnd = -1;

// What ReadItem keeps in a session between items.
struct ScannerState {
  // The bytes after an item on a stream that could not move back to the
  // next item's start: the next call reads them first, unless the host
  // moved the stream since (its offset is no longer resumeOffset).
  std::string carry;
  bool carryLineEnded = false;
  std::int64_t carryStart = -1;
  std::int64_t resumeOffset = -1;
  bool hasCarry = false;
  // Set where malformed JSON stopped reading: a further call at the same
  // place finds the end.
  bool stopped = false;
  std::int64_t stoppedAt = -1;
};

// The session's bytes one at a time, line by line: each line as
// ReadLineInPlace gives it, then a line feed where the line really ended (a
// line longer than the session's line length comes in parts, which are
// joined again).
class Source {
 public:
  Source(Session& in, ScannerState& state) : in_(in), state_(state) {
    if (state.hasCarry && in.Offset() == state.resumeOffset) {
      own_ = std::move(state.carry);
      line_ = own_.data();
      length_ = own_.size();
      lineEnded_ = state.carryLineEnded;
      lineStart_ = state.carryStart;
    }
    state.hasCarry = false;
    state.carry.clear();
  }

  // The next byte, or kEnd at the end of the input (or where it broke off:
  // error() says why).
  int Peek() {
    if (at_ < length_) [[likely]] return static_cast<unsigned char>(line_[at_]);
    return PeekPastLine();
  }
  void Advance() { ++at_; }
  // The bytes from the one Peek gives to the end of the line part at hand
  // (none at its end), for a caller that takes a run of bytes at once
  // (Skip) rather than one by one.
  std::string_view Run() const {
    return at_ < length_ ? std::string_view(line_ + at_, length_ - at_) : std::string_view();
  }
  // Takes `count` bytes of Run.
  void Skip(std::size_t count) { at_ += count; }
  // Whether the byte Peek would give is the end of the line at hand (a
  // line that really ended, not a part of a longer one): Peek would read
  // the next line.
  bool AtLineEnd() const { return at_ >= length_ && lineEnded_; }

  // The stream offset of the byte Peek gives, or -1.
  std::int64_t Offset() const {
    return lineStart_ < 0 ? -1 : lineStart_ + static_cast<std::int64_t>(at_);
  }

  const std::string& error() const { return error_; }
  std::int64_t errorOffset() const { return errorOffset_; }

  // Skips a UTF-8 byte order mark at the byte Peek gives.
  void SkipByteOrderMark() {
    if (Peek() != kEnd && at_ + 3 <= length_ && std::memcmp(line_ + at_, "\xEF\xBB\xBF", 3) == 0) {
      at_ += 3;
    }
  }

  // Leaves the session where the byte Peek gives lies, so that the next
  // read starts there: moves it back, or, where it cannot move back, keeps
  // the rest of the line for the next call.
  void LeaveSessionHere() {
    const std::int64_t here = Offset();
    if (here >= 0 && here <= INT32_MAX) {
      in_.SetPosition(static_cast<std::int32_t>(here));
      if (in_.Offset() == here) return;
    }
    state_.carry.assign(line_ + at_, length_ - std::min(at_, length_));
    state_.carryLineEnded = lineEnded_;
    state_.carryStart = here;
    state_.resumeOffset = in_.Offset();
    state_.hasCarry = true;
  }

 private:
  // Peek where the line part at hand is used up.
  int PeekPastLine() {
    for (;;) {
      if (at_ < length_) return static_cast<unsigned char>(line_[at_]);
      if (at_ == length_ && lineEnded_) return '\n';
      if (!Fetch()) return kEnd;
    }
  }

  bool Fetch() {
    if (ended_) return false;
    const std::int64_t before = in_.Offset();
    std::size_t length = 0;
    char* text = in_.ReadLineInPlace(&length);
    in_.TakeLineShift();
    if (in_.AtEnd()) {
      ended_ = true;
      line_ = "";
      length_ = at_ = 0;
      lineEnded_ = false;
      return false;
    }
    const std::int64_t after = in_.Offset();
    line_ = text;
    length_ = length;
    at_ = 0;
    lineStart_ = before;
    lineEnded_ = true;
    constexpr std::size_t kMax = Session::kMaxLineLength;
    if (before < 0 || after < 0) {
      if (length == kMax) Break("a line longer than the session reads, on a stream without offsets", -1);
      return !ended_;
    }
    const std::int64_t consumed = after - before;
    const auto taken = static_cast<std::int64_t>(length);
    if (length == kMax && consumed == taken + 1) {
      // A part of a longer line: the session dropped the byte after it, so
      // reading goes on from that byte. The part is copied, as the move
      // lets the session's buffer go.
      own_.assign(text, length);
      line_ = own_.data();
      lineEnded_ = false;
      in_.SetPosition(static_cast<std::int32_t>(before + taken));
      if (in_.Offset() != before + taken) {
        Break("a line longer than the session reads, on a stream that cannot move back",
              before + taken);
      }
    } else if (consumed == taken + 2 && text[length + 1] != '\n') {
      Break("a NUL byte", before + taken);
    } else if (consumed > taken + 2) {
      Break("a NUL byte", before + taken);
    }
    return true;
  }

  // Ends the input after the line at hand, for `what`.
  void Break(const char* what, std::int64_t offset) {
    ended_ = true;
    error_ = what;
    errorOffset_ = offset;
    // The line's bytes up to the fault are still read.
    if (offset >= lineStart_ && lineStart_ >= 0) {
      length_ = std::min(length_, static_cast<std::size_t>(offset - lineStart_));
    }
    lineEnded_ = false;
  }

  Session& in_;
  ScannerState& state_;
  std::string own_;
  const char* line_ = "";
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  bool lineEnded_ = false;
  std::int64_t lineStart_ = -1;
  bool ended_ = false;
  std::string error_;
  std::int64_t errorOffset_ = -1;
};

constexpr char32_t kReplacement = 0xFFFD;

bool IsJsonBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The JSON grammar over a Source, each value given back as compact text.
class Parser {
 public:
  Parser(Source& source, ScannedItem& item) : src_(source), item_(item) {}

  void SkipBlanks() {
    for (;;) {
      const std::string_view run = src_.Run();
      std::size_t blanks = 0;
      while (blanks < run.size() && IsJsonBlank(run[blanks])) ++blanks;
      src_.Skip(blanks);
      if (blanks < run.size() || !IsJsonBlank(src_.Peek())) return;
      src_.Advance();
    }
  }

  // Reads the object at '{' into the item's members.
  bool ParseItem() {
    src_.Advance();
    SkipBlanks();
    if (src_.Peek() == '}') {
      src_.Advance();
      return true;
    }
    std::size_t kept = 0;
    for (;;) {
      CslMember& member = item_.AddMember();
      const bool parsed = ParseMember(member);
      kept += member.name.size() + member.json.size() + member.text.size();
      if (!parsed || kept > kItemByteLimit) item_.DropLastMember();
      if (!parsed) return false;
      if (kept > kItemByteLimit) item_.tooLarge = true;
      SkipBlanks();
      const int c = src_.Peek();
      src_.Advance();
      if (c == '}') return true;
      if (c != ',') return Fail("',' or '}' was expected after a member");
      SkipBlanks();
    }
  }

  bool Fail(const char* what) {
    if (item_.error.empty()) {
      item_.error = src_.error().empty() ? what : src_.error();
      item_.errorOffset = src_.error().empty() ? src_.Offset() : src_.errorOffset();
      if (src_.error().empty() && src_.Peek() == kEnd) item_.error = "the file ends inside the item";
    }
    return false;
  }

 private:
  // Reads a member at its name into `member`.
  bool ParseMember(CslMember& member) {
    if (src_.Peek() != '"') return Fail("a member's name (a string) was expected");
    if (!ParseString(member.name)) return false;
    SkipBlanks();
    if (src_.Peek() != ':') return Fail("':' was expected after a member's name");
    src_.Advance();
    SkipBlanks();
    member.isString = src_.Peek() == '"';
    return member.isString ? ParseString(member.text) : ParseValue(member.json, 1);
  }

  // Appends to a value's text while it is within kValueByteLimit.
  bool Room(const std::string& out) {
    if (out.size() < kValueByteLimit) return true;
    item_.tooLarge = true;
    return false;
  }

  bool ParseValue(std::string& out, int depth) {
    if (depth > kDepthLimit) return Fail("arrays and objects nested too deep");
    const int c = src_.Peek();
    switch (c) {
      case '"': {
        stringScratch_.clear();
        if (!ParseString(stringScratch_)) return false;
        if (Room(out)) AppendJsonString(out, stringScratch_);
        return true;
      }
      case '{': return ParseContainer(out, depth, '}');
      case '[': return ParseContainer(out, depth, ']');
      case 't': return ParseWord(out, "true");
      case 'f': return ParseWord(out, "false");
      case 'n': return ParseWord(out, "null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(out);
        return Fail("a value was expected");
    }
  }

  bool ParseContainer(std::string& out, int depth, char close) {
    const bool object = close == '}';
    if (Room(out)) out += object ? '{' : '[';
    src_.Advance();
    SkipBlanks();
    if (src_.Peek() == close) {
      src_.Advance();
      if (Room(out)) out += close;
      return true;
    }
    for (;;) {
      if (object) {
        if (src_.Peek() != '"') return Fail("a member's name (a string) was expected");
        std::string& name = nameScratch_;
        name.clear();
        if (!ParseString(name)) return false;
        SkipBlanks();
        if (src_.Peek() != ':') return Fail("':' was expected after a member's name");
        src_.Advance();
        SkipBlanks();
        if (Room(out)) {
          AppendJsonString(out, name);
          out += ':';
        }
      }
      if (!ParseValue(out, depth + 1)) return false;
      SkipBlanks();
      const int c = src_.Peek();
      src_.Advance();
      if (c == close) {
        if (Room(out)) out += close;
        return true;
      }
      if (c != ',') return Fail(object ? "',' or '}' was expected" : "',' or ']' was expected");
      if (Room(out)) out += ',';
      SkipBlanks();
    }
  }

  bool ParseWord(std::string& out, const char* word) {
    for (const char* at = word; *at != '\0'; ++at) {
      if (src_.Peek() != *at) return Fail("a value was expected");
      src_.Advance();
    }
    if (Room(out)) out += word;
    return true;
  }

  bool ParseNumber(std::string& out) {
    std::string number;
    auto take = [&] {
      number += static_cast<char>(src_.Peek());
      src_.Advance();
    };
    auto digits = [&] {
      if (src_.Peek() < '0' || src_.Peek() > '9') return false;
      while (src_.Peek() >= '0' && src_.Peek() <= '9') take();
      return true;
    };
    if (src_.Peek() == '-') take();
    if (src_.Peek() == '0') {
      take();
    } else if (!digits()) {
      return Fail("a number was expected");
    }
    if (src_.Peek() == '.') {
      take();
      if (!digits()) return Fail("digits were expected after the decimal point");
    }
    if (src_.Peek() == 'e' || src_.Peek() == 'E') {
      take();
      if (src_.Peek() == '+' || src_.Peek() == '-') take();
      if (!digits()) return Fail("digits were expected in the exponent");
    }
    if (Room(out)) out += number;
    return true;
  }

  // Four hex digits of a "\u" escape, or -1.
  long ParseHex4() {
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = src_.Peek();
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      src_.Advance();
      value = value * 16 + digit;
    }
    return value;
  }

  // The string at '"', decoded: escapes undone (a surrogate pair as its
  // character, a lone surrogate as U+FFFD), bytes that are no UTF-8 as
  // U+FFFD. Past kValueByteLimit bytes the rest is read but not kept.
  bool ParseString(std::string& text) {
    src_.Advance();
    for (;;) {
      // The bytes that stand for themselves are taken a run at a time.
      const std::string_view run = src_.Run();
      std::size_t plain = 0;
      while (plain < run.size() && IsPlainStringByte(run[plain])) ++plain;
      if (plain > 0) {
        KeepRun(text, run.substr(0, plain));
        src_.Skip(plain);
      }
      const int c = src_.Peek();
      if (c == kEnd) return Fail("the file ends inside a string");
      if (c == '"') {
        src_.Advance();
        return true;
      }
      if (c < 0x20) return Fail("a control character (a line end?) inside a string");
      src_.Advance();
      const bool room = Room(text);
      if (c == '\\') {
        const int escape = src_.Peek();
        src_.Advance();
        char32_t decoded;
        switch (escape) {
          case '"': decoded = '"'; break;
          case '\\': decoded = '\\'; break;
          case '/': decoded = '/'; break;
          case 'b': decoded = '\b'; break;
          case 'f': decoded = '\f'; break;
          case 'n': decoded = '\n'; break;
          case 'r': decoded = '\r'; break;
          case 't': decoded = '\t'; break;
          case 'u': {
            const long unit = ParseHex4();
            if (unit < 0) return Fail("four hex digits were expected after \\u");
            decoded = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF && src_.Peek() == '\\') {
              src_.Advance();
              if (src_.Peek() != 'u') return Fail("a low surrogate was expected after a high one");
              src_.Advance();
              const long low = ParseHex4();
              if (low < 0) return Fail("four hex digits were expected after \\u");
              if (low >= 0xDC00 && low <= 0xDFFF) {
                decoded = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(low) - 0xDC00);
              } else {
                // A high surrogate alone, then another character.
                if (room) AppendUtf8(text, kReplacement);
                decoded = (low >= 0xD800 && low <= 0xDFFF) ? kReplacement : static_cast<char32_t>(low);
              }
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
              decoded = kReplacement;
            }
            break;
          }
          default:
            return Fail("an unknown escape in a string");
        }
        if (room) AppendUtf8(text, decoded);
      } else if (c < 0x80) {
        if (room) text += static_cast<char>(c);
      } else {
        const char32_t decoded = TakeUtf8(static_cast<unsigned char>(c));
        if (room) AppendUtf8(text, decoded);
      }
    }
  }

  // Whether `c` stands for itself in a string: ASCII, no control
  // character, no quote or backslash.
  static bool IsPlainStringByte(char c) {
    static constexpr auto kPlain = [] {
      std::array<bool, 256> plain{};
      for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
      return plain;
    }();
    return kPlain[static_cast<unsigned char>(c)];
  }

  // Appends `bytes` to a string's text as far as kValueByteLimit allows,
  // as taking them one at a time would.
  void KeepRun(std::string& text, std::string_view bytes) {
    const std::size_t room = text.size() < kValueByteLimit ? kValueByteLimit - text.size() : 0;
    if (bytes.size() > room) item_.tooLarge = true;
    text.append(bytes.data(), std::min(room, bytes.size()));
  }

  // The character whose UTF-8 sequence begins with `lead` (taken already)
  // and goes on at the byte Peek gives; U+FFFD, taking only what belongs
  // to a valid start, for bytes that are no UTF-8.
  char32_t TakeUtf8(unsigned char lead) {
    int length;
    char32_t c;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
      const int next = src_.Peek();
      if (next < low || next > high) return kReplacement;
      src_.Advance();
      c = (c << 6) | (static_cast<char32_t>(next) & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    return c;
  }

  Source& src_;
  ScannedItem& item_;
  // The storage of a string and a member's name inside a value, used
  // again from one to the next.
  std::string stringScratch_;
  std::string nameScratch_;
};

// Skips the blanks that end the line at hand; false when something else
// stands there.
bool RestOfLineIsBlank(Source& source) {
  while (!source.AtLineEnd() && IsJsonBlank(source.Peek())) source.Advance();
  return source.AtLineEnd() || source.Peek() == kEnd;
}

}  // namespace

CslMember& ScannedItem::AddMember() {
  if (count_ == members_.size()) members_.emplace_back();
  CslMember& member = members_[count_++];
  member.name.clear();
  member.json.clear();
  member.isString = false;
  member.text.clear();
  return member;
}

void ScannedItem::Clear() {
  count_ = 0;
  start = -1;
  error.clear();
  errorOffset = -1;
  tooLarge = false;
}

ItemResult ReadItem(Session& in, ScannedItem& item) {
  item.Clear();
  ScannerState& state = in.Kept<ScannerState>();
  if (state.stopped && in.Offset() == state.stoppedAt) return ItemResult::kEnd;
  state.stopped = false;
  Source source(in, state);
  Parser parser(source, item);
  auto malformed = [&](const char* what) {
    parser.Fail(what);
    state.stopped = true;
    state.stoppedAt = in.Offset();
    return ItemResult::kMalformed;
  };
  // Before the item: a byte order mark, blanks, an array's "[" (at the
  // stream's start alone) and the commas between items.
  bool atStart = true;
  for (;;) {
    source.SkipByteOrderMark();
    const int c = source.Peek();
    if (c == kEnd) {
      if (!source.error().empty()) return malformed("");
      return ItemResult::kEnd;
    }
    if (IsJsonBlank(c) || c == ',' || (c == '[' && atStart)) {
      atStart = atStart && c != '[';
      source.Advance();
      continue;
    }
    if (c == ']') {
      // The array's end: nothing but blanks may follow on its line.
      source.Advance();
      if (!RestOfLineIsBlank(source)) return malformed("only blanks may follow the array");
      return ItemResult::kEnd;
    }
    if (c != '{') return malformed("an item (an object) was expected");
    break;
  }
  item.start = source.Offset();
  if (!parser.ParseItem()) {
    state.stopped = true;
    state.stoppedAt = in.Offset();
    return ItemResult::kMalformed;
  }
  // After the item: the rest of its line. An item that ends its line
  // leaves the session at the next line's start, and the next call finds
  // what comes there. Reading on would cost a move back, which a pipe
  // cannot make (its positions would then differ from the file's), and at
  // the last item it would reach the end of the file, whose condition no
  // SETPOSITION takes back.
  for (;;) {
    if (source.AtLineEnd()) return ItemResult::kItem;
    const int c = source.Peek();
    if (IsJsonBlank(c) || c == ',') {
      source.Advance();
      continue;
    }
    if (c == ']') {
      source.Advance();
      if (RestOfLineIsBlank(source)) return ItemResult::kLastItem;
    } else if (c == kEnd && source.error().empty()) {
      return ItemResult::kLastItem;
    }
    // The next item on the same line, or what is no item (the next call
    // reports it).
    source.LeaveSessionHere();
    return ItemResult::kItem;
  }
}

}  // namespace csljson
