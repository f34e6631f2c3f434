#include "refcore/frame.h"

#include "refcore/byte_scan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace refcore {
namespace {

// A pending value keeps the room it grew to for the next record, unless a
// pathological record made it larger than this.
constexpr std::size_t kPendingRoomKept = 1 << 16;

bool IsBreak(char c) { return c == ' ' || c == '-'; }

bool HoldsOnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsBlankOrTab);
}

// The piece of `rest` to write next and how many characters to pass over
// after it (the dropped break character).
struct Piece {
  std::size_t length;
  std::size_t skip;
};

Piece NextPiece(std::string_view rest, const WrapRule& rule,
                std::size_t maxPiece) {
  if (rest.size() <= rule.wholeLength && rest.size() <= maxPiece) {
    return {rest.size(), 0};
  }
  // A break at offset c gives the piece rest[0, length); a piece that holds
  // only blanks would read back as the empty line that ends a record.
  auto pieceAt = [&](std::size_t c) -> Piece {
    return rule.keepBreak ? Piece{c + 1, 0} : Piece{c, 1};
  };
  auto usable = [&](const Piece& piece) {
    return piece.length <= maxPiece &&
           !HoldsOnlyBlanks(rest.substr(0, piece.length));
  };
  const std::size_t lastOffset = rest.size() - 1;
  // The breaks in reach, from the last one back (the search takes 16
  // characters at a time; the first break it meets is nearly always usable).
  auto breakAtOrBefore = [&](std::size_t c) {
    return FindLastOf(rest.data(), c, ' ', '-');
  };
  for (std::size_t c = breakAtOrBefore(std::min(rule.lastBreakOffset, lastOffset));
       c >= 1; c = breakAtOrBefore(c - 1)) {
    if (usable(pieceAt(c))) return pieceAt(c);
  }
  // No break in reach: rather a long line than a word cut in two.
  for (std::size_t c = rule.lastBreakOffset + 1; c <= lastOffset; ++c) {
    if (!IsBreak(rest[c])) continue;
    const Piece piece = pieceAt(c);
    if (piece.length > maxPiece) break;
    if (usable(piece)) return piece;
  }
  return {std::min(rest.size(), maxPiece), 0};
}

// Whether the record's text lies in its own line buffer.
bool PointsIntoLine(const LineRecord& record) {
  const auto text = reinterpret_cast<std::uintptr_t>(record.text);
  const auto line = reinterpret_cast<std::uintptr_t>(record.line);
  return text >= line && text < line + sizeof record.line;
}

}  // namespace

std::int16_t ReadRecord(Session& in, Reference& ref,
                        const FormatDescriptor& format) {
  // Two line records take turns, so that the value of the line before is
  // still at hand while the next line is read; it is copied only when a
  // continuation line is joined to it.
  static LineRecord records[2];
  static std::string joined;

  ref.Clear();
  joined.clear();
  if (joined.capacity() > kPendingRoomKept) joined.shrink_to_fit();
  std::int16_t lastTag = kContinuation;
  int current = 0;
  // The pending text, or null when empty. It lies in a line record, or in
  // `joined` once a continuation line has been joined to it.
  char* pending = nullptr;

  // Lines that are no part of a record are skipped before one. A last line
  // without a line end comes like any other (Session::ReadLine gives it so).
  bool haveLine = false;
  while (!haveLine && !in.AtEnd()) {
    haveLine = format.classifyLine(in, records[current]);
  }
  if (!haveLine) return 0;

  auto storePending = [&] {
    if (pending != nullptr && *pending != '\0') {
      format.storeValue(pending, lastTag, ref);
    }
  };
  const bool join = format.continuation == ContinuationRule::kJoin;
  const std::string_view separator(join ? format.separator : "");
  do {
    LineRecord& record = records[current];
    if (join && record.tag == kContinuation) {
      if (pending != joined.data()) joined.assign(pending != nullptr ? pending : "");
      joined += separator;
      joined += record.text;
      pending = joined.data();
    } else {
      storePending();
      if (PointsIntoLine(record)) {
        pending = const_cast<char*>(record.text);
      } else {
        // Constant text (such as ""): a store step may change its text in
        // place, so it gets a copy.
        joined.assign(record.text);
        pending = joined.data();
      }
      if (join || record.tag != kContinuation) lastTag = record.tag;
    }
    current = 1 - current;
  } while (format.classifyLine(in, records[current]));
  storePending();
  return in.AtEnd() ? 0 : 1;
}

