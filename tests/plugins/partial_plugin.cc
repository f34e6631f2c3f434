// A library that has some of the exports but not GETPOSITION and
// CLOSESESSION, as an old or broken plug-in might.
#include "test_format.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT const char* GETDESCRIPTION() {
  return test_format::kJoining.displayName;
}
PARTIAL_EXPORT refcore::Session* OPENSESSION(const char* name) {
  return refcore::exports::OpenSession(name);
}
