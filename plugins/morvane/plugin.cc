/*
 * Passes the morvane format descriptor to the refcore macro that exports it.
 */
#include "morvane.h"

REFCORE_EXPORT_FORMAT(morvane::kFormat)