void WriteWrappedText(Session& out, std::string_view text,
                      const WrapRule& rule, std::size_t firstLinePrefix) {
  const std::string_view prefix = rule.continuationPrefix;
  bool first = true;
  while (!text.empty()) {
    const std::size_t lead = first ? firstLinePrefix : prefix.size();
    const std::size_t maxPiece =
        Session::kMaxLineLength - std::min(lead, Session::kMaxLineLength - 1);
    const Piece piece = NextPiece(text, rule, maxPiece);
    if (!first) out.Write(prefix);
    out.Write(text.substr(0, piece.length));
    out.Write('\n');
    text.remove_prefix(std::min(text.size(), piece.length + piece.skip));
    first = false;
  }
}

const char* FirstText(const Reference& ref, FieldIndex field) {
  const ValueNode* node = ref.FirstValue(field);
  return node ? node->Text() : "";
}

void WriteFirstTexts(Session& out, const Reference& ref, const char* lead,
                     std::initializer_list<FirstTextPart> parts) {
  out.Write(lead);
  for (const FirstTextPart& part : parts) {
    out.Write(FirstText(ref, part.field));
    out.Write(part.after);
  }
}

void WriteJoinedLine(Session& out, const char* lead, const Reference& ref,
                     FieldIndex field, const char* separator) {
  if (ref.FirstValue(field) == nullptr) return;
  out.Write(lead);
  const char* between = "";
  ForEachValue(ref, field, [&](const char* value) {
    out.Write(between);
    out.Write(value);
    between = separator;
  });
  out.Write('\n');
}

void WriteValueLines(Session& out, const Reference& ref, FieldIndex field,
                     const char* lead, const char* laterLead) {
  ForEachValue(ref, field, [&](const char* value) {
    out.Write(lead);
    out.Write(value);
    out.Write('\n');
    if (laterLead != nullptr) lead = laterLead;
  });
}

std::int16_t LookupTag(std::string_view tag, const char* const* table,
                       std::int16_t count, std::int16_t notFound) {
  for (std::int16_t i = 0; i < count; ++i) {
    if (tag == table[i]) return i;
  }
  return notFound;
}

std::int16_t LookupLeadingTag(const char* line, const char* const* table,
                              std::int16_t count, std::int16_t notFound,
                              std::size_t* tagLength) {
  *tagLength = (line[0] == '\0' || line[1] == '\0') ? std::strlen(line) : 2;
  // Every line passes here: compare the characters themselves.
  for (std::int16_t i = 0; i < count; ++i) {
    const char* entry = table[i];
    const bool equal =
        *tagLength == 2 ? entry[0] == line[0] && entry[1] == line[1] && entry[2] == '\0'
        : *tagLength == 1 ? entry[0] == line[0] && entry[1] == '\0'
                          : entry[0] == '\0';
    if (equal) return i;
  }
  return notFound;
}

namespace exports {

std::int16_t ReadRef(const FormatDescriptor& format, Session* session,
                     Reference* ref) {
  if (session == nullptr || ref == nullptr) return 0;
  try {
    return ReadRecord(*session, *ref, format);
  } catch (...) {
    // Only running out of memory gets here; the record keeps what it has.
    return 0;
  }
}

std::uint8_t WriteRef(const FormatDescriptor& format, Session* session,
                      const Reference* ref) {
  if (session == nullptr || ref == nullptr) return 1;
  // A host that holds many records finds most of them out of the cache:
  // asking for the whole record at once lets the memory fetch its pieces
  // side by side instead of one at a time as the writer reaches them.
  if (const unsigned char* pool = ref->Pool()->Base()) {
    for (std::uint32_t at = 0; at < ref->Pool()->used; at += 64) {
      __builtin_prefetch(pool + at);
    }
  }
  try {
    format.writeRef(*session, *ref);
  } catch (...) {
  }
  return 1;
}

Session* OpenSession(const char* fileName) {
  return new (std::nothrow) Session(fileName);
}

void CloseSession(Session* session) { delete session; }

std::int32_t GetPosition(Session* session) {
  return session ? session->Position() : -1;
}

void SetPosition(Session* session, std::int32_t offset) {
  if (session != nullptr) session->SetPosition(offset);
}

}  // namespace exports
}  // namespace refcore
