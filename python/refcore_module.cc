// The native half of the Python package: plug-ins found and chosen as
// reftool finds and chooses them (plugin_set, format_choice), records read
// through sessions on files, descriptors and memory, written through
// ReferenceWriter with the loss report reftool prints, and the query.
// Python objects are made only with the GIL held; a plug-in's READREF and
// WRITEREF run without it.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "format_choice.h"
#include "input_file.h"
#include "loss_report.h"
#include "notices.h"
#include "output_file.h"
#include "plugin_set.h"
#include "query_hints.h"
#include "refcore/bibliography/reference_writer.h"
#include "refcore/format_library.h"
#include "refcore/platform.h"
#include "refcore/query.h"
#include "refcore/record.h"
#include "refcore/status.h"
#include "refcore/streams.h"

namespace py = pybind11;

namespace refcore_python {
namespace {

using refcore::FieldIndex;
using refcore::kFieldCount;
using refcore::Reference;
using refcore::Session;

// The fields' names in Python, in FieldIndex order.
constexpr const char* kPythonNames[kFieldCount] = {
    "title",    "authors", "city",     "journal",  "book",           "editors",
    "keywords", "report_number", "date", "other",  "issuer",         "abstract",
    "language", "volume",  "number",   "pages",    "copyright_notice", "affiliation",
    "contact_address", "extra"};

// Records are read with reftool's pool size, so that today's largest real
// records fit whole.
constexpr std::uint32_t kRecordSize = 1 << 20;

// An error the Python side raises as one of refcore's exception classes
// (ReadError, WriteError, FormatError, QueryError), carrying the record's
// number and the byte offset where the library knows them.
struct LibraryError {
  const char* kind;
  std::string message;
  std::int64_t record = 0;
  std::int64_t offset = -1;
};

[[noreturn]] void Raise(const char* kind, std::string message, std::int64_t record = 0,
                        std::int64_t offset = -1) {
  throw LibraryError{kind, std::move(message), record, offset};
}

// The plug-in folders in use, each scanned once. Finding and loading a
// plug-in changes its set, so both happen under the lock; a loaded
// library's exports may then be called from any thread.
std::mutex pluginsLock;

reftool::PluginSet& PluginsOf(const std::string& folder) {
  static auto* sets = new std::map<std::string, std::unique_ptr<reftool::PluginSet>>();
  auto& set = (*sets)[folder];
  if (!set) set = std::make_unique<reftool::PluginSet>(folder);
  return *set;
}

// Turns the warnings of the calling thread's reftool code into Python
// warnings (the notes, such as the format found by content, are dropped:
// the reader tells its format).
void WarnAll(const reftool::NoticeCapture& capture) {
  for (const std::string& text : capture.warnings()) {
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw py::error_already_set();
  }
}

// The platform's message box shows nothing: what a message says reaches
// Python through the statuses (SessionStatus, RecordStatus) instead.
void DropMessage(void*, const char*, const char*) {}

// A value as Python text: UTF-8 where it is valid, else Windows-1252;
// `ascii` says that no byte is above 127, which needs no decoding.
PyObject* TextOf(const char* value, std::size_t length, bool ascii, bool raw) {
  if (raw) return PyBytes_FromStringAndSize(value, static_cast<Py_ssize_t>(length));
  if (ascii) {
    // Most values of most exports: copied into the string as they are,
    // which is several times faster than the decoder.
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (text != nullptr) std::memcpy(PyUnicode_DATA(text), value, length);
    return text;
  }
  PyObject* text = PyUnicode_DecodeUTF8(value, static_cast<Py_ssize_t>(length), nullptr);
  if (text != nullptr) return text;
  PyErr_Clear();
  const std::string decoded = refcore::ToUtf8(std::string_view(value, length),
                                              refcore::Encoding::kCp1252);
  return PyUnicode_DecodeUTF8(decoded.data(), static_cast<Py_ssize_t>(decoded.size()),
                              "replace");
}

// Whether no byte of `text` is above 127.
bool IsAscii(std::string_view text) {
  unsigned char high = 0;
  // Or-ing every byte lets the compiler take the bytes in wide words.
  for (const char c : text) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

// Records read ahead with the GIL released: their values copied out of the
// record's pool with their lengths and whether they are ASCII, so that the
// dicts are then made quickly with the GIL held. One batch holds a few
// hundred kilobytes at most, so memory stays flat in the input's size.
class RecordBatch {
 public:
  struct Value {
    std::uint32_t offset;  // in bytes()
    std::uint32_t length;
    FieldIndex field;
    bool ascii;
  };
  struct Record {
    std::int32_t position;
    std::uint32_t firstValue;  // in values()
    std::uint32_t valueCount;
    long number;               // 1 for the input's first record
    std::string damage;        // why values were left out, or "" for none
  };

  // Bytes of values past which no further record is read ahead, and the
  // most records read ahead.
  static constexpr std::size_t kByteBudget = 256 * 1024;
  static constexpr std::size_t kMostRecords = 128;

  // Whether no further record is to be read ahead.
  bool full() const {
    return bytes_.size() >= kByteBudget || records_.size() >= mostRecords_;
  }
  // Reads one record at a time: for a pipe or a terminal, whose records are
  // to be given as they come rather than once many have come.
  void ReadOneAtATime() { mostRecords_ = 1; }
  bool done() const { return next_ >= records_.size(); }
  void Clear() {
    bytes_.clear();
    values_.clear();
    records_.clear();
    next_ = 0;
  }

  // Copies the values of `ref`.
  void Add(const Reference& ref, std::int32_t position, long number, std::string damage) {
    Record record{position, static_cast<std::uint32_t>(values_.size()), 0, number,
                  std::move(damage)};
    for (FieldIndex field = 0; field < kFieldCount; ++field) {
      for (const refcore::ValueNode* node = ref.FirstValue(field); node != nullptr;
           node = node->Next()) {
        const std::string_view text(node->Text());
        values_.push_back(Value{static_cast<std::uint32_t>(bytes_.size()),
                                static_cast<std::uint32_t>(text.size()), field,
                                IsAscii(text)});
        bytes_.append(text);
        ++record.valueCount;
      }
    }
    records_.push_back(std::move(record));
  }

  // The next record to hand out; valid until Clear.
  const Record& Take() { return records_[next_++]; }
  const Value& value(std::uint32_t index) const { return values_[index]; }
  const char* text(const Value& value) const { return bytes_.data() + value.offset; }

 private:
  std::string bytes_;
  std::vector<Value> values_;
  std::vector<Record> records_;
  std::size_t next_ = 0;
  std::size_t mostRecords_ = kMostRecords;
};

// Fills `record` (a dict, or an instance of a dict subclass) with the
// values of `from`, each field's a list that the cycle collector does not
// track.
void FillRecord(const RecordBatch& batch, const RecordBatch::Record& from, bool raw,
                PyObject* record, const py::str* keys) {
  std::uint32_t index = from.firstValue;
  const std::uint32_t end = from.firstValue + from.valueCount;
  while (index < end) {
    const FieldIndex field = batch.value(index).field;
    std::uint32_t last = index + 1;
    while (last < end && batch.value(last).field == field) ++last;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(last - index));
    if (list == nullptr) throw py::error_already_set();
    for (Py_ssize_t i = 0; index < last; ++index, ++i) {
      const RecordBatch::Value& value = batch.value(index);
      PyObject* text = TextOf(batch.text(value), value.length, value.ascii, raw);
      if (text == nullptr) {
        Py_DECREF(list);
        throw py::error_already_set();
      }
      PyList_SET_ITEM(list, i, text);
    }
    // A list of text is in no cycle: the cycle collector need not walk it,
    // and would walk every record kept, again and again, as a long file's
    // records pile up (a third of the time of reading into a list).
    PyObject_GC_UnTrack(list);
    const int stored = PyDict_SetItem(record, keys[field].ptr(), list);
    Py_DECREF(list);
    if (stored != 0) throw py::error_already_set();
  }
}

// The field of a Python name, or -1.
FieldIndex FieldOf(std::string_view name) {
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    if (name == kPythonNames[field]) return field;
  }
  return -1;
}

// Stores one value, str (as UTF-8) or bytes (as they are).
void AddValue(Reference& ref, FieldIndex field, py::handle value, const char* name) {
  std::string_view text;
  if (PyUnicode_Check(value.ptr())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (data == nullptr) throw py::error_already_set();
    text = std::string_view(data, static_cast<std::size_t>(size));
  } else if (PyBytes_Check(value.ptr())) {
    text = std::string_view(PyBytes_AS_STRING(value.ptr()),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr())));
  } else {
    throw py::type_error(std::string("the values of '") + name +
                         "' must be str or bytes, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
  }
  if (text.find('\0') != std::string_view::npos) {
    throw py::value_error(std::string("a value of '") + name + "' holds a NUL character");
  }
  if (ref.AddValue(field, text) == nullptr) {
    Raise("WriteError", std::string("the record is too large: its values of '") + name +
                            "' do not fit the record's " + std::to_string(kRecordSize) +
                            " bytes");
  }
}

