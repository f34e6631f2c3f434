// The record loop behind ReadRecord, inline: a format whose descriptor
// names ReadRecordOf<its descriptor> as its reader gets the loop made with
// its own hooks, which the compiler then calls directly (most of them
// inline) instead of through the descriptor's pointers. The results are
// those of ReadRecord.
#ifndef REFCORE_READ_LOOP_H_
#define REFCORE_READ_LOOP_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "refcore/frame.h"

namespace refcore {

// How the record loop stores a value: through Reference::AddValue. The
// library's own formats give the loop an inline form of the same step
// (ValueStore, value_store.h) in its place.
struct StoreThroughRecord {
  static void Add(Reference& ref, FieldIndex field, std::string_view text) {
    ref.AddValue(field, text);
  }
};

namespace read_loop_internal {

// A pending value keeps the room it grew to for the next record, unless a
// pathological record made it larger than this.
inline constexpr std::size_t kPendingRoomKept = 1 << 16;

// The text of a value that continuation lines are joined to, always followed
// by a NUL. Its room grows as needed and is kept for the next value, unless
// a pathological record made it larger than kPendingRoomKept. Joining is the
// step every continuation line takes: one check of the room, then copies.
class JoinedText {
 public:
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }

  // Forgets the text, and gives back a room grown past kPendingRoomKept.
  void Clear() {
    size_ = 0;
    if (room_ > kPendingRoomKept) {
      bytes_.reset();
      room_ = 0;
    }
  }
  // Replaces the text with `length` characters from `text`.
  void Assign(const char* text, std::size_t length) {
    size_ = 0;
    Append({}, text, length);
  }
  // Takes off the blanks and tabs the text ends with.
  void TrimEnd() {
    while (size_ > 0 && (bytes_[size_ - 1] == ' ' || bytes_[size_ - 1] == '\t')) --size_;
    if (room_ > 0) bytes_[size_] = '\0';
  }
  // Appends `separator`, then `length` characters from `text`.
  void Append(std::string_view separator, const char* text, std::size_t length) {
    const std::size_t size = size_ + separator.size() + length;
    if (size + 1 > room_) Grow(size + 1);
    char* end = bytes_.get() + size_;
    if (!separator.empty()) std::memcpy(end, separator.data(), separator.size());
    if (length > 0) std::memcpy(end + separator.size(), text, length);
    bytes_[size] = '\0';
    size_ = size;
  }

