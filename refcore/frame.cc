#include "refcore/frame.h"

#include "refcore/pool.h"
#include "refcore/read_loop.h"

#include "refcore/byte_runs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace refcore {
namespace {

bool HoldsOnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsBlankOrTab);
}

// Whether `text` holds a line feed; for the leads, a few characters long.
bool HoldsLineFeed(std::string_view text) {
  return std::find(text.begin(), text.end(), '\n') != text.end();
}

// The piece of `rest` to write next: its length, and whether a dropped blank
// follows it. Length 0 means that no piece fits.
struct Piece {
  std::size_t length;
  bool dropsBlank;
};

// The pieces of a long value, which WriteWrappedLines keeps in the session.
struct WrapPieces {
  std::vector<Piece> pieces;
};

// Inlined into its two callers: every piece of every value passes here.
[[gnu::always_inline]] inline Piece NextPiece(std::string_view rest, const WrapRule& rule,
                std::size_t maxPiece) {
  if (rest.size() <= rule.wholeLength && rest.size() <= maxPiece) {
    return {rest.size(), false};
  }
  if (rest.size() < 3) return {rest.size() <= maxPiece ? rest.size() : 0, false};
  // A blank between two other characters, the second of which may begin a
  // continuation line: the reader's join gives exactly this blank back.
  auto usable = [&](std::size_t c) {
    if (rest[c] != ' ' || IsBlankOrTab(rest[c - 1]) || IsBlankOrTab(rest[c + 1])) {
      return false;
    }
    // A character or two, looked at in place: a search call would cost
    // more, on every piece.
    for (const char refused : rule.noContinuationStart) {
      if (rest[c + 1] == refused) return false;
    }
    return true;
  };
  // Offsets 1 to lastOffset have a character on either side.
  const std::size_t lastOffset = rest.size() - 2;
  const std::size_t reach = std::min({rule.lastBreakOffset, lastOffset, maxPiece});
  // The blanks in reach, from the last one back (the search takes 16
  // characters at a time; the first blank it meets is nearly always usable).
  for (std::size_t c = FindLastOf(rest.data(), reach, ' ', ' '); c >= 1;
       c = FindLastOf(rest.data(), c - 1, ' ', ' ')) {
    if (usable(c)) return {c, true};
  }
  // No break in reach: rather a long line than a value changed.
  for (std::size_t c = reach + 1; c <= lastOffset && c <= maxPiece; ++c) {
    if (usable(c)) return {c, true};
  }
  if (rest.size() <= maxPiece) return {rest.size(), false};
  return {0, false};
}

// Calls `put(pieceLead, piece)` with each piece of `text`, one that fits a
// line behind either lead wherever it breaks, and its lead: `lead` for the
// first, the rule's continuation prefix for the others.
template <typename Put>
[[gnu::always_inline]] inline void ForEachPiece(std::string_view lead, std::string_view text,
                                                const WrapRule& rule, Put put) {
  std::string_view pieceLead = lead;
  while (!text.empty()) {
    const Piece piece = NextPiece(text, rule, Session::kMaxLineLength - pieceLead.size());
    put(pieceLead, text.substr(0, piece.length));
    text.remove_prefix(piece.length + (piece.dropsBlank ? 1 : 0));
    pieceLead = rule.continuationPrefix;
  }
}

// Cuts `text` into the pieces WriteWrappedText writes, the first behind a
// lead of `leadLength` characters, into `*pieces`. False when some part has
// no piece that fits.
bool CutPieces(std::size_t leadLength, std::string_view text,
               const WrapRule& rule, std::vector<Piece>* pieces) {
  pieces->clear();
  while (!text.empty()) {
    if (leadLength >= Session::kMaxLineLength) return false;
    const Piece piece =
        NextPiece(text, rule, Session::kMaxLineLength - leadLength);
    if (piece.length == 0) return false;
    pieces->push_back(piece);
    text.remove_prefix(piece.length + (piece.dropsBlank ? 1 : 0));
    leadLength = rule.continuationPrefix.size();
  }
  return true;
}

}  // namespace

std::int16_t ReadRecord(Session& in, Reference& ref,
                        const FormatDescriptor& format) {
  if (format.readRecord != nullptr) return format.readRecord(in, ref);
  return read_loop_internal::ReadRecordWith(in, ref, format, format.classifyLine);
}

