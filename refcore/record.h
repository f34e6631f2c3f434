// Reference: one bibliographic record of 20 fields, each an ordered list of
// text values, all kept in the record's own GBlock pool (10000 bytes unless
// the host asks for another size).
#ifndef REFCORE_RECORD_H_
#define REFCORE_RECORD_H_

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "refcore/pool.h"
#include "refcore/shared_object.h"

namespace refcore {

class FormatLibrary;
class Query;
class Session;

// Names a field, 0 to 19: the number that the record's layout and the
// plug-in exports share. Code names a field by its Field constant.
using FieldIndex = std::int16_t;

// The 20 fields, in the order of FieldNames. A Field converts to its
// FieldIndex wherever one is asked for.
enum Field : FieldIndex {
  kTitle,
  kAuthors,
  kCity,
  kJournal,
  kBook,
  kEditors,
  kKeywords,
  kReportNumber,
  kDate,
  kOther,
  kIssuer,
  kAbstract,
  kLanguage,
  kVolume,
  kNumber,
  kPages,
  kCopyrightNotice,
  kAffiliation,
  kContactAddress,
  // Lines a format has no field for, kept whole.
  kExtraFields,
};
inline constexpr FieldIndex kFieldCount = kExtraFields + 1;
static_assert(kFieldCount == 20, "a record has 20 fields");

// The display names of the 20 fields, indexed by FieldIndex.
extern const char* const FieldNames[kFieldCount];

// A reference from one place in a pool to another, stored as the 32-bit
// distance from itself, so that it takes 4 bytes on any platform and needs no
// alignment. Distance 0 is null.
template <typename T>
class PoolLink {
 public:
  T* get() const {
    std::int32_t distance;
    std::memcpy(&distance, bytes_, sizeof distance);
    if (distance == 0) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(this) +
                                static_cast<std::intptr_t>(distance));
  }
  void set(const T* target) {
    std::int32_t distance = 0;
    if (target != nullptr) {
      distance = static_cast<std::int32_t>(
          reinterpret_cast<std::uintptr_t>(target) -
          reinterpret_cast<std::uintptr_t>(this));
    }
    std::memcpy(bytes_, &distance, sizeof distance);
  }

 private:
  unsigned char bytes_[4];
};

// One value of one field: 8 bytes in the record's pool. Valid until the
// record is cleared or destroyed.
struct ValueNode {
  PoolLink<char> text;       // the NUL-terminated value, in the same pool
  PoolLink<ValueNode> next;  // the field's next value, or null

  const char* Text() const { return text.get(); }
  const ValueNode* Next() const { return next.get(); }
};
static_assert(sizeof(ValueNode) == 8, "a node takes 8 bytes of the pool");

