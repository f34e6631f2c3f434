// CSL-JSON, the items that citation processors and reference managers
// exchange: a JSON array of items, a single item, or JSON Lines (one item a
// line), read one item per record as it streams by and written with the
// bibliography library's CSL-JSON writer. docs/formats.md has the mapping.
#ifndef PLUGINS_CSLJSON_CSLJSON_H_
#define PLUGINS_CSLJSON_CSLJSON_H_

#include "refcore/frame.h"

namespace csljson {

extern const refcore::FormatDescriptor kFormat;

}  // namespace csljson

#endif  // PLUGINS_CSLJSON_CSLJSON_H_
