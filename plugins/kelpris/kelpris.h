// KELPRIS: the tagged format of Chemical Abstracts records. A tag line
// begins in the first column with a two-character tag and the value follows
// after blanks ("TI   A title"); a line that begins with a blank or a tab
// continues the value; an empty line ends a record.
#ifndef PLUGINS_KELPRIS_KELPRIS_H_
#define PLUGINS_KELPRIS_KELPRIS_H_

#include "refcore/frame.h"

namespace kelpris {

// The Chemical Abstracts format: display name "Chemical Abstracts",
// extension "CA".
extern const refcore::FormatDescriptor kFormat;

}  // namespace kelpris

#endif  // PLUGINS_KELPRIS_KELPRIS_H_
