// BRIMM: the Unix refer bibliography format. Every line of a reference
// begins with "%" and a tag letter; values too long for one line go on in
// continuation lines; a blank line ends a reference.
#ifndef PLUGINS_BRIMM_BRIMM_H_
#define PLUGINS_BRIMM_BRIMM_H_

#include "refcore/frame.h"

namespace brimm {

// The refer format: display name "Refer", extension "REF".
extern const refcore::FormatDescriptor kFormat;

}  // namespace brimm

#endif  // PLUGINS_BRIMM_BRIMM_H_