// Fills `ref` from a mapping of Python field names to a str, bytes, or a
// sequence of them.
void ToReference(py::handle record, Reference& ref) {
  ref.Clear();
  if (!PyDict_Check(record.ptr()) && !py::isinstance(record, py::module_::import("collections.abc").attr("Mapping"))) {
    throw py::type_error("a record must be a mapping of field names to lists of str");
  }
  for (auto item : py::reinterpret_borrow<py::object>(record).attr("items")()) {
    auto pair = py::reinterpret_borrow<py::tuple>(item);
    const std::string name = py::str(pair[0]);
    const FieldIndex field = FieldOf(name);
    if (field < 0) {
      throw py::key_error("no field is named '" + name +
                          "' (see refcore.FIELDS for the field names)");
    }
    py::handle values = pair[1];
    if (PyUnicode_Check(values.ptr()) || PyBytes_Check(values.ptr())) {
      AddValue(ref, field, values, name.c_str());
      continue;
    }
    for (py::handle value : values) AddValue(ref, field, value, name.c_str());
  }
}

// Marks an object busy while one thread uses it with the GIL released: a
// second thread that comes meanwhile is refused rather than let in on the
// same session. Checked and set with the GIL held.
class BusyGuard {
 public:
  explicit BusyGuard(bool& busy) : busy_(busy) {
    if (busy_) throw std::runtime_error("the reader or writer is in use by another thread");
    busy_ = true;
  }
  ~BusyGuard() { busy_ = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  bool& busy_;
};

// What a byte order mark at the start of an input says (reftool's
// InputFile reads a file so): a UTF-8 one is skipped, and UTF-16 text is
// decoded to UTF-8 as a whole before reading.
enum class ByteOrderMark { kNone, kUtf8, kUtf16LittleEndian, kUtf16BigEndian };

ByteOrderMark MarkOf(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) return ByteOrderMark::kUtf8;
  if (start.starts_with("\xFF\xFE")) return ByteOrderMark::kUtf16LittleEndian;
  if (start.starts_with("\xFE\xFF")) return ByteOrderMark::kUtf16BigEndian;
  return ByteOrderMark::kNone;
}

