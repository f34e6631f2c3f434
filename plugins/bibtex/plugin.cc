/*
 * Exports the BibTeX format descriptor as this plugin's format.
 */
#include "bibtex.h"

REFCORE_EXPORT_FORMAT(bibtex::kFormat)
