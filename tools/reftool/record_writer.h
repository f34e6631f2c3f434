// Writes records to one output session: through a plug-in's exports, or as
// CSL-JSON or BibTeX. Every writer writes into a session that reftool makes
// on its output (streams.h), with the line end chosen for it: one way of
// writing for every target.
#ifndef TOOLS_REFTOOL_RECORD_WRITER_H_
#define TOOLS_REFTOOL_RECORD_WRITER_H_

#include <memory>
#include <string>

#include "plugin_set.h"
#include "refcore/bibliography/item.h"
#include "refcore/format_library.h"
#include "refcore/record.h"

namespace reftool {

class RecordWriter {
 public:
  // Writes in `plugin`'s format; the plug-in must outlive the writer.
  static std::unique_ptr<RecordWriter> ForPlugin(Plugin& plugin);
  // Writes one CSL-JSON array, reading values in `encoding`.
  static std::unique_ptr<RecordWriter> ForCslJson(refcore::Encoding encoding);
  // Writes one BibTeX file, reading values in `encoding`.
  static std::unique_ptr<RecordWriter> ForBibtex(refcore::Encoding encoding);

  // Closes the session if Close was not called.
  virtual ~RecordWriter() = default;

  // Starts writing into `session`, which the writer closes at Close.
  virtual void Open(refcore::Session* session) = 0;
  // Writes one record.
  virtual void Write(const refcore::Reference& ref) = 0;
  // The fields of which the record written last kept a value only in a
  // note, where the target tells that record by record (BibTeX); empty
  // otherwise.
  virtual refcore::FieldSet LastInNote() const { return {}; }
  // Ends the output (what ends a file of the format) and closes the
  // session, which writes out what it held. False when a plug-in turned out
  // to lack an export; a write the output did not take is told by the
  // output itself.
  virtual bool Close() = 0;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_RECORD_WRITER_H_