void StoreTagged(const FormatDescriptor& format, std::int16_t tag, char* text,
                 std::size_t length, Reference& ref) {
  read_loop_internal::StoreTaggedWith(format, tag, text, length, ref);
}

bool IsWritableText(std::string_view text) {
  return !HoldsOnlyBlanks(text) &&
         std::memchr(text.data(), '\n', text.size()) == nullptr;
}

bool WriteWrappedLines(Session& out, std::string_view lead, std::string_view text,
                       const WrapRule& rule) {
  if (HoldsOnlyBlanks(text)) return false;
  // A value that fits one line but begins with a blank (WroteAsOneLine
  // took every other one) needs no search for breaks either.
  if (text.size() <= rule.wholeLength &&
      lead.size() + text.size() <= Session::kMaxLineLength) {
    out.WriteLine(lead, text);
    return true;
  }
  // Every part of a text no longer than a line fits a line, wherever it
  // breaks: its pieces go out as they are found. The leads are looked at
  // once for all of them.
  const std::size_t longestLead = std::max(lead.size(), rule.continuationPrefix.size());
  if (longestLead < Session::kMaxLineLength &&
      text.size() <= Session::kMaxLineLength - longestLead &&
      !HoldsLineFeed(lead) && !HoldsLineFeed(rule.continuationPrefix)) {
    // Every piece but the last is followed by a dropped blank, so there
    // are at most half as many pieces as characters, and one more. With
    // room for them all in the write buffer, the pieces go straight there.
    const std::size_t mostPieces = text.size() / 2 + 1;
    if (char* to =
            out.RoomFor(text.size() + mostPieces * (longestLead + Session::kLineEndLength))) {
      ForEachPiece(lead, text, rule, [&](std::string_view pieceLead, std::string_view piece) {
        to = Session::PutLine(to, pieceLead, piece);
      });
      out.Wrote(to);
    } else {
      ForEachPiece(lead, text, rule, [&](std::string_view pieceLead, std::string_view piece) {
        out.WriteLineWithoutLineFeed(pieceLead, piece);
      });
    }
    return true;
  }
  // A longer one is written only once every piece is known to fit. The
  // pieces are kept in the session from value to value, so that writing
  // needs no allocation once they have grown.
  std::vector<Piece>& pieces = out.Kept<WrapPieces>().pieces;
  if (!CutPieces(lead.size(), text, rule, &pieces)) return false;
  std::string_view pieceLead = lead;
  for (const Piece& piece : pieces) {
    out.WriteLine(pieceLead, text.substr(0, piece.length));
    pieceLead = rule.continuationPrefix;
    text.remove_prefix(piece.length + (piece.dropsBlank ? 1 : 0));
  }
  return true;
}

bool WriteWrappedText(Session& out, std::string_view lead,
                      std::string_view text, const WrapRule& rule) {
  return std::memchr(text.data(), '\n', text.size()) == nullptr &&
         (WroteAsOneLine(out, lead, text, rule) || WriteWrappedLines(out, lead, text, rule));
}

bool WriteTextLine(Session& out, std::string_view lead, std::string_view text) {
  return std::memchr(text.data(), '\n', text.size()) == nullptr &&
         WroteLineWithoutLineEnd(out, lead, text);
}

const char* FirstText(const Reference& ref, FieldIndex field) {
  const ValueNode* node = ref.FirstValue(field);
  return node ? node->Text() : "";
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
  // side by side instead of one at a time as the writer reaches them. The
  // first lines (the fields' heads and the first values) are asked for
  // before the pool's size, which takes a fetch of the pool object first.
  if (const auto* start = static_cast<const char*>(ref->PoolStart())) {
    constexpr std::uint32_t kLine = 64;
    constexpr std::uint32_t kEarly = 4 * kLine;
    for (std::uint32_t at = 0; at < kEarly; at += kLine) __builtin_prefetch(start + at);
    // The heads are the pool's first reservation, behind its 2-byte prefix.
    const std::uint32_t used = ref->Pool()->used();
    for (std::uint32_t at = kEarly; at + 2 < used; at += kLine) {
      __builtin_prefetch(start + at);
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

void CloseSession(const FormatDescriptor& format, Session* session) {
  if (session != nullptr && format.endFile != nullptr && session->MoveToEndOfWriting()) {
    try {
      format.endFile(*session);
    } catch (...) {
      // The file keeps its records; only its closing line is missing.
    }
  }
  delete session;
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