// UTF-16 text after its mark as UTF-8; a surrogate without its partner
// becomes U+FFFD, as in InputFile.
std::string FromUtf16(std::string_view bytes, ByteOrderMark mark) {
  int order = mark == ByteOrderMark::kUtf16BigEndian ? 1 : -1;
  py::object text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF16(
      bytes.data() + 2, static_cast<Py_ssize_t>(bytes.size() - 2), "replace", &order));
  if (!text) throw py::error_already_set();
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (utf8 == nullptr) throw py::error_already_set();
  return std::string(utf8, static_cast<std::size_t>(size));
}

// One plug-in chosen under the lock, checked as a format plug-in.
reftool::Plugin& FindPlugin(const std::string& folder, const std::string& format) {
  std::lock_guard<std::mutex> lock(pluginsLock);
  std::string error;
  reftool::Plugin* plugin = PluginsOf(folder).Find(format, &error);
  if (plugin == nullptr) Raise("FormatError", error + " (see refcore.formats())");
  if (!reftool::CheckPlugin(*plugin, &error)) Raise("FormatError", error);
  return *plugin;
}

py::list Formats(const std::string& folder) {
  std::lock_guard<std::mutex> lock(pluginsLock);
  py::list formats;
  for (const auto& plugin : PluginsOf(folder).plugins()) {
    const std::string extension = plugin->Extension();
    if (extension.empty() || !plugin->library().IsValid()) continue;
    formats.append(py::make_tuple(plugin->module(), plugin->Description(), extension,
                                  plugin->path()));
  }
  return formats;
}

