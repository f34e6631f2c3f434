#include "refcore/format_library.h"

#include "refcore/frame.h"
#include "refcore/layout_stamp.h"
#include "refcore/streams.h"

#include <cstdio>
#include <cstring>

namespace refcore {

namespace {
// The handle of a library that loaded but was refused: below 32, like the
// loader's "no loadable library", so that no export is looked up.
constexpr platform::LibraryHandle kRefusedHandle = 11;
}  // namespace

FormatLibrary::FormatLibrary(const char* fileName)
    : handle(platform::LoadLibrary(fileName)),
      valid(handle >= 32),
      fileName(fileName != nullptr ? fileName : "") {
  if (valid) {
    CheckLayoutStamp();
  } else {
    loadError = platform::LastLoadError();
    if (loadError.empty()) loadError = "it did not load";
  }
  if (!valid) {
    platform::MessageBox(nullptr, "Library invalid",
                         fileName ? fileName : "", platform::MB_OK);
  }
}

void FormatLibrary::CheckLayoutStamp() {
  std::uint32_t size = 0;
  const void* note =
      platform::FindLibraryNote(handle, kLayoutNoteOwner, kLayoutNoteType, &size);
  if (note == nullptr) return;
  std::uint32_t stamp = 0;  // a note of another size is no stamp of ours
  if (size == sizeof stamp) std::memcpy(&stamp, note, sizeof stamp);
  if (stamp == kLayoutStamp) return;
  char reason[96];
  std::snprintf(reason, sizeof reason,
                "built against another refcore layout (stamp %08x, expected %08x)",
                static_cast<unsigned>(stamp), static_cast<unsigned>(kLayoutStamp));
  loadError = reason;
  // Nothing of it runs from here on: its records are not the host's.
  platform::FreeLibrary(handle);
  handle = kRefusedHandle;
  valid = 0;
}

FormatLibrary::~FormatLibrary() {
  if (handle >= 32) platform::FreeLibrary(handle);
}

template <typename Function>
Function FormatLibrary::Find(const char* name) {
  void* entry = handle >= 32 ? platform::GetProcAddress(handle, name) : nullptr;
  if (entry == nullptr) {
    std::atomic_ref<std::uint8_t>(valid).store(0, std::memory_order_relaxed);
    // The first export found missing is the one a status names.
    const char* none = nullptr;
    if (handle >= 32) missing.compare_exchange_strong(none, name, std::memory_order_relaxed);
  }
  return reinterpret_cast<Function>(entry);
}

Status FormatLibrary::LibraryStatus() const {
  Status status;
  if (!loadError.empty()) {
    status.Set(StatusCode::kNotAPlugin, 0, -1, 0, "%s: not a format plug-in: %s",
               fileName.c_str(), loadError.c_str());
  } else if (const char* name = missing.load(std::memory_order_relaxed)) {
    status.Set(StatusCode::kMissingExport, 0, -1, 0, "%s lacks the export %s",
               fileName.c_str(), name);
  }
  return status;
}

const char* FormatLibrary::GetDescription() {
  auto export_ = Find<GetTextFunction>("GETDESCRIPTION");
  return export_ ? export_() : nullptr;
}

const char* FormatLibrary::GetExtension() {
  auto export_ = Find<GetTextFunction>("GETEXTENSION");
  return export_ ? export_() : nullptr;
}

Session* FormatLibrary::OpenSession(const char* fileName) {
  auto export_ = Find<OpenSessionFunction>("OPENSESSION");
  return export_ ? export_(fileName) : nullptr;
}

void FormatLibrary::CloseSession(Session* session) {
  if (auto export_ = Find<CloseSessionFunction>("CLOSESESSION")) {
    export_(session);
  } else {
    // Closed here, with nothing of the format written, rather than left
    // open with its file and buffers.
    refcore::CloseSession(session);
  }
}

std::int32_t FormatLibrary::GetPosition(Session* session) {
  auto export_ = Find<GetPositionFunction>("GETPOSITION");
  return export_ ? export_(session) : 0;
}

void FormatLibrary::SetPosition(Session* session, std::int32_t offset) {
  if (auto export_ = Find<SetPositionFunction>("SETPOSITION")) {
    export_(session, offset);
  }
}

bool FormatLibrary::ReadRef(Session* session, Reference* ref) {
  auto export_ = Find<ReadRefFunction>("READREF");
  return export_ ? export_(session, ref) != 0 : false;
}

bool FormatLibrary::WriteRef(Session* session, const Reference* ref) {
  auto export_ = Find<WriteRefFunction>("WRITEREF");
  // Only the low byte of the export's result is defined.
  return export_ ? (export_(session, ref) & 0xFF) != 0 : false;
}

Session* Reference::ReadFrom(Session* session) {
  if (library) library->ReadRef(session, this);
  return session;
}

Session* Reference::WriteTo(Session* session) const {
  if (library) library->WriteRef(session, this);
  return session;
}

}  // namespace refcore
