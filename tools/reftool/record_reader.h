// Reads the records of one input through a plug-in's exports, with a
// progress line for long inputs and the pool's messages folded into one line
// per damaged record.
#ifndef TOOLS_REFTOOL_RECORD_READER_H_
#define TOOLS_REFTOOL_RECORD_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "input_file.h"
#include "messages.h"
#include "plugin_set.h"
#include "progress.h"
#include "refcore/format_library.h"

namespace reftool {

class RecordReader {
 public:
  // Reads `input` with `plugin`; both, and `messages`, must outlive this
  // object.
  RecordReader(Plugin& plugin, std::unique_ptr<InputFile> input,
               MessageRouter& messages);
  // Closes the session and clears the progress line.
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Opens a session on the input; false with `error` when the plug-in
  // cannot.
  bool Open(std::string* error);

  const InputFile& input() const { return *input_; }

  // Moves reading to byte `offset`.
  void MoveTo(std::int32_t offset);

  // Reads on to the next record that holds a value and gives its byte
  // offset (when `offset` is not null: asking the plug-in for it costs a
  // call for every record); false at the end.
  bool Next(refcore::Reference& ref, std::int32_t* offset);

  // Records given by Next so far.
  long count() const { return count_; }
  // Records given by Next that lost values not fitting their pool.
  long damaged() const { return damaged_; }

  // Ends the reading: kExitError (with the message printed) when the
  // plug-in turned out to lack an export on the way; kExitDamaged (with a
  // warning) when records lost values; else kExitOk.
  int Finish();

 private:
  Plugin& plugin_;
  refcore::FormatLibrary& library_;
  std::unique_ptr<InputFile> input_;
  MessageRouter& messages_;
  Progress progress_;
  refcore::ScopedSession session_;
  bool more_ = true;
  long count_ = 0;
  long damaged_ = 0;
  // What a record that broke the format's syntax said, or empty.
  std::string malformed_;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_RECORD_READER_H_