// Reads the records of one input: a file named by its path, an open
// descriptor, or bytes in memory.
class Reader {
 public:
  // `source` is a str (a path), an int (a descriptor, read from where it
  // stands and left open) or a bytes-like object (kept alive here); `name`
  // names it in messages and, by its extension, may name its format.
  // `owner` (the file object of a descriptor) is kept alive while reading.
  Reader(const std::string& folder, std::optional<std::string> format, py::object source,
         std::string name, bool raw, py::object recordType, std::optional<std::int32_t> at,
         py::object owner)
      : raw_(raw), recordType_(std::move(recordType)), owner_(std::move(owner)),
        ref_(kRecordSize) {
    std::string start;
    if (py::isinstance<py::str>(source)) {
      std::string error;
      std::string path = source.cast<std::string>();
      input_ = reftool::InputFile::Open(path, &error);
      if (input_ == nullptr) Raise("ReadError", error);
      name_ = input_->name();
      start = input_->start();
    } else if (py::isinstance<py::int_>(source)) {
      fd_ = source.cast<int>();
      struct stat status {};
      if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) batch_.ReadOneAtATime();
      name_ = std::move(name);
      {
        py::gil_scoped_release released;  // a pipe may wait for its writer
        start = ReadStart();
      }
      const ByteOrderMark mark = MarkOf(start);
      if (mark == ByteOrderMark::kUtf8) {
        start.erase(0, 3);  // positions stay the file's own
      } else if (mark != ByteOrderMark::kNone) {
        {
          py::gil_scoped_release released;
          start += ReadRest();
        }
        decoded_ = FromUtf16(start, mark);
        bytes_ = decoded_;
        fd_ = -1;
        start = decoded_.substr(0, reftool::InputFile::kStartSize);
      }
    } else {
      buffer_ = py::buffer(source).request();
      bytes_ = std::string_view(static_cast<const char*>(buffer_.ptr),
                                static_cast<std::size_t>(buffer_.size * buffer_.itemsize));
      keep_ = source;
      name_ = std::move(name);
      const ByteOrderMark mark = MarkOf(bytes_);
      if (mark == ByteOrderMark::kUtf8) {
        skipped_ = 3;
      } else if (mark != ByteOrderMark::kNone) {
        decoded_ = FromUtf16(bytes_, mark);
        bytes_ = decoded_;
      }
      start = std::string(bytes_.substr(skipped_, reftool::InputFile::kStartSize));
    }
    reftool::NoticeCapture capture;
    {
      std::lock_guard<std::mutex> lock(pluginsLock);
      std::string error;
      reftool::Plugin* plugin = reftool::ChooseReadingPlugin(
          PluginsOf(folder), format.value_or(""), name_, start, &error);
      if (plugin == nullptr) Raise("FormatError", error);
      plugin_ = plugin;
      library_ = refcore::SharedRef<refcore::FormatLibrary>::Share(&plugin->library());
    }
    WarnAll(capture);
    Session* session = input_            ? input_->OpenSession()
                       : fd_ >= 0        ? OpenOnDescriptor(start)
                                         : refcore::OpenMemorySession(bytes_);
    if (session == nullptr) Raise("ReadError", name_ + ": out of memory");
    session_ = refcore::ScopedSession(*library_, session);
    if (at || skipped_ > 0) library_->SetPosition(session_.get(), at.value_or(skipped_));
    for (FieldIndex field = 0; field < kFieldCount; ++field) {
      keys_[field] = py::str(kPythonNames[field]);
    }
    positionSlot_ = py::reinterpret_steal<py::object>(
        PyObject_GetAttr(recordType_.ptr(), positionName_.ptr()));
    if (!positionSlot_) PyErr_Clear();
  }

  // The format's module name ("ris"), as refcore.formats() names it.
  std::string format() const { return plugin_->module(); }
  std::string name() const { return name_; }

  // The next record, or StopIteration at the end.
  py::object Next() {
    py::object record = NextRecord();
    if (!record) throw py::stop_iteration();
    return record;
  }

  // The next record, or a null object at the end.
  py::object NextRecord() {
    BusyGuard guard(busy_);
    if (!session_) return py::object();
    if (batch_.done()) {
      batch_.Clear();
      {
        py::gil_scoped_release released;
        ReadAhead();
      }
      if (batch_.done()) {
        Finish();
        return py::object();
      }
    }
    const RecordBatch::Record& from = batch_.Take();
    if (!from.damage.empty()) {
      const std::string text = name_ + ", record " + std::to_string(from.number) + ": " +
                               from.damage + "; the values that fit were kept";
      py::object category = py::module_::import("refcore").attr("DamagedRecordWarning");
      if (PyErr_WarnEx(category.ptr(), text.c_str(), 1) != 0) throw py::error_already_set();
    }
    // The dict's own constructor, without a call through the type.
    py::object record = py::reinterpret_steal<py::object>(PyDict_Type.tp_new(
        reinterpret_cast<PyTypeObject*>(recordType_.ptr()), emptyTuple_.ptr(), nullptr));
    if (!record) throw py::error_already_set();
    FillRecord(batch_, from, raw_, record.ptr(), keys_);
    // It holds only text, so it is in no cycle: the cycle collector need
    // not walk it (the dict tracks itself again when a container is put in).
    PyObject_GC_UnTrack(record.ptr());
    py::object offset = py::reinterpret_steal<py::object>(PyLong_FromLong(from.position));
    if (!offset) throw py::error_already_set();
    if (SetPosition(record.ptr(), offset.ptr()) != 0) throw py::error_already_set();
    return record;
  }

  // Closes the session now; reading ends.
  void Close() {
    BusyGuard guard(busy_);
    batch_.Clear();
    session_.Close();
  }

 private:
  // Reads records into the batch until it is full or the input ends; runs
  // without the GIL. A malformed record (or one that ran out of memory)
  // ends reading: its status is kept for Finish, which raises it once the
  // records before it were handed out.
  void ReadAhead() {
    while (more_ && !batch_.full()) {
      const std::int32_t position = library_->GetPosition(session_.get());
      more_ = library_->ReadRef(session_.get(), &ref_);
      const refcore::Status& status = refcore::RecordStatus(session_.get());
      if (status.code == refcore::StatusCode::kMalformedRecord ||
          status.code == refcore::StatusCode::kOutOfMemory) {
        endedBy_ = status;
        more_ = false;
        break;
      }
      if (ref_.IsEmpty()) continue;
      ++count_;
      std::string damage;
      if (ref_.RefusedValues() > 0) {
        damage = status.ok() ? "values did not fit the record" : status.message;
      }
      batch_.Add(ref_, position, count_, std::move(damage));
    }
  }

  // Sets a record's position through the slot's own descriptor, looked up
  // once, rather than through the attribute lookup of every record.
  int SetPosition(PyObject* record, PyObject* offset) {
    descrsetfunc set = positionSlot_ ? Py_TYPE(positionSlot_.ptr())->tp_descr_set : nullptr;
    if (set == nullptr) return PyObject_SetAttr(record, positionName_.ptr(), offset);
    return set(positionSlot_.ptr(), record, offset);
  }

  // Reads the start of the descriptor for choosing the format; the session
  // is handed it back.
  std::string ReadStart() {
    std::string start(reftool::InputFile::kStartSize, '\0');
    std::size_t filled = 0;
    while (filled < start.size()) {
      const ssize_t got = ::read(fd_, start.data() + filled, start.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Raise("ReadError", name_ + ": " + std::strerror(errno));
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    start.resize(filled);
    return start;
  }

  // The rest of the descriptor, to its end.
  std::string ReadRest() {
    std::string rest;
    char piece[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd_, piece, sizeof piece);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Raise("ReadError", name_ + ": " + std::strerror(errno));
      if (got == 0) return rest;
      rest.append(piece, static_cast<std::size_t>(got));
    }
  }

  Session* OpenOnDescriptor(const std::string& start) {
    refcore::DescriptorOptions options;
    options.alreadyRead = start;
    return refcore::OpenDescriptorSession(fd_, options);
  }

  // At the end: an error when the stream failed or the plug-in lacked an
  // export.
  void Finish() {
    const refcore::Status status = refcore::SessionStatus(session_.get());
    session_.Close();
    if (!library_->IsValid()) Raise("FormatError", plugin_->path() + " lacks an export");
    if (!status.ok()) {
      Raise("ReadError", name_ + ": " + status.message, status.record, status.offset);
    }
    if (!endedBy_.ok()) {
      Raise("ReadError", name_ + ": " + endedBy_.message, endedBy_.record,
            endedBy_.offset);
    }
  }

  bool raw_;
  py::object recordType_;
  py::object owner_;
  std::string name_;
  std::unique_ptr<reftool::InputFile> input_;
  int fd_ = -1;
  py::object keep_;
  py::buffer_info buffer_;
  // What the memory session reads: the caller's bytes, or decoded_.
  std::string_view bytes_;
  std::string decoded_;
  // A UTF-8 byte order mark's length, skipped before the first record.
  std::int32_t skipped_ = 0;
  reftool::Plugin* plugin_ = nullptr;
  refcore::SharedRef<refcore::FormatLibrary> library_;
  refcore::ScopedSession session_;
  Reference ref_;
  RecordBatch batch_;
  // The status of the record that ended reading (malformed, or out of
  // memory), else ok.
  refcore::Status endedBy_;
  py::str keys_[kFieldCount];
  py::str positionName_{"position"};
  py::object positionSlot_;
  py::tuple emptyTuple_;
  bool more_ = true;
  long count_ = 0;
  bool busy_ = false;
};