 private:
  void Grow(std::size_t needed) {
    const std::size_t room = std::max({needed, 2 * room_, std::size_t{256}});
    std::unique_ptr<char[]> bytes(new char[room]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    room_ = room;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

// What the record loop keeps in a session (Session::Kept) from record to
// record: under kJoin two line records take turns, so that the value of the
// line before is still at hand while the next line is read (it is copied
// only when a continuation line is joined to it), and the joined text.
struct LoopBuffers {
  LineRecord records[2];
  JoinedText joined;
};

// Whether the record's text is the line's own: in its line buffer, or in
// the session's read buffer where Session::ReadLineInPlace left the line.
// Only then may a store step change it in place.
inline bool IsLineText(const Session& in, const LineRecord& record) {
  const auto text = reinterpret_cast<std::uintptr_t>(record.text);
  const auto line = reinterpret_cast<std::uintptr_t>(record.line);
  return in.InReadBuffer(record.text) || (text >= line && text < line + sizeof record.line);
}

// StoreTagged, inline for the record loop, storing through `Store::Add`.
template <typename Store = StoreThroughRecord>
inline __attribute__((always_inline)) void StoreTaggedWith(
    const FormatDescriptor& format, std::int16_t tag, char* text,
    std::size_t length, Reference& ref) {
  const std::string_view value(text, length);
  if (tag < 0 || tag >= UnknownTag(format.tags)) {
    Store::Add(ref, kExtraFields, value);
    return;
  }
  const TagRule& rule = format.tags[static_cast<std::size_t>(tag)];
  switch (rule.store) {
    case StoreKind::kAppend: Store::Add(ref, rule.field, value); break;
    case StoreKind::kFirstOnly:
      if (ref.FirstValue(rule.field) == nullptr) Store::Add(ref, rule.field, value);
      break;
    case StoreKind::kAuthors: format.storeAuthors(text, length, ref); break;
    case StoreKind::kSource: format.storeSource(value, ref); break;
  }
}

// ReadRecord, with `classifyLine(in, record)` as the format's classifier: its
// function pointer, or, from ReadRecordOf, a lambda that names it, which the
// compiler then inlines into the loop. Its buffers are the session's, so
// sessions read in different threads share nothing.
template <typename Store = StoreThroughRecord, typename ClassifyLine>
inline __attribute__((always_inline)) std::int16_t ReadRecordWith(
    Session& in, Reference& ref, const FormatDescriptor& format, ClassifyLine classifyLine) {
  ref.Clear();
  LoopBuffers& buffers = in.Kept<LoopBuffers>();
  LineRecord* const records = buffers.records;
  JoinedText& joined = buffers.joined;
  joined.Clear();
  std::int16_t lastTag = kContinuation;
  // The record the next line goes to, and the one that may still hold the
  // pending text; they swap after each line that becomes pending.
  LineRecord* current = &records[0];
  LineRecord* spare = &records[1];
  // The pending text and its length, or null when empty. It lies in a line
  // record, in the session's read buffer, or in `joined` once a
  // continuation line has been joined to it.
  char* pending = nullptr;
  std::size_t pendingLength = 0;
  auto takeIntoJoined = [&](const char* text, std::size_t length) {
    joined.Assign(text, length);
    pending = joined.data();
    pendingLength = joined.size();
  };

  // Reads and classifies the next line into *current, with its
  // text's length. A pending text that the line before left in the
  // session's read buffer stays there, though the read may move it.
  auto classifyNext = [&] {
    LineRecord& record = *current;
    record.textLength = LineRecord::kUnmeasured;
    record.previousTag = lastTag;
    const bool classified = classifyLine(in, record);
    // (The move is within the buffer: `pending` still points into it.)
    if (const std::size_t shift = in.TakeLineShift();
        shift > 0 && pending != nullptr && in.InReadBuffer(pending)) {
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
                                  current->tag == format.openingTag);
  }
  if (!haveLine) return 0;

  auto storePending = [&]() __attribute__((always_inline)) {
    if (pending != nullptr && pendingLength > 0) {
      StoreTaggedWith<Store>(format, lastTag, pending, pendingLength, ref);
    }
  };
  // The record's text where a store step may change it: the line's own, or
  // a copy in `joined` of a constant text (such as "").
  auto changeableText = [&](const LineRecord& record) {
    if (IsLineText(in, record)) return const_cast<char*>(record.text);
    joined.Assign(record.text, record.textLength);
    return joined.data();
  };
  const bool join = format.continuation != ContinuationRule::kPerLine;
  const bool trimBeforeJoin = format.continuation == ContinuationRule::kJoinAtOneSeparator;
  const std::string_view separator(format.separator);
  do {
    const LineRecord& record = *current;
    if (!join) {
      // Every line is a value of its own: stored as it comes, with nothing
      // left pending (so `pending` stays null).
      if (record.tag != kContinuation) lastTag = record.tag;
      if (record.textLength > 0) {
        StoreTaggedWith<Store>(format, lastTag, changeableText(record), record.textLength, ref);
      }
      continue;
    }
    // A continuation line without text adds nothing; the next line takes
    // its place, since the pending text does not lie in it. The session
    // keeps only the last line it gave in place, so a pending text still
    // there, a line further back now, is copied before the next read.
    if (record.tag == kContinuation && record.textLength == 0) {
      if (pending != nullptr && in.InReadBuffer(pending)) {
        takeIntoJoined(pending, pendingLength);
      }
      continue;
    }
    if (record.tag == kContinuation) {
      if (pending != joined.data()) {
        takeIntoJoined(pending != nullptr ? pending : "", pendingLength);
      }
      if (trimBeforeJoin) joined.TrimEnd();
      joined.Append(separator, record.text, record.textLength);
      pending = joined.data();
      pendingLength = joined.size();
    } else {
      storePending();
      pending = changeableText(record);
      pendingLength = record.textLength;
      lastTag = record.tag;
    }
    std::swap(current, spare);
  } while (classifyNext());
  storePending();
  return in.AtEnd() ? 0 : 1;
}

}  // namespace read_loop_internal

// ReadRecord made for one format: set a descriptor's `readRecord` to
// ReadRecordOf<the descriptor> in the file that defines its hooks. The
// descriptor must be constexpr: its classifier is then known when the loop
// is compiled, and an inline classifier goes into the loop. `Store` stores
// the values the loop stores itself (as StoreThroughRecord does).
template <const FormatDescriptor& kFormat, typename Store = StoreThroughRecord>
std::int16_t ReadRecordOf(Session& in, Reference& ref) {
  constexpr auto kClassifyLine = kFormat.classifyLine;
  return read_loop_internal::ReadRecordWith<Store>(
      in, ref, kFormat, [](Session& in, LineRecord& record) { return kClassifyLine(in, record); });
}

}  // namespace refcore

#endif  // REFCORE_READ_LOOP_H_
