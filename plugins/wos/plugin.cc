/*
 * Exports the Web of Science format descriptor as a refcore plug-in.
 */
#include "wos.h"

REFCORE_EXPORT_FORMAT(wos::kFormat)
