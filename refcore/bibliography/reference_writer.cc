#include "refcore/bibliography/reference_writer.h"

#include <optional>
#include <string>

#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/csl_json.h"
#include "refcore/pool.h"
#include "refcore/streams.h"

namespace refcore {
namespace {

class PluginWriter : public ReferenceWriter {
 public:
  // `toUtf8`: the encoding to read values in, for a format whose files are
  // UTF-8; none for one whose files keep the record's bytes.
  PluginWriter(FormatLibrary& library, std::optional<Encoding> toUtf8)
      : library_(library), toUtf8_(toUtf8) {}
  ~PluginWriter() override { Close(); }

  void Open(Session* session) override { session_ = ScopedSession(library_, session); }

  void Write(const Reference& ref) override {
    if (!session_) return;
    if (!toUtf8_ || (*toUtf8_ == Encoding::kAuto && AllValuesUtf8(ref))) {
      library_.WriteRef(session_.get(), &ref);
      return;
    }
    library_.WriteRef(session_.get(), &Recoded(ref));
  }

  bool Close() override {
    // CLOSESESSION writes what ends a file of the format, then closes.
    if (!session_.Close()) return false;
    // A lost export shows here.
    return library_.IsValid();
  }

 private:
  // `ref` with every value made UTF-8, in a record kept for the purpose: a
  // value grows by half at most (two bytes for one, three for the few
  // Windows-1252 characters past U+07FF), so the pool is twice the source's
  // pool or the largest there is.
  const Reference& Recoded(const Reference& ref) {
    const std::uint32_t source =
        ref.Pool() != nullptr ? ref.Pool()->capacity() : Reference::kPoolCapacity;
    const std::uint32_t capacity =
        source > GBlock::kMaxCapacity / 2 ? GBlock::kMaxCapacity : 2 * source;
    if (recoded_ == nullptr || recoded_->Pool() == nullptr ||
        recoded_->Pool()->capacity() < capacity) {
      recoded_ = std::make_unique<Reference>(capacity);
    }
    recoded_->Clear();
    recoded_->SetMarked(ref.IsMarked());
    for (FieldIndex field = 0; field < kFieldCount; ++field) {
      for (const ValueNode* node = ref.FirstValue(field); node != nullptr; node = node->Next()) {
        recoded_->AddValue(field, ToUtf8(node->Text(), *toUtf8_));
      }
    }
    return *recoded_;
  }

  FormatLibrary& library_;
  std::optional<Encoding> toUtf8_;
  ScopedSession session_;
  std::unique_ptr<Reference> recoded_;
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
  return std::make_unique<PluginWriter>(library, std::nullopt);
}

std::unique_ptr<ReferenceWriter> ReferenceWriter::ForPluginInUtf8(FormatLibrary& library,
                                                                  Encoding encoding) {
  return std::make_unique<PluginWriter>(library, encoding);
}

std::unique_ptr<ReferenceWriter> ReferenceWriter::ForCslJson(Encoding encoding) {
  return std::make_unique<CslJsonReferenceWriter>(encoding);
}

std::unique_ptr<ReferenceWriter> ReferenceWriter::ForBibtex(Encoding encoding) {
  return std::make_unique<BibtexReferenceWriter>(encoding);
}

}  // namespace refcore
