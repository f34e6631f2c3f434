/*
 * Hands the Refer format descriptor to refcore's macro for exporting formats.
 */
#include "brimm.h"

REFCORE_EXPORT_FORMAT(brimm::kFormat)