// Where a Writer's bytes go when they go to Python: a callable taking
// bytes (a file object's write), called with the GIL held. The first
// exception it raises ends the writing and is raised again at close.
class PythonSink : public refcore::ByteSink {
 public:
  explicit PythonSink(py::object write) : write_(std::move(write)) {}
  int Put(const char* bytes, std::size_t count) override {
    py::gil_scoped_acquire held;
    if (error_) return EIO;
    try {
      write_(py::bytes(bytes, count));
    } catch (py::error_already_set& error) {
      error_ = std::make_unique<py::error_already_set>(std::move(error));
      return EIO;
    }
    return 0;
  }
  // Raises the exception write raised, if any.
  void RaiseIfFailed() {
    if (error_) {
      auto error = std::move(error_);
      error->restore();
      throw py::error_already_set();
    }
  }
  ~PythonSink() override {
    py::gil_scoped_acquire held;
    error_.reset();
    write_ = py::object();
  }

 private:
  py::object write_;
  std::unique_ptr<py::error_already_set> error_;
};

// The export of a target format name that the library writes itself, as
// reftool names them; none for a plug-in's format.
enum class Export { kNone, kCslJson, kBibtex };

Export ExportOf(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "csl-json" || name == "json" ? Export::kCslJson
         : name == "bibtex" || name == "bib"  ? Export::kBibtex
                                              : Export::kNone;
}

