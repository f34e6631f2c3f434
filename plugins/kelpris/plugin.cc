/*
 * Passes the Chemical Abstracts descriptor to refcore's export macro for formats.
 */
#include "kelpris.h"

REFCORE_EXPORT_FORMAT(kelpris::kFormat)
