#include "format_detect.h"

#include "signal_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "refcore/record.h"

namespace reftool {
namespace {

using refcore::FieldIndex;
using refcore::Reference;
using refcore::Session;

void Ignore(void*, const char*, const char*) {}

}  // namespace

QuietMessages::QuietMessages() {
  platform::SetMessageHandler(Ignore, nullptr, &handler_, &context_);
}

QuietMessages::~QuietMessages() { platform::SetMessageHandler(handler_, context_); }

InputSample::InputSample(const std::string& file, std::string* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = file + ": " + std::strerror(errno);
    return;
  }
  struct stat info;
  std::string bytes(kLimit, '\0');
  std::size_t got = 0;
  bool ok = fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    *error = file + (S_ISDIR(info.st_mode) ? ": is a directory" : ": not a regular file");
    ok = false;
  }
  while (ok && got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = file + ": " + std::strerror(errno);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (!ok) return;
  bytes.resize(got);
  // A whole file that ends with a line end is its own sample.
  if (got > 0 && got < kLimit && (bytes.back() == '\n' || bytes.back() == '\r')) {
    path_ = file;
    return;
  }
  Store(std::move(bytes), error);
}

InputSample::InputSample(const std::string& bytes) {
  std::string ignored;
  Store(bytes.substr(0, kLimit), &ignored);
}

InputSample::~InputSample() {
  if (!temporary_) return;
  // Removed before the guard lets go: a signal in between removes nothing
  // that is still there.
  unlink(path_.c_str());
  TemporaryFileGuard::Release(&guardSlot_);
}

bool InputSample::Store(std::string bytes, std::string* error) {
  // A line cut by the limit would be read as a line of its own; and the
  // readers drop a last line without a line end, which the sample's own
  // end must not cost.
  const std::size_t end = bytes.find_last_of("\r\n");
  if (bytes.size() == kLimit && end != std::string::npos) bytes.resize(end + 1);
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += '\n';

  std::string pattern = TemporaryFolder() + "/reftool-sample-XXXXXX";
  const int fd = TemporaryFileGuard::Create(&pattern, &guardSlot_);
  if (fd < 0) {
    const int why = errno;
    *error = "cannot create a temporary file in " + TemporaryFolder() + ": " +
             std::strerror(why);
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == bytes.size() && close(fd) == 0;
  if (!ok) {
    *error = "cannot write a temporary file in " + TemporaryFolder() + ": " +
             std::strerror(errno);
    unlink(pattern.c_str());
    TemporaryFileGuard::Release(&guardSlot_);
    return false;
  }
  path_ = pattern;
  temporary_ = true;
  return true;
}

namespace {

// Whether `value` begins with a tag line's punctuation ('-', ':' or '=')
// and a blank or its end: what a reader leaves of another format's tag line
// ("TI- A title" read as "TI" and "- A title").
bool LooksMisread(const char* value) {
  return (value[0] == '-' || value[0] == ':' || value[0] == '=') &&
         (value[1] == ' ' || value[1] == '\0');
}

// Whether fit `a` explains its sample better than fit `b`.
bool Better(const Fit& a, const Fit& b) {
  if (a.Score() != b.Score()) return a.Score() > b.Score();
  return a.named - a.misread > b.named - b.misread;
}

}  // namespace

Fit MeasureFit(refcore::FormatLibrary& library, const std::string& samplePath) {
  Fit fit;
  if (!library.IsValid() || samplePath.empty()) return fit;
  QuietMessages quiet;
  const refcore::ScopedSession session(library, samplePath.c_str());
  if (!session) return fit;
  Reference ref;
  // Every READREF that goes on consumes a line, so the sample's line count
  // bounds the loop; the bound here only guards against a plug-in that
  // breaks that rule.
  for (std::size_t calls = 0; calls <= InputSample::kLimit + 1; ++calls) {
    const bool more = library.ReadRef(session.get(), &ref);
    for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
      const bool extraField = field == refcore::kExtraFields;
      refcore::ForEachValue(ref, field, [&](const char* value) {
        const long weight = static_cast<long>(std::strlen(value)) + Fit::kLineWeight;
        const bool misread = !extraField && LooksMisread(value);
        ++(extraField ? fit.extra : fit.named);
        fit.misread += misread ? 1 : 0;
        (extraField || misread ? fit.extraWeight : fit.namedWeight) += weight;
      });
    }
    if (!more || !library.IsValid()) break;
  }
  return fit;
}

bool Detection::Close() const {
  if (best < 0 || runnerUp < 0) return false;
  const Fit& first = fits[static_cast<std::size_t>(best)];
  const Fit& second = fits[static_cast<std::size_t>(runnerUp)];
  return (first.Score() - second.Score()) * kCloseShare < first.Weight();
}

Detection DetectFormat(const std::vector<refcore::FormatLibrary*>& libraries,
                       const std::string& samplePath) {
  Detection detection;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const Fit fit = libraries[i] != nullptr ? MeasureFit(*libraries[i], samplePath) : Fit{};
    detection.fits.push_back(fit);
    if (!fit.Explains()) continue;
    const int index = static_cast<int>(i);
    if (detection.best < 0 || Better(fit, detection.fits[detection.best])) {
      detection.runnerUp = detection.best;
      detection.best = index;
    } else if (detection.runnerUp < 0 || Better(fit, detection.fits[detection.runnerUp])) {
      detection.runnerUp = index;
    }
  }
  return detection;
}

}  // namespace reftool