// Writes records in one format to a path (replaced only when all was
// written), to a Python callable, or to a string; reports what the target
// lost as reftool's convert does.
class Writer {
 public:
  // `target` is a str (a path), a callable taking bytes, or None (kept
  // in memory: text()).
  Writer(const std::string& folder, const std::string& format, py::object target,
         const std::string& lineEnd)
      : ref_(kRecordSize) {
    const refcore::LineEnd end = lineEnd == "\n"     ? refcore::LineEnd::kLf
                                 : lineEnd == "\r\n" ? refcore::LineEnd::kCrLf
                                                     : (throw py::value_error(
                                                            "line_end must be '\\n' or '\\r\\n'"),
                                                        refcore::LineEnd::kLf);
    const Export exported = ExportOf(format);
    if (exported == Export::kNone) plugin_ = &FindPlugin(folder, format);
    Session* session = nullptr;
    if (target.is_none()) {
      session = refcore::OpenStringSession(&text_, end);
      outName_ = "a string";
    } else if (py::isinstance<py::str>(target)) {
      outName_ = target.cast<std::string>();
      std::string error;
      file_ = std::make_unique<reftool::OutputFile>(outName_, &error);
      if (!file_->ready()) Raise("WriteError", error);
      session = refcore::OpenSinkSession(file_.get(), end);
    } else {
      outName_ = "the file object";
      sink_ = std::make_unique<PythonSink>(target);
      session = refcore::OpenSinkSession(sink_.get(), end);
    }
    if (session == nullptr) Raise("WriteError", "cannot write " + outName_ + ": out of memory");
    writer_ = exported == Export::kCslJson ? refcore::ReferenceWriter::ForCslJson()
              : exported == Export::kBibtex ? refcore::ReferenceWriter::ForBibtex()
              // As reftool convert: a UTF-8 format gets UTF-8 whatever the
              // bytes (values not UTF-8 read as Windows-1252).
              : reftool::WritesUtf8(*plugin_)
                  ? refcore::ReferenceWriter::ForPluginInUtf8(plugin_->library(),
                                                              refcore::Encoding::kAuto)
                  : refcore::ReferenceWriter::ForPlugin(plugin_->library());
    writer_->Open(session);
    losses_ = std::make_unique<reftool::LossReport>(
        exported == Export::kCslJson ? reftool::LossReport(reftool::ProbeCslJson(), "CSL-JSON")
        : exported == Export::kBibtex
            ? reftool::LossReport(reftool::ProbeBibtex(), "BibTeX")
            : reftool::LossReport(reftool::ProbePlugin(plugin_->library()),
                                  plugin_->Description(), &plugin_->library()));
  }

