// The test format as a plug-in whose sessions cannot tell their position
// (GETPOSITION gives -1, as for a pipe), as a plug-in of another make might
// have it: a host cannot learn from it that a write was lost.
#include "test_format.h"

namespace {
const refcore::FormatDescriptor& kFormat = test_format::kJoining;
}  // namespace

REFCORE_PLUGIN_EXPORT std::int16_t WEP(std::int16_t) { return 1; }
REFCORE_PLUGIN_EXPORT const char* GETDESCRIPTION() { return kFormat.displayName; }
REFCORE_PLUGIN_EXPORT const char* GETEXTENSION() { return kFormat.extension; }
REFCORE_PLUGIN_EXPORT std::int16_t READREF(refcore::Session* session,
                                           refcore::Reference* ref) {
  return refcore::exports::ReadRef(kFormat, session, ref);
}
REFCORE_PLUGIN_EXPORT std::uint8_t WRITEREF(refcore::Session* session,
                                            const refcore::Reference* ref) {
  return refcore::exports::WriteRef(kFormat, session, ref);
}
REFCORE_PLUGIN_EXPORT refcore::Session* OPENSESSION(const char* name) {
  return refcore::exports::OpenSession(name);
}
REFCORE_PLUGIN_EXPORT void CLOSESESSION(refcore::Session* session) {
  refcore::exports::CloseSession(session);
}
REFCORE_PLUGIN_EXPORT std::int32_t GETPOSITION(refcore::Session*) { return -1; }
REFCORE_PLUGIN_EXPORT void SETPOSITION(refcore::Session* session, std::int32_t offset) {
  refcore::exports::SetPosition(session, offset);
}
