/*
 * Exports the ZEP format descriptor as the plug-in's entry point.
 */
#include "zep.h"

REFCORE_EXPORT_FORMAT(zep::kFormat)
