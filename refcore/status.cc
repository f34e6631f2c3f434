/*
 * Fills a Status in one call: the plain values are copied, then the printf arguments are formatted
 * into its own array, cut to 239 characters.
 */
#include "refcore/status.h"

#include <cstdarg>
#include <cstdio>

namespace refcore {

void Status::Set(StatusCode newCode, int newSystemError, std::int64_t newOffset,
                 std::int64_t newRecord, const char* format, ...) {
  code = newCode;
  systemError = newSystemError;
  offset = newOffset;
  record = newRecord;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
}

}  // namespace refcore
