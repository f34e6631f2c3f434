// The record's step that stores a value, inline for the record loop and the
// formats' store steps, through which nearly every value of a file is
// stored: a call for each would cost more than a short value's copy.
// For refcore and the plug-ins (installed with the SDK, not for hosts): it
// needs the pool's reserver.
#ifndef REFCORE_VALUE_STORE_H_
#define REFCORE_VALUE_STORE_H_

#include <cstddef>
#include <new>
#include <string_view>

#include "refcore/pool_reserver.h"
#include "refcore/record.h"
#include "refcore/short_copy.h"

namespace refcore {

// TrimmedView, inline.
[[gnu::always_inline]] inline std::string_view TrimBlankEnds(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrTab(text.back())) text.remove_suffix(1);
  return text;
}

class ValueStore {
 public:
  // Reference::AddValue(field, text), without a call; the same results.
  [[gnu::always_inline]] static ValueNode* Add(Reference& ref, FieldIndex field,
                                               std::string_view text) {
    if (field < 0 || field >= kFieldCount) return nullptr;
    if (ref.heads == nullptr) {
      ++ref.refused;  // a pool without room for the fields' heads
      return nullptr;
    }
    text = TrimBlankEnds(text);
    // The node is reserved before its text; when the two do not both fit,
    // one at a time, so that the pool tells which one did not.
    void* nodeRoom = nullptr;
    void* textRoom = nullptr;
    if (!PoolReserver::AddPair(*ref.pool, sizeof(ValueNode), text.size() + 1, &nodeRoom,
                               &textRoom)) {
      return ref.AddValueOneByOne(field, text);
    }
    // The node is linked before the text is copied, so that nothing of the
    // record waits on the copy.
    auto* node = new (nodeRoom) ValueNode;
    auto* copy = static_cast<char*>(textRoom);
    node->next.set(nullptr);
    node->text.set(copy);
    ref.Link(field, node);
    copy[text.size()] = '\0';
    // Many values (authors, keywords, numbers) are short.
    short_copy::CopyShortOrLong(text.data(), text.size(), copy);
    return node;
  }
};

}  // namespace refcore

#endif  // REFCORE_VALUE_STORE_H_
