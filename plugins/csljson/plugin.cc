/*
 * Exports csljson::kFormat through refcore's macro; no parsing or writing happens here.
 */
#include "csljson.h"

REFCORE_EXPORT_FORMAT(csljson::kFormat)
