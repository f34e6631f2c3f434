#include "refcore/format_library.h"

#include "refcore/frame.h"

namespace refcore {

FormatLibrary::FormatLibrary(const char* fileName)
    : handle(platform::LoadLibrary(fileName)), valid(handle >= 32) {
  if (!valid) {
    platform::MessageBox(nullptr, "Library invalid",
                         fileName ? fileName : "", platform::MB_OK);
  }
}

FormatLibrary::~FormatLibrary() {
  if (handle >= 32) platform::FreeLibrary(handle);
}

template <typename Function>
Function FormatLibrary::Find(const char* name) {
  void* entry = handle >= 32 ? platform::GetProcAddress(handle, name) : nullptr;
  if (entry == nullptr) valid = 0;
  return reinterpret_cast<Function>(entry);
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
