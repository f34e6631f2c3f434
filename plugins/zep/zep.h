// ZEP: the tagged export format of the Bath information service's citation
// index. A tag line is a two-character tag, ':' or '-', and the value
// ("TI: A title"); an indented line adds a further value to the last tag; an
// empty line ends a record. Every line is a value of its own.
#ifndef PLUGINS_ZEP_ZEP_H_
#define PLUGINS_ZEP_ZEP_H_

#include "refcore/frame.h"

namespace zep {

// The citation-index format: display name "BIDS ZEP", extension "ZEP".
extern const refcore::FormatDescriptor kFormat;

}  // namespace zep

#endif  // PLUGINS_ZEP_ZEP_H_
