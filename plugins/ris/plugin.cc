/*
 * Exports the RIS descriptor, which ties together the line classifier, store step and writer in
 * ris.cc.
 */
#include "ris.h"

REFCORE_EXPORT_FORMAT(ris::kFormat)