// Whether `c` is a blank or a tab, the characters that values are trimmed
// of and that indent continuation lines.
inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Trims blanks and tabs at both ends of `text` (other control characters
// stay). The result lives in one buffer of the calling thread, large enough
// for any text, and stays valid until the thread's next call.
const char* TrimBlanks(const char* text);

// The trimmed part of `text`, without copying: a view into `text` itself.
std::string_view TrimmedView(std::string_view text);

class Reference : public SharedObject {
 public:
  // The pool size of a record made without one, and the budget hosts rely
  // on: 87 values of 100 characters.
  static constexpr std::uint32_t kPoolCapacity = 10000;

  // An empty, unmarked record with a new pool of kPoolCapacity bytes and no
  // binding.
  Reference();
  // The same with a pool of `poolCapacity` bytes (up to
  // GBlock::kMaxCapacity), for hosts that read records larger than the
  // default pool holds. A single value stays below 64 KiB whatever the size.
  explicit Reference(std::uint32_t poolCapacity);
  // A new empty record with its own pool of the same size as `source`'s that
  // shares `source`'s binding (the library's use count goes up by one);
  // values are not copied.
  Reference(const Reference& source);
  Reference& operator=(const Reference&) = delete;
  // Destroys the pool, then lets go of the binding.
  ~Reference() override;

  // Removes every value (one reset of the pool) and sets RefusedValues to 0.
  // Keeps `marked` and the binding.
  void Clear();

  // Stores `text`, trimmed of blanks and tabs at both ends, as the field's
  // new last value and returns its node (valid until Clear). When the pool
  // is full the pool shows its message, the value is not stored and the
  // result is null. An empty text is stored like any other.
  ValueNode* AddValue(FieldIndex field, const char* text);
  ValueNode* AddValue(FieldIndex field, std::string_view text);

  // Appends one blank and the trimmed `text` to the field's last value and
  // returns that value's text (valid until Clear). A field without values
  // receives `text` as its first value. When the pool is full the value stays
  // as it was.
  const char* AppendToLast(FieldIndex field, const char* text);
  // The same with `joint` in place of the blank ("-" joins a page range).
  const char* AppendToLast(FieldIndex field, const char* text, char joint);

  // The field's first value, or null. Walk on with ValueNode::Next. Valid
  // until Clear or destruction.
  // Inline: writers and queries ask for every field of every record.
  const ValueNode* FirstValue(FieldIndex field) const {
    if (heads == nullptr || field < 0 || field >= kFieldCount) return nullptr;
    return heads[field].get();
  }

  // Where the record's values begin in its pool (the fields' heads, the
  // pool's first reservation), or null: for a writer that asks the memory
  // for a record before walking it. Valid as FirstValue.
  const void* PoolStart() const { return heads; }

  // The end of the record's pool, or null when it has no block (and so no
  // values): every byte from a value's text up to here may be read, so a
  // writer may look at a value 16 bytes at a time, past its NUL. Valid as
  // FirstValue.
  const char* PoolEnd() const;

  // The record's pool (owned by the record).
  GBlock* Pool() const { return pool.get(); }

  // 1 until a value has been stored since construction or the last Clear.
  std::uint8_t IsEmpty() const { return empty; }

  // How many values (AddValue) and appendings (AppendToLast) since
  // construction or the last Clear the pool had no room for; each of them
  // also showed the pool's message. A host reads this after READREF to tell
  // a record that lost values.
  std::uint32_t RefusedValues() const { return refused; }

  // The host's own mark; survives Clear, not copied.
  std::uint8_t SetMarked(std::uint8_t value) { return marked = value; }
  std::uint8_t IsMarked() const { return marked; }

  // Writes every field that has values: its name and ":", one line per value
  // indented by a tab, and an empty line.
  void Dump(std::ostream& out) const;

  // True when the record satisfies `query`; false for an invalid query.
  bool Matches(Query& query) const;

  // Reads or writes this record through the bound library; returns
  // `session` for chaining. Without a binding nothing happens.
  Session* ReadFrom(Session* session);
  Session* WriteTo(Session* session) const;


 private:
  // The inline form of AddValue (value_store.h, for plug-ins).
  friend class ValueStore;
  // Sums up this layout for the plug-ins' stamp (layout_stamp.h).
  friend class LayoutFacts;

  void TakeHeads();
  PoolLink<ValueNode>* HeadOf(FieldIndex field) const;
  ValueNode* LastNode(FieldIndex field) const;
  // AddValue when the node and the text do not both fit: each is reserved
  // on its own, so that the pool reports the one that did not.
  ValueNode* AddValueOneByOne(FieldIndex field, std::string_view text);
  // Makes `node` the last value of `field`, which has heads.
  void Link(FieldIndex field, ValueNode* node) {
    if (ValueNode* last = tails[field]) {
      last->next.set(node);
    } else {
      heads[field].set(node);
    }
    tails[field] = node;
    empty = 0;
  }

  std::unique_ptr<GBlock> pool;
  PoolLink<ValueNode>* heads;  // 20 entries, the pool's first reservation
  // Each field's last value, or null: AddValue, the only step that links a
  // value, keeps it, so that appending to a field of many values (one per
  // line in some formats) needs no walk from its head.
  ValueNode* tails[kFieldCount];
  std::uint8_t empty;
  std::uint8_t marked;
  std::uint32_t refused = 0;

 public:
  // The binding through which the host reads and writes this record, or
  // null; it holds one use count of the library, so the library stays
  // loaded while the record lives: `ref.library =
  // SharedRef<FormatLibrary>::Share(&library)`.
  SharedRef<FormatLibrary> library;
};

// Calls `visit` with every value text of `field`, in order. Always inline:
// the writers call it once a field, and only inline does the compiler see
// the constant lead of each call.
template <typename Visit>
[[gnu::always_inline]] inline void ForEachValue(const Reference& ref, FieldIndex field,
                                                Visit visit) {
  for (const ValueNode* node = ref.FirstValue(field); node != nullptr;
       node = node->Next()) {
    visit(node->Text());
  }
}

}  // namespace refcore

#endif  // REFCORE_RECORD_H_
