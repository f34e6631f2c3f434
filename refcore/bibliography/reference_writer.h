// ReferenceWriter: writes records into one session, whatever the target: a
// format plug-in's WRITEREF, CSL-JSON or BibTeX. A host that writes several
// targets has one way of writing for all of them; the session (streams.h:
// a file, a descriptor, a string, a sink) sets the line end.
#ifndef REFCORE_BIBLIOGRAPHY_REFERENCE_WRITER_H_
#define REFCORE_BIBLIOGRAPHY_REFERENCE_WRITER_H_

#include <cstdint>
#include <memory>

#include "refcore/bibliography/item.h"
#include "refcore/format_library.h"
#include "refcore/record.h"

namespace refcore {

class Session;

class ReferenceWriter {
 public:
  // Writes in the format of the plug-in `library`, through its WRITEREF and
  // CLOSESESSION; the library must outlive the writer. The plug-in gets the
  // record's bytes as they are.
  static std::unique_ptr<ReferenceWriter> ForPlugin(FormatLibrary& library);
  // The same for a format whose files are UTF-8 (RIS, Web of Science): the
  // plug-in gets each value as ToUtf8(value, encoding) gives it, so that a
  // record read from a Latin-1 or Windows-1252 file is written as UTF-8
  // (with kAuto, a record whose values are all UTF-8 is passed as it is).
  static std::unique_ptr<ReferenceWriter> ForPluginInUtf8(FormatLibrary& library,
                                                          Encoding encoding);
  // Writes one CSL-JSON array (CslJsonWriter), reading values in
  // `encoding`; the items' ids are "ref1", "ref2", ... in the order written,
  // but that a record read from CSL-JSON keeps its own (unique in the
  // file, CslIds).
  static std::unique_ptr<ReferenceWriter> ForCslJson(Encoding encoding = Encoding::kAuto);
  // Writes one BibTeX file (BibtexWriter), reading values in `encoding`.
  static std::unique_ptr<ReferenceWriter> ForBibtex(Encoding encoding = Encoding::kAuto);

  // Closes the session if Close was not called.
  virtual ~ReferenceWriter() = default;

  // Starts writing into `session`, which the writer closes at Close; a
  // session still open from an earlier Open is closed first, as by Close,
  // and the new output is written as a file of its own (CSL-JSON's ids and
  // BibTeX's keys start again). A null session is taken: nothing is written
  // and Close is false.
  virtual void Open(Session* session) = 0;
  // Writes one record; only between Open and Close.
  virtual void Write(const Reference& ref) = 0;
  // The fields of which the record written last kept a value only in a
  // note, where the target tells that record by record (BibTeX); empty
  // otherwise.
  virtual FieldSet LastInNote() const { return {}; }
  // Ends the output (what ends a file of the format) and closes the
  // session, which writes out what it held. False when there was no session
  // or a plug-in turned out to lack an export; a write that the session's
  // stream did not take is told by the stream (its ByteSink, descriptor or
  // file), not here.
  virtual bool Close() = 0;
};

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_REFERENCE_WRITER_H_
