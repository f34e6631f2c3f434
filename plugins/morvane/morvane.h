// MORVANE: the tagged export format of the medical literature database. A
// value line begins with a tag, blanks, a hyphen and a blank ("AU  - Smith
// J", "MHDA- 2006/03/15"); longer values go on in lines that begin with
// blanks; a blank line or a line that begins with a digit ends a reference.
#ifndef PLUGINS_MORVANE_MORVANE_H_
#define PLUGINS_MORVANE_MORVANE_H_

#include "refcore/frame.h"

namespace morvane {

// The medical-literature format: display name "Morvane", extension "MED".
extern const refcore::FormatDescriptor kFormat;

}  // namespace morvane

#endif  // PLUGINS_MORVANE_MORVANE_H_
