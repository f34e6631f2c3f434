// A streaming JSON reader for CSL-JSON: it takes a file's items one at a
// time from a session's lines, each as its members, and never holds more
// of the file than the item it reads.
#ifndef PLUGINS_CSLJSON_JSON_SCANNER_H_
#define PLUGINS_CSLJSON_JSON_SCANNER_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "refcore/bibliography/csl_fields.h"
#include "refcore/session.h"

namespace csljson {

// What ReadItem found.
enum class ItemResult {
  kItem,       // an item, and another may follow
  kLastItem,   // an item, and the input ends after it
  kEnd,        // no item: the input ends
  kMalformed,  // the JSON breaks off or is not JSON; `error` says how
};

// The members of one item and what reading it met. Kept in the session
// from item to item, so that the members' strings keep their storage.
struct ScannedItem {
  // The members read, in the item's order.
  std::span<const refcore::CslMember> members() const { return {members_.data(), count_}; }
  // Whether no member was read.
  bool empty() const { return count_ == 0; }
  // A member with empty strings added at the end.
  refcore::CslMember& AddMember();
  // Takes back the member AddMember gave last.
  void DropLastMember() { --count_; }
  // Forgets the item read: no members, no error.
  void Clear();

  // The offset of the item's "{" in the stream, or -1.
  std::int64_t start = -1;
  // For kMalformed: what was wrong and at which byte (-1 when the stream
  // tells no offsets).
  std::string error;
  std::int64_t errorOffset = -1;
  // Whether members or values were left out because the item is larger
  // than any record holds.
  bool tooLarge = false;

 private:
  // The first count_ are the item's; the rest wait to be used again.
  std::vector<refcore::CslMember> members_;
  std::size_t count_ = 0;
};

// The most bytes of an item's members that are kept; an item past it loses
// the members beyond.
inline constexpr std::size_t kItemByteLimit = std::size_t{1} << 22;
// The most bytes of one value that are kept: more than a record's value
// takes, so that the record refuses it with its status.
inline constexpr std::size_t kValueByteLimit = std::size_t{1} << 17;
// The deepest nesting of arrays and objects read.
inline constexpr int kDepthLimit = 200;

// Reads the next item from `in`: skips a UTF-8 byte order mark at the start
// of the stream, the opening "[" of an array, and blanks and commas between
// items; reads the item (an object) into `item`; then reads the rest of
// the item's line. The session's position is then the next item's start:
// the start of the next line when the item ended its line (JSON Lines, an
// array with an item or "}," a line), else the next item's "{", to which
// the session moves back. A stream that cannot move back keeps what it read
// past the item in the session for the next call (its position is then
// the end of the line). SETPOSITION back to such a start reads the item
// again. `item` is cleared first.
ItemResult ReadItem(refcore::Session& in, ScannedItem& item);

}  // namespace csljson

#endif  // PLUGINS_CSLJSON_JSON_SCANNER_H_
