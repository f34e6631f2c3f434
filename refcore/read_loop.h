// The record loop behind ReadRecord, inline: a format whose descriptor
// names ReadRecordOf<its descriptor> as its reader gets the loop made with
// its own hooks, which the compiler then calls directly (most of them
// inline) instead of through the descriptor's pointers. The results are
// those of ReadRecord.
#ifndef REFCORE_READ_LOOP_H_
#define REFCORE_READ_LOOP_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "refcore/frame.h"

namespace refcore {
namespace read_loop_internal {

// A pending value keeps the room it grew to for the next record, unless a
// pathological record made it larger than this.
inline constexpr std::size_t kPendingRoomKept = 1 << 16;

// Whether the record's text is the line's own: in its line buffer, or in
// the session's read buffer where Session::ReadLineInPlace left the line.
// Only then may a store step change it in place.
inline bool IsLineText(const Session& in, const LineRecord& record) {
  const auto text = reinterpret_cast<std::uintptr_t>(record.text);
  const auto line = reinterpret_cast<std::uintptr_t>(record.line);
  return (text >= line && text < line + sizeof record.line) ||
         in.InReadBuffer(record.text);
}

// StoreTagged.
inline __attribute__((always_inline)) void StoreTaggedWith(
    const FormatDescriptor& format, std::int16_t tag, char* text,
    std::size_t length, Reference& ref) {
  const std::string_view value(text, length);
  if (tag < 0 || tag >= UnknownTag(format.tags)) {
    ref.AddValue(kExtraFields, value);
    return;
  }
  const TagRule& rule = format.tags[static_cast<std::size_t>(tag)];
  switch (rule.store) {
    case StoreKind::kAppend: ref.AddValue(rule.field, value); break;
    case StoreKind::kFirstOnly:
      if (ref.FirstValue(rule.field) == nullptr) ref.AddValue(rule.field, value);
      break;
    case StoreKind::kAuthors: format.storeAuthors(text, length, ref); break;
    case StoreKind::kSource: format.storeSource(value, ref); break;
  }
}

// ReadRecord. Every instance shares the same line and pending buffers (an
// inline function's statics are one), so it is not reentrant either.
inline __attribute__((always_inline)) std::int16_t ReadRecordWith(
    Session& in, Reference& ref, const FormatDescriptor& format) {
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
  // The pending text and its length, or null when empty. It lies in a line
  // record, in the session's read buffer, or in `joined` once a
  // continuation line has been joined to it.
  char* pending = nullptr;
  std::size_t pendingLength = 0;
  auto takeIntoJoined = [&](const char* text, std::size_t length) {
    joined.assign(text, length);
    pending = joined.data();
    pendingLength = joined.size();
  };

  // Reads and classifies the next line into records[current], with its
  // text's length. A pending text that the line before left in the
  // session's read buffer stays there, though the read may move it.
  auto classifyNext = [&] {
    const bool pendingInSession = pending != nullptr && in.InReadBuffer(pending);
    LineRecord& record = records[current];
    record.textLength = LineRecord::kUnmeasured;
    const bool classified = format.classifyLine(in, record);
    if (const std::size_t shift = in.TakeLineShift(); shift > 0 && pendingInSession) {
      pending -= shift;
    }
    if (!classified) return false;
    if (record.textLength == LineRecord::kUnmeasured) {
      record.textLength = std::strlen(record.text);
    }
    return true;
  };

  // Lines that are no part of a record are skipped before one. A last line
  // without a line end comes like any other (Session::ReadLine gives it so).
  bool haveLine = false;
  while (!haveLine && !in.AtEnd()) {
    haveLine = classifyNext() && (format.openingTag == kAnyLineOpens ||
                                  records[current].tag == format.openingTag);
  }
  if (!haveLine) return 0;

  auto storePending = [&] {
    if (pending != nullptr && pendingLength > 0) {
      StoreTaggedWith(format, lastTag, pending, pendingLength, ref);
    }
  };
  const bool join = format.continuation == ContinuationRule::kJoin;
  const std::string_view separator(join ? format.separator : "");
  do {
    const LineRecord& record = records[current];
    // A continuation line without text adds nothing; the next line takes
    // its place, since the pending text does not lie in it.
    if (record.tag == kContinuation && record.textLength == 0) continue;
    if (join && record.tag == kContinuation) {
      if (pending != joined.data()) {
        takeIntoJoined(pending != nullptr ? pending : "", pendingLength);
      }
      joined += separator;
      joined.append(record.text, record.textLength);
      pending = joined.data();
      pendingLength = joined.size();
    } else {
      storePending();
      if (IsLineText(in, record)) {
        pending = const_cast<char*>(record.text);
        pendingLength = record.textLength;
      } else {
        // Constant text (such as ""): a store step may change its text in
        // place, so it gets a copy.
        takeIntoJoined(record.text, record.textLength);
      }
      if (join || record.tag != kContinuation) lastTag = record.tag;
    }
    current = 1 - current;
  } while (classifyNext());
  storePending();
  return in.AtEnd() ? 0 : 1;
}

}  // namespace read_loop_internal

// ReadRecord made for one format: set a descriptor's `readRecord` to
// ReadRecordOf<the descriptor> in the file that defines its hooks.
template <const FormatDescriptor& kFormat>
std::int16_t ReadRecordOf(Session& in, Reference& ref) {
  return read_loop_internal::ReadRecordWith(in, ref, kFormat);
}

}  // namespace refcore

#endif  // REFCORE_READ_LOOP_H_
