#include "refcore/record.h"

#include "refcore/pool.h"
#include "refcore/value_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>
#include <string>

namespace refcore {

const char* const FieldNames[kFieldCount] = {
    "Title",          "Author(s)",       "City",         "Journal",
    "Book",           "Editor(s)",       "Keywords",     "Report number",
    "Date",           "Other",           "Issuer",       "Abstract",
    "Language",       "Volume",          "Number",       "Pages",
    "Copright notice", "Affiliation",    "Contact address", "Extra fields"};

namespace {

constexpr std::size_t kHeadBytes = kFieldCount * sizeof(PoolLink<ValueNode>);
static_assert(kHeadBytes == 80, "the heads take 80 bytes of the pool");

}  // namespace

std::string_view TrimmedView(std::string_view text) { return TrimBlankEnds(text); }

const char* TrimBlanks(const char* text) {
  // Grows to the longest text seen, so that no text is ever cut. One per
  // thread: the text is the caller's until its next call, and no session
  // or record is at hand to keep it in, so the thread is its home.
  thread_local std::string buffer;
  const std::string_view trimmed = TrimmedView(text);
  buffer.assign(trimmed.data(), trimmed.size());
  return buffer.c_str();
}

Reference::Reference() : Reference(kPoolCapacity) {}

Reference::Reference(std::uint32_t poolCapacity)
    : pool(std::make_unique<GBlock>(poolCapacity)),
      heads(nullptr),
      empty(1),
      marked(0) {
  TakeHeads();
}

Reference::Reference(const Reference& source)
    : SharedObject(source),
      pool(std::make_unique<GBlock>(source.pool->capacity())),
      heads(nullptr),
      empty(1),
      marked(0),
      library(source.library) {
  TakeHeads();
}

// The binding, declared last, would go first: the pool goes before it.
Reference::~Reference() { pool.reset(); }

void Reference::TakeHeads() {
  std::fill(std::begin(tails), std::end(tails), nullptr);
  void* room = pool->Add(kHeadBytes);
  // Without room for the heads (no block) the record stays without fields.
  if (!GBlock::Holds(room)) {
    heads = nullptr;
    return;
  }
  heads = new (room) PoolLink<ValueNode>[kFieldCount];
  for (FieldIndex i = 0; i < kFieldCount; ++i) heads[i].set(nullptr);
}

void Reference::Clear() {
  pool->Reset();
  TakeHeads();
  empty = 1;
  refused = 0;
}

PoolLink<ValueNode>* Reference::HeadOf(FieldIndex field) const {
  if (heads == nullptr || field < 0 || field >= kFieldCount) return nullptr;
  return &heads[field];
}

ValueNode* Reference::LastNode(FieldIndex field) const {
  return HeadOf(field) != nullptr ? tails[field] : nullptr;
}

ValueNode* Reference::AddValue(FieldIndex field, const char* text) {
  return AddValue(field, std::string_view(text));
}

ValueNode* Reference::AddValue(FieldIndex field, std::string_view text) {
  return ValueStore::Add(*this, field, text);
}

ValueNode* Reference::AddValueOneByOne(FieldIndex field, std::string_view text) {
  void* nodeRoom = pool->Add(sizeof(ValueNode));
  if (!GBlock::Holds(nodeRoom)) {
    ++refused;
    return nullptr;
  }
  void* textRoom = pool->Add(text.size() + 1);
  auto* node = new (nodeRoom) ValueNode;
  node->next.set(nullptr);
  if (!GBlock::Holds(textRoom)) {
    ++refused;
    return nullptr;
  }
  auto* copy = static_cast<char*>(textRoom);
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  node->text.set(copy);
  Link(field, node);
  return node;
}

const char* Reference::AppendToLast(FieldIndex field, const char* text) {
  return AppendToLast(field, text, ' ');
}

const char* Reference::AppendToLast(FieldIndex field, const char* text,
                                    char joint) {
  const std::string_view tail = TrimmedView(text);
  ValueNode* node = LastNode(field);
  if (node == nullptr) {
    node = AddValue(field, tail);
    return node ? node->Text() : "";
  }
  char* value = node->text.get();
  const std::size_t length = std::strlen(value);
  // One byte more than the joint and the text need, as the record has always
  // reserved.
  const std::size_t grow = tail.size() + 2;
  char* target = nullptr;
  if (pool->LastRoom() == reinterpret_cast<unsigned char*>(value)) {
    if (!pool->Extend(static_cast<std::int32_t>(grow))) {
      ++refused;  // "Can't extend!" was shown
      return value;
    }
    target = value;
  } else {
    // The value is not the latest reservation, so it cannot grow in place:
    // it moves to a new reservation of its whole new length.
    void* room = pool->Add(length + grow);
    if (!GBlock::Holds(room)) {
      ++refused;
      return value;
    }
    target = static_cast<char*>(room);
    std::memcpy(target, value, length);
    node->text.set(target);
  }
  target[length] = joint;
  if (!tail.empty()) std::memcpy(target + length + 1, tail.data(), tail.size());
  target[length + 1 + tail.size()] = '\0';
  return target;
}

void Reference::Dump(std::ostream& out) const {
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    const ValueNode* node = FirstValue(field);
    if (node == nullptr) continue;
    out << FieldNames[field] << ":\n";
    for (; node != nullptr; node = node->Next()) {
      out << '\t' << node->Text() << '\n';
    }
    out << '\n';
  }
}

const char* Reference::PoolEnd() const {
  const unsigned char* base = pool->Base();
  return base != nullptr ? reinterpret_cast<const char*>(base) + pool->capacity() : nullptr;
}

}  // namespace refcore
