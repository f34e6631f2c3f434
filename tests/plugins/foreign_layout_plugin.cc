// The test format as a plug-in built against a refcore one layout version
// on: the nine exports are all there, but the host must not call them.
#include "test_format.h"

REFCORE_LAYOUT_STAMP_NOTE(refcore::LayoutStamp(refcore::kLayoutVersion + 1))
REFCORE_DEFINE_EXPORTS(test_format::kJoining)
