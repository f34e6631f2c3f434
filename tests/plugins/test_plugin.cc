/*
 * Exports the joining test format as a plug-in through REFCORE_EXPORT_FORMAT.
 */
#include "test_format.h"

REFCORE_EXPORT_FORMAT(test_format::kJoining)
