#include "record_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bibtex.h"
#include "csl_json.h"

namespace reftool {
namespace {

class PluginWriter : public RecordWriter {
 public:
  PluginWriter(Plugin& plugin, bool toRegularFile)
      : plugin_(plugin), library_(plugin.library()), toRegularFile_(toRegularFile) {}
  ~PluginWriter() override { Close(); }

  bool Open(const std::string& path, std::string* error) override {
    session_ = refcore::ScopedSession(library_, path.c_str());
    if (!session_) {
      *error = "the plug-in " + plugin_.path() + " could not open it";
      return false;
    }
    positioned_ = toRegularFile_ && library_.GetPosition(session_.get()) == 0;
    return true;
  }

  bool TellsLostWrites() const override { return positioned_; }

  void Write(const refcore::Reference& ref) override {
    library_.WriteRef(session_.get(), &ref);
  }

  bool Close() override {
    if (!session_) return false;
    // WRITEREF reports nothing. A session on a regular file gives -1 for
    // its position once a write has failed; it is asked at offset 0, after
    // SETPOSITION has written out what it held, since the offset of its end
    // would give -1 past 2 GiB as well. On a pipe the other end tells.
    bool kept = true;
    if (positioned_) {
      library_.SetPosition(session_.get(), 0);
      kept = library_.GetPosition(session_.get()) == 0;
    }
    session_.Close();
    // A lost export shows here.
    return kept && library_.IsValid();
  }

 private:
  Plugin& plugin_;
  refcore::FormatLibrary& library_;
  const bool toRegularFile_;
  // Whether the session tells its position, and so a lost write.
  bool positioned_ = false;
  refcore::ScopedSession session_;
};

// A file that reftool writes itself, through `Writer` (CslJsonWriter,
// BibtexWriter), which ends it with Finish.
template <typename Writer>
class TextFileWriter : public RecordWriter {
 public:
  explicit TextFileWriter(Encoding encoding) : encoding_(encoding) {}
  ~TextFileWriter() override { Close(); }

  bool Open(const std::string& path, std::string* error) override {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
      *error = std::strerror(errno);
      return false;
    }
    writer_ = std::make_unique<Writer>(file_);
    return true;
  }

  bool Close() override {
    if (file_ == nullptr) return false;
    const bool written = writer_->Finish();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
  }

 protected:
  Encoding encoding_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<Writer> writer_;
};

class CslJsonRecordWriter : public TextFileWriter<CslJsonWriter> {
 public:
  using TextFileWriter::TextFileWriter;

  void Write(const refcore::Reference& ref) override {
    writer_->Add(CslItem(ref, "ref" + std::to_string(++count_), encoding_));
  }

 private:
  long count_ = 0;
};

class BibtexRecordWriter : public TextFileWriter<BibtexWriter> {
 public:
  using TextFileWriter::TextFileWriter;

  void Write(const refcore::Reference& ref) override {
    lastInNote_ = writer_->Add(ItemOf(ref, encoding_));
  }

  FieldSet LastInNote() const override { return lastInNote_; }

 private:
  FieldSet lastInNote_;
};

}  // namespace

std::unique_ptr<RecordWriter> RecordWriter::ForBibtex(Encoding encoding) {
  return std::make_unique<BibtexRecordWriter>(encoding);
}

std::unique_ptr<RecordWriter> RecordWriter::ForPlugin(Plugin& plugin, bool toRegularFile) {
  return std::make_unique<PluginWriter>(plugin, toRegularFile);
}

std::unique_ptr<RecordWriter> RecordWriter::ForCslJson(Encoding encoding) {
  return std::make_unique<CslJsonRecordWriter>(encoding);
}

}  // namespace reftool