  void Write(py::handle record) {
    BusyGuard guard(busy_);
    if (!writer_) throw py::value_error("the writer is closed");
    ++count_;
    try {
      ToReference(record, ref_);
    } catch (LibraryError& error) {
      error.record = count_;
      throw;
    }
    {
      py::gil_scoped_release released;
      writer_->Write(ref_);
      losses_->Count(ref_, count_, writer_->LastInNote());
    }
    if (sink_) sink_->RaiseIfFailed();
  }

  // Ends the output and returns the loss report: (lines, per-field counts,
  // written, unwritten, lost extra kinds).
  py::dict Close() {
    BusyGuard guard(busy_);
    if (!writer_) throw py::value_error("the writer is closed");
    bool written = false;
    {
      py::gil_scoped_release released;
      written = writer_->Close();
    }
    writer_.reset();
    if (sink_) sink_->RaiseIfFailed();
    if (file_ && file_->writeError() != 0) {
      Raise("WriteError", "cannot write " + outName_ + ": " + std::strerror(file_->writeError()));
    }
    if (!written) Raise("FormatError", plugin_->path() + " lacks an export");
    if (file_) {
      std::string error;
      if (!file_->Commit(&error)) Raise("WriteError", error);
    }
    py::dict report;
    report["read"] = count_;
    report["written"] = losses_->written();
    report["unwritten"] = losses_->unwritten();
    py::dict lost, lostAllButFirst, inNote;
    for (FieldIndex field = 0; field < kFieldCount; ++field) {
      if (long n = losses_->LostAll(field)) lost[kPythonNames[field]] = n;
      if (long n = losses_->LostAllButFirst(field)) lostAllButFirst[kPythonNames[field]] = n;
      if (long n = losses_->KeptInNote(field)) inNote[kPythonNames[field]] = n;
    }
    report["lost"] = lost;
    report["lost_all_but_first"] = lostAllButFirst;
    report["kept_in_note"] = inNote;
    py::list kinds;
    for (const std::string& kind : losses_->LostExtraKinds()) {
      kinds.append(std::string(refcore::TrimmedView(kind)));
    }
    report["lost_extra_kinds"] = kinds;
    report["messages"] = losses_->Lines(count_, outName_);
    return report;
  }

  // What was written, when the target was a string.
  py::bytes Text() const { return py::bytes(text_); }

