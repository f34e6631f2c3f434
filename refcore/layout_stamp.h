// The layout stamp: one number that sums up the memory a host and a format
// plug-in share across the library boundary: the record (Reference), its
// pool (GBlock) and the global block's header that both sides write inline,
// the value nodes, and the session, which a host may make on a stream and
// hand to the plug-in's exports (with its status). A plug-in carries
// the stamp of the headers it was built with in an ELF note, which
// REFCORE_EXPORT_FORMAT writes (it is no export); FormatLibrary compares it
// with its own when it loads the plug-in and refuses one built against
// another layout.
#ifndef REFCORE_LAYOUT_STAMP_H_
#define REFCORE_LAYOUT_STAMP_H_

#include <cstddef>
#include <cstdint>

#include "refcore/global_block.h"
#include "refcore/pool.h"
#include "refcore/record.h"
#include "refcore/session.h"

namespace refcore {

// Raised by hand when what crosses the boundary changes meaning without
// changing a size or an offset (a field renumbered, a link read another
// way). Sizes, alignments and offsets enter the stamp by themselves.
inline constexpr std::uint32_t kLayoutVersion = 2;

// The owner and type of the ELF note that carries a plug-in's stamp.
inline constexpr char kLayoutNoteOwner[] = "refcore";
inline constexpr std::uint32_t kLayoutNoteType = 1;

// Reads the facts of the shared layout; a friend of the classes whose
// members are private.
class LayoutFacts {
 public:
  // The stamp of these headers, with `version` in place of kLayoutVersion:
  // FNV-1a over every size, alignment and offset, never 0 (which stands for
  // no stamp).
  static constexpr std::uint32_t Stamp(std::uint32_t version) {
// Reference has a virtual destructor, so offsetof on it is only
// conditionally supported; both compilers this builds with support it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const std::size_t facts[] = {
        version,
        sizeof(void*),
        kFieldCount,
        GBlock::kMaxReservation,
        Session::kMaxLineLength,
        sizeof(Reference), alignof(Reference),
        offsetof(Reference, useCount),
        offsetof(Reference, pool),
        offsetof(Reference, heads),
        offsetof(Reference, tails),
        offsetof(Reference, empty),
        offsetof(Reference, marked),
        offsetof(Reference, refused),
        offsetof(Reference, library),
        sizeof(GBlock), alignof(GBlock),
        offsetof(GBlock, handle),
        offsetof(GBlock, capacity_),
        offsetof(GBlock, used_),
        offsetof(GBlock, last),
        offsetof(GBlock, tooLong_),
        sizeof(Session), alignof(Session),
        sizeof(Status), offsetof(Status, message),
        sizeof(ValueNode), alignof(ValueNode),
        offsetof(ValueNode, text),
        offsetof(ValueNode, next),
        sizeof(platform::GlobalBlockHeader), alignof(platform::GlobalBlockHeader),
        offsetof(platform::GlobalBlockHeader, size),
        offsetof(platform::GlobalBlockHeader, locks),
    };
#pragma GCC diagnostic pop
    std::uint32_t hash = 2166136261u;
    for (const std::size_t fact : facts) {
      for (int byte = 0; byte < 8; ++byte) {
        hash ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(fact) >> (8 * byte));
        hash *= 16777619u;
      }
    }
    return hash != 0 ? hash : 1;
  }
};

// The stamp of these headers with `version` as the layout version.
constexpr std::uint32_t LayoutStamp(std::uint32_t version = kLayoutVersion) {
  return LayoutFacts::Stamp(version);
}

// The stamp of these headers: the one a plug-in built with them carries and
// the one the binder built with them expects.
inline constexpr std::uint32_t kLayoutStamp = LayoutStamp();

// An ELF note as the loader maps it: owner "refcore", type kLayoutNoteType,
// the stamp as its 4-byte descriptor.
struct LayoutNote {
  std::uint32_t ownerSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char owner[sizeof kLayoutNoteOwner];
  std::uint32_t stamp;
};
static_assert(sizeof kLayoutNoteOwner % 4 == 0, "the note's fields stay 4-byte aligned");
static_assert(sizeof(LayoutNote) == 12 + sizeof kLayoutNoteOwner + 4, "no padding");

}  // namespace refcore

// AddressSanitizer would pad the note with a red zone; the note is read by
// the loader's rules, not through C++.
#if defined(__clang__)
#define REFCORE_NOTE_NOT_SANITIZED __attribute__((no_sanitize("address")))
#else
#define REFCORE_NOTE_NOT_SANITIZED
#endif

// Writes `stamp` (a std::uint32_t constant, normally refcore::kLayoutStamp)
// into the shared library's layout note. Use once per plug-in, at namespace
// scope; REFCORE_EXPORT_FORMAT does, and a plug-in that defines its exports
// by hand uses it with refcore::kLayoutStamp. A library without the note is
// loaded as before, unchecked.
#define REFCORE_LAYOUT_STAMP_NOTE(stamp)                                       \
  __attribute__((section(".note.refcore.layout"), used, aligned(4)))           \
  REFCORE_NOTE_NOT_SANITIZED static const ::refcore::LayoutNote                \
      refcore_layout_note = {sizeof ::refcore::kLayoutNoteOwner, 4,            \
                             ::refcore::kLayoutNoteType, "refcore", (stamp)};

#endif  // REFCORE_LAYOUT_STAMP_H_
