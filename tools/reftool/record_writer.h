// Writes records to one output: through a plug-in's exports, or as CSL-JSON
// or BibTeX.
// The output is a file name (in reftool, a LineEndPump's writing side).
#ifndef TOOLS_REFTOOL_RECORD_WRITER_H_
#define TOOLS_REFTOOL_RECORD_WRITER_H_

#include <memory>
#include <string>

#include "item.h"
#include "plugin_set.h"
#include "refcore/record.h"

namespace reftool {

class RecordWriter {
 public:
  // Writes in `plugin`'s format; the plug-in must outlive the writer. With
  // `toRegularFile` the output opened is a regular file, whose session tells
  // a lost write at Close when it tells positions (TellsLostWrites);
  // otherwise (a pipe) the reading end tells.
  static std::unique_ptr<RecordWriter> ForPlugin(Plugin& plugin, bool toRegularFile);
  // Writes one CSL-JSON array, reading values in `encoding`.
  static std::unique_ptr<RecordWriter> ForCslJson(Encoding encoding);
  // Writes one BibTeX file, reading values in `encoding`.
  static std::unique_ptr<RecordWriter> ForBibtex(Encoding encoding);

  // Closes the output if Close was not called.
  virtual ~RecordWriter() = default;

  // Starts writing to the file `path`; false with `error` when it cannot.
  virtual bool Open(const std::string& path, std::string* error) = 0;
  // Writes one record.
  virtual void Write(const refcore::Reference& ref) = 0;
  // After Open: whether Close tells a write that the output did not take
  // (a plug-in's session on a regular file, which tells its position);
  // where it does not, the output must go through a LineEndPump, which
  // tells. True for the writers of reftool's own exports (stdio tells).
  virtual bool TellsLostWrites() const { return true; }
  // The fields of which the record written last kept a value only in a
  // note, where the target tells that record by record (BibTeX); empty
  // otherwise.
  virtual FieldSet LastInNote() const { return {}; }
  // Ends the output and closes it; false when anything could not be
  // written.
  virtual bool Close() = 0;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_RECORD_WRITER_H_
