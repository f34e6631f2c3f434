// RIS: the tagged format that reference managers exchange. A tag line is a
// two-character tag (a capital letter, then a capital letter or a digit),
// two blanks, a hyphen and a blank or the line end ("TY  - JOUR", "ER  -").
// "TY" opens a record and "ER" closes it; lines outside a record are
// skipped, and a line that is no tag line continues the value before it.
#ifndef PLUGINS_RIS_RIS_H_
#define PLUGINS_RIS_RIS_H_

#include "refcore/frame.h"

namespace ris {

// The RIS format: display name "RIS", extension "RIS".
extern const refcore::FormatDescriptor kFormat;

}  // namespace ris

#endif  // PLUGINS_RIS_RIS_H_
