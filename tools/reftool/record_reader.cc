/*
 * Pulls records from a plug-in session one at a time and sums up at the end how the reading went.
 * Open must succeed first; Next then reads until it finds a record that is not empty, noting
 * damage and syntax errors on the way, and Finish turns these notes into an exit code. The message
 * router holds a pointer to progress_ from Open until the destructor.
 */
#include "record_reader.h"

#include "commands.h"
#include "refcore/status.h"

namespace reftool {

// progress_ starts disabled, so its null clock is never called; Open puts the real one in its
// place.
RecordReader::RecordReader(Plugin& plugin, std::unique_ptr<InputFile> input,
                           MessageRouter& messages)
    : plugin_(plugin),
      library_(plugin.library()),
      input_(std::move(input)),
      messages_(messages),
      progress_(false, 0, stderr, nullptr) {}

RecordReader::~RecordReader() {
  // The router must let go of progress_ before that member is destroyed.
  messages_.SetProgress(nullptr);
  progress_.Finish();
}

bool RecordReader::Open(std::string* error) {
  session_ = refcore::ScopedSession(library_, input_->OpenSession());
  if (!session_) {
    *error = input_->name() + ": out of memory";
    return false;
  }
  progress_ = Progress::ForInput(input_->size());
  messages_.SetProgress(&progress_);
  return true;
}

void RecordReader::MoveTo(std::int32_t offset) {
  library_.SetPosition(session_.get(), offset);
}

bool RecordReader::Next(refcore::Reference& ref, std::int32_t* offset) {
  // ReadRef can fill in a record and report the end in the same call. That record is still
  // returned, and the following call finds more_ false.
  while (more_) {
    if (offset != nullptr || progress_.enabled()) {
      const std::int32_t position = library_.GetPosition(session_.get());
      if (offset != nullptr) *offset = position;
      progress_.Update(position, count_);
    }
    messages_.BeginRecord();
    more_ = library_.ReadRef(session_.get(), &ref);
    // count_ rises only further down, so the record being read is number count_ + 1: the first one
    // is "record 1".
    messages_.EndRecord(input_->name(), count_ + 1);
    // A record that breaks the format's syntax (malformed JSON) ends the
    // reading: what follows it cannot be told apart.
    if (!more_) {
      if (const refcore::Status& status = refcore::RecordStatus(session_.get());
          status.code == refcore::StatusCode::kMalformedRecord) {
        malformed_ = status.message;
      }
    }
    // Counted before the test for emptiness, so a record that lost all its values is still
    // reported.
    if (ref.RefusedValues() > 0) ++damaged_;
    if (!ref.IsEmpty()) {
      ++count_;
      return true;
    }
  }
  progress_.Finish();
  return false;
}

// Failures are tested before damage, so the warning about lost values appears only when the input
// was read to its end.
int RecordReader::Finish() {
  progress_.Finish();
  if (!library_.IsValid()) return Fail(plugin_.path() + " lacks an export");
  // A read that failed ends the records early: the input was not read
  // whole.
  if (const refcore::Status& status = refcore::SessionStatus(session_.get()); !status.ok()) {
    return Fail(input_->name() + ": " + status.message);
  }
  if (!malformed_.empty()) return Fail(input_->name() + ": " + malformed_);
  if (damaged_ > 0) {
    std::fprintf(stderr,
                 "reftool: warning: %s: %ld %s did not fit and lost values "
                 "(see above); %s kept the values that fit\n",
                 input_->name().c_str(), damaged_,
                 damaged_ == 1 ? "record" : "records",
                 damaged_ == 1 ? "it" : "they");
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace reftool
