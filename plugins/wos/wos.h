// WOS: the tagged "Plain text" export of Web of Science. A file begins with
// the heading lines "FN" and "VR"; "PT" opens a record, "ER" closes it and
// "EF" ends the file. A tag line is a two-character tag (a capital letter,
// then a capital letter or a digit), one blank and the value ("TI A title").
// A line that begins with blanks carries on the tag before it: as a further
// value of a tag that holds a list (one author, one address or one cited
// reference a line), and as more of the same value for every other tag.
#ifndef PLUGINS_WOS_WOS_H_
#define PLUGINS_WOS_WOS_H_

#include "refcore/frame.h"

namespace wos {

// The Web of Science format: display name "Web of Science", extension
// "WOS".
extern const refcore::FormatDescriptor kFormat;

}  // namespace wos

#endif  // PLUGINS_WOS_WOS_H_
