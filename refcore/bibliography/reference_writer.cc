#include "refcore/bibliography/reference_writer.h"

#include <string>

#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/csl_json.h"
#include "refcore/streams.h"

namespace refcore {
namespace {

class PluginWriter : public ReferenceWriter {
 public:
  explicit PluginWriter(FormatLibrary& library) : library_(library) {}
  ~PluginWriter() override { Close(); }

  void Open(Session* session) override { session_ = ScopedSession(library_, session); }

  void Write(const Reference& ref) override {
    if (session_) library_.WriteRef(session_.get(), &ref);
  }

  bool Close() override {
    // CLOSESESSION writes what ends a file of the format, then closes.
    if (!session_.Close()) return false;
    // A lost export shows here.
    return library_.IsValid();
  }

 private:
  FormatLibrary& library_;
  ScopedSession session_;
};

// A target that the library writes itself, through `Writer` (CslJsonWriter,
// BibtexWriter), which writes into the session and ends the file at Finish
// when it has one.
template <typename Writer>
class OwnWriter : public ReferenceWriter {
 public:
  explicit OwnWriter(Encoding encoding) : encoding_(encoding) {}
  ~OwnWriter() override { Close(); }

  void Open(Session* session) override {
    Close();
    session_ = session;
    if (session_ != nullptr) writer_ = std::make_unique<Writer>(*session_);
  }

  bool Close() override {
    if (session_ == nullptr) return false;
    if constexpr (requires(Writer& writer) { writer.Finish(); }) writer_->Finish();
    writer_.reset();
    CloseSession(session_);
    session_ = nullptr;
    return true;
  }

 protected:
  Encoding encoding_;
  Session* session_ = nullptr;
  std::unique_ptr<Writer> writer_;
};

class CslJsonReferenceWriter : public OwnWriter<CslJsonWriter> {
 public:
  using OwnWriter::OwnWriter;

  // Each output's ids start again from "ref1" (a writer of its own); a
  // record read from CSL-JSON keeps its own.
  void Write(const Reference& ref) override {
    if (writer_ != nullptr) writer_->AddWithOwnId(ItemOf(ref, encoding_));
  }
};

class BibtexReferenceWriter : public OwnWriter<BibtexWriter> {
 public:
  using OwnWriter::OwnWriter;

  void Open(Session* session) override {
    OwnWriter::Open(session);
    lastInNote_.reset();
  }

  void Write(const Reference& ref) override {
    if (writer_ != nullptr) lastInNote_ = writer_->Add(ItemOf(ref, encoding_));
  }

  FieldSet LastInNote() const override { return lastInNote_; }

 private:
  FieldSet lastInNote_;
};

}  // namespace

std::unique_ptr<ReferenceWriter> ReferenceWriter::ForPlugin(FormatLibrary& library) {
  return std::make_unique<PluginWriter>(library);
}

std::unique_ptr<ReferenceWriter> ReferenceWriter::ForCslJson(Encoding encoding) {
  return std::make_unique<CslJsonReferenceWriter>(encoding);
}

std::unique_ptr<ReferenceWriter> ReferenceWriter::ForBibtex(Encoding encoding) {
  return std::make_unique<BibtexReferenceWriter>(encoding);
}

}  // namespace refcore