 private:
  reftool::Plugin* plugin_ = nullptr;
  std::string text_;
  std::string outName_;
  std::unique_ptr<reftool::OutputFile> file_;
  std::unique_ptr<PythonSink> sink_;
  std::unique_ptr<refcore::ReferenceWriter> writer_;
  std::unique_ptr<reftool::LossReport> losses_;
  Reference ref_;
  long count_ = 0;
  bool busy_ = false;
};

// A compiled query; matching fills one record of its own.
class Query {
 public:
  explicit Query(const std::string& text) : query_(text.c_str()), ref_(kRecordSize) {
    if (query_.First() == nullptr) Raise("QueryError", "the query is empty");
    if (!query_.IsValid()) {
      const std::vector<std::string> suspects = reftool::WordsLikeOperators(query_);
      Raise("QueryError", "invalid query '" + text +
                              "': words must be joined by and, or, not, with balanced "
                              "parentheses, and operators need blanks around them" +
                              (suspects.empty() ? std::string()
                                                : " ('" + suspects[0] + "' is taken as one word)"));
    }
  }
  bool Matches(py::handle record) {
    ToReference(record, ref_);
    return ref_.Matches(query_);
  }

 private:
  refcore::Query query_;
  Reference ref_;
};

// Sets the Python exception of a LibraryError.
void SetLibraryError(const LibraryError& error) {
  try {
    py::object type = py::module_::import("refcore").attr(error.kind);
    py::object value =
        type(error.message, error.record > 0 ? py::object(py::int_(error.record)) : py::none(),
             error.offset >= 0 ? py::object(py::int_(error.offset)) : py::none());
    PyErr_SetObject(type.ptr(), value.ptr());
  } catch (py::error_already_set& failed) {
    failed.restore();
  }
}

// Sets the Python exception of the C++ exception being handled.
void SetPythonError() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const LibraryError& error) {
    SetLibraryError(error);
  } catch (py::builtin_exception& error) {
    error.set_error();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "an unknown C++ exception");
  }
}

// The reader's tp_iternext, which list() and for loops call directly rather
// than through the __next__ method pybind11 dispatches (its argument
// conversion and the StopIteration thrown and translated at the end cost
// as much as a small record's dict). The end is a null result with no
// exception set, as CPython's own iterators end.
PyObject* NextOfReader(PyObject* self) {
  try {
    return py::handle(self).cast<Reader&>().NextRecord().release().ptr();
  } catch (...) {
    SetPythonError();
    return nullptr;
  }
}

}  // namespace
}  // namespace refcore_python

PYBIND11_MODULE(_refcore, module) {
  using namespace refcore_python;
  module.doc() = "The native part of refcore; use the refcore package.";
  platform::SetMessageHandler(DropMessage, nullptr);

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const LibraryError& error) {
      SetLibraryError(error);
    }
  });

  py::list names;
  for (const char* name : kPythonNames) names.append(name);
  module.attr("FIELDS") = py::tuple(names);
  module.def("formats", &Formats, py::arg("folder"));
  py::class_<Reader> reader(module, "Reader");
  reader.def(py::init<const std::string&, std::optional<std::string>, py::object, std::string, bool,
                    py::object, std::optional<std::int32_t>, py::object>(),
           py::arg("folder"), py::arg("format"), py::arg("source"), py::arg("name"),
           py::arg("raw"), py::arg("record_type"), py::arg("at"), py::arg("owner"))
      .def_property_readonly("format", &Reader::format)
      .def_property_readonly("name", &Reader::name)
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Reader::Next)
      .def("close", &Reader::Close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Reader& self, py::args) { self.Close(); });
  // After __next__ was defined, which set the slot to its own lookup.
  auto* readerType = reinterpret_cast<PyTypeObject*>(reader.ptr());
  readerType->tp_iternext = NextOfReader;
  PyType_Modified(readerType);
  py::class_<Writer>(module, "Writer")
      .def(py::init<const std::string&, const std::string&, py::object, const std::string&>(),
           py::arg("folder"), py::arg("format"), py::arg("target"), py::arg("line_end"))
      .def("write", &Writer::Write)
      .def("close", &Writer::Close)
      .def("text", &Writer::Text);
  py::class_<Query>(module, "Query")
      .def(py::init<const std::string&>())
      .def("matches", &Query::Matches);
}
