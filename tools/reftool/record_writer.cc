#include "record_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace reftool {
namespace {

class PluginWriter : public RecordWriter {
 public:
  explicit PluginWriter(Plugin& plugin)
      : plugin_(plugin), library_(plugin.library()) {}
  ~PluginWriter() override { Close(); }

  bool Open(const std::string& path, std::string* error) override {
    session_ = refcore::ScopedSession(library_, path.c_str());
    if (!session_) *error = "the plug-in " + plugin_.path() + " could not open it";
    return static_cast<bool>(session_);
  }

  void Write(const refcore::Reference& ref) override {
    library_.WriteRef(session_.get(), &ref);
  }

  bool Close() override {
    if (!session_.Close()) return false;
    // WRITEREF reports nothing; what the session could not write shows at
    // the other end of the output, and a lost export here.
    return library_.IsValid();
  }

 private:
  Plugin& plugin_;
  refcore::FormatLibrary& library_;
  refcore::ScopedSession session_;
};

class CslJsonRecordWriter : public RecordWriter {
 public:
  explicit CslJsonRecordWriter(Encoding encoding) : encoding_(encoding) {}
  ~CslJsonRecordWriter() override { Close(); }

  bool Open(const std::string& path, std::string* error) override {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
      *error = std::strerror(errno);
      return false;
    }
    writer_ = std::make_unique<CslJsonWriter>(file_);
    return true;
  }

  void Write(const refcore::Reference& ref) override {
    writer_->Add(CslItem(ref, "ref" + std::to_string(++count_), encoding_));
  }

  bool Close() override {
    if (file_ == nullptr) return false;
    const bool written = writer_->Finish();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
  }

 private:
  Encoding encoding_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<CslJsonWriter> writer_;
  long count_ = 0;
};

}  // namespace

std::unique_ptr<RecordWriter> RecordWriter::ForPlugin(Plugin& plugin) {
  return std::make_unique<PluginWriter>(plugin);
}

std::unique_ptr<RecordWriter> RecordWriter::ForCslJson(Encoding encoding) {
  return std::make_unique<CslJsonRecordWriter>(encoding);
}

}  // namespace reftool
