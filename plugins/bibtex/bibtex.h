// BIB: BibTeX, the bibliography database of LaTeX (and the biblatex fields
// people use). An entry "@type{key, name = value, ...}" (or with
// parentheses) is a record, over as many lines as it takes; a value is
// "{text}", "\"text\"", a number or a macro, or several joined by "#".
// "@string" defines macros (the months jan to dec are defined), "@preamble"
// and "@comment" are skipped, and so is everything between entries. Values
// are decoded from LaTeX to UTF-8 (refcore/bibliography/bibtex_fields.h);
// docs/formats.md gives the fields. Records are written with the library's
// BibTeX writer: a record read from BibTeX as its entry, any other as
// `reftool convert -t bibtex` writes it.
#ifndef PLUGINS_BIBTEX_BIBTEX_H_
#define PLUGINS_BIBTEX_BIBTEX_H_

#include "refcore/frame.h"

namespace bibtex {

// The BibTeX format: display name "BibTeX", extension "BIB".
extern const refcore::FormatDescriptor kFormat;

}  // namespace bibtex

#endif  // PLUGINS_BIBTEX_BIBTEX_H_
