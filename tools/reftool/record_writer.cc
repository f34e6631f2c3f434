/*
 * Offers one writing interface over plug-in exports and over reftool's own CSL-JSON and BibTeX
 * writers. A factory picks the class; the caller then calls Open with a session, Write for each
 * record and Close, which ends the output and closes the session. Each writer takes over the
 * session it is given, and its destructor closes one that is still open.
 */
#include "record_writer.h"

#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/csl_json.h"
#include "refcore/streams.h"

namespace reftool {
namespace {

using refcore::BibtexWriter;
using refcore::CslJsonWriter;
using refcore::Encoding;
using refcore::FieldSet;

class PluginWriter : public RecordWriter {
 public:
  explicit PluginWriter(Plugin& plugin) : library_(plugin.library()) {}
  // A call from a destructor runs this class's own Close, not an override further down; OwnWriter
  // relies on the same rule.
  ~PluginWriter() override { Close(); }

  void Open(refcore::Session* session) override {
    session_ = refcore::ScopedSession(library_, session);
  }

  void Write(const refcore::Reference& ref) override {
    library_.WriteRef(session_.get(), &ref);
  }

  bool Close() override {
    // CLOSESESSION writes what ends a file of the format, then closes.
    if (!session_.Close()) return false;
    // A lost export shows here.
    return library_.IsValid();
  }

 private:
  refcore::FormatLibrary& library_;
  refcore::ScopedSession session_;
};

// A file that reftool writes itself, through `Writer` (CslJsonWriter,
// BibtexWriter).
template <typename Writer>
class OwnWriter : public RecordWriter {
 public:
  explicit OwnWriter(Encoding encoding) : encoding_(encoding) {}
  ~OwnWriter() override { Close(); }

  // With a null session no writer is made, so Write must not be called then, nor after Close,
  // which drops the writer.
  void Open(refcore::Session* session) override {
    session_ = session;
    if (session_ != nullptr) writer_ = std::make_unique<Writer>(*session_);
  }

  bool Close() override {
    // A second Close gives false and touches nothing, which lets the destructor call it after an
    // explicit one.
    if (session_ == nullptr) return false;
    // Finish is called only for a Writer type that has it, decided at compile time. The order
    // matters: the writer was built on the session, so it finishes and is destroyed before the
    // session closes.
    if constexpr (requires(Writer& writer) { writer.Finish(); }) writer_->Finish();
    writer_.reset();
    refcore::CloseSession(session_);
    session_ = nullptr;
    return true;
  }

 protected:
  Encoding encoding_;
  refcore::Session* session_ = nullptr;
  std::unique_ptr<Writer> writer_;
};

class CslJsonRecordWriter : public OwnWriter<CslJsonWriter> {
 public:
  using OwnWriter::OwnWriter;

  void Write(const refcore::Reference& ref) override {
    // The counter rises before use, so the items are named "ref1", "ref2" and so on, in the order
    // written.
    writer_->Add(refcore::ItemOf(ref, encoding_), "ref" + std::to_string(++count_));
  }

 private:
  long count_ = 0;
};

class BibtexRecordWriter : public OwnWriter<BibtexWriter> {
 public:
  using OwnWriter::OwnWriter;

  void Write(const refcore::Reference& ref) override {
    // Each Write overwrites the previous result, so LastInNote must be read before the next record
    // is written.
    lastInNote_ = writer_->Add(refcore::ItemOf(ref, encoding_));
  }

  FieldSet LastInNote() const override { return lastInNote_; }

 private:
  FieldSet lastInNote_;
};

}  // namespace

std::unique_ptr<RecordWriter> RecordWriter::ForBibtex(Encoding encoding) {
  return std::make_unique<BibtexRecordWriter>(encoding);
}

std::unique_ptr<RecordWriter> RecordWriter::ForPlugin(Plugin& plugin) {
  return std::make_unique<PluginWriter>(plugin);
}

std::unique_ptr<RecordWriter> RecordWriter::ForCslJson(Encoding encoding) {
  return std::make_unique<CslJsonRecordWriter>(encoding);
}

}  // namespace reftool
