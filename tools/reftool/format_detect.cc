#include "format_detect.h"

#include <cstring>
#include <string_view>

#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/record.h"
#include "refcore/streams.h"

namespace reftool {
namespace {

using refcore::FieldIndex;
using refcore::Reference;

void Ignore(void*, const char*, const char*) {}

}  // namespace

QuietMessages::QuietMessages() {
  platform::SetMessageHandler(Ignore, nullptr, &handler_, &context_);
}

QuietMessages::~QuietMessages() { platform::SetMessageHandler(handler_, context_); }

std::string DetectionSample(std::string_view start) {
  std::string sample(start.substr(0, kSampleLimit));
  // A line cut by the limit would be read as a line of its own; and the
  // readers drop a last line without a line end, which the sample's own
  // end must not cost.
  const std::size_t end = sample.find_last_of("\r\n");
  if (sample.size() == kSampleLimit && end != std::string::npos) sample.resize(end + 1);
  if (!sample.empty() && sample.back() != '\n' && sample.back() != '\r') sample += '\n';
  return sample;
}

namespace {

// Whether `value` begins with a tag line's punctuation ('-', ':' or '=')
// and a blank or its end: what a reader leaves of another format's tag line
// ("TI- A title" read as "TI" and "- A title").
bool LooksMisread(const char* value) {
  return (value[0] == '-' || value[0] == ':' || value[0] == '=') &&
         (value[1] == ' ' || value[1] == '\0');
}

// Whether `value`, a record's first extra value, is the line a BibTeX or
// CSL-JSON reader makes of the entry it read ("@article{key}",
// {"id":"x","type":"book"}): the entry's structure, read as such, though
// the record has no field for it, so that an entry whose fields all stay
// extra lines ("@Article{constant, month = apr}") is still BibTeX. Another
// format's reader that keeps such an entry as an extra line keeps its
// fields in it too ("@Article{text, month = {apr} }"), which neither shape
// allows.
bool IsOwnEntryLine(std::string_view value) {
  std::string_view type, key;
  if (refcore::SplitBibtexTypeLine(value, &type, &key)) {
    return key.find_first_of(" \t,{}=\"") == std::string_view::npos;
  }
  if (!value.starts_with("{\"id\":") && !value.starts_with("{\"type\":")) return false;
  // One object of the id and the type at most: "{...}" with no other
  // brace and no third member.
  std::size_t members = 0;
  for (std::size_t at = value.find("\":"); at != std::string_view::npos;
       at = value.find("\":", at + 1)) {
    ++members;
  }
  return value.ends_with("}") && value.find('}') == value.size() - 1 && members <= 2;
}

// Whether fit `a` explains its sample better than fit `b`.
bool Better(const Fit& a, const Fit& b) {
  if (a.Score() != b.Score()) return a.Score() > b.Score();
  return a.named - a.misread > b.named - b.misread;
}

}  // namespace

Fit MeasureFit(refcore::FormatLibrary& library, const std::string& sample) {
  Fit fit;
  if (!library.IsValid() || sample.empty()) return fit;
  QuietMessages quiet;
  const refcore::ScopedSession session(library, refcore::OpenMemorySession(sample));
  if (!session) return fit;
  Reference ref;
  // Every READREF that goes on consumes a line, so the sample's line count
  // bounds the loop; the bound here only guards against a plug-in that
  // breaks that rule.
  for (std::size_t calls = 0; calls <= sample.size() + 1; ++calls) {
    const bool more = library.ReadRef(session.get(), &ref);
    for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
      bool firstValue = true;
      refcore::ForEachValue(ref, field, [&](const char* value) {
        const bool extraField = field == refcore::kExtraFields &&
                                !(firstValue && IsOwnEntryLine(value));
        firstValue = false;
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
                       const std::string& sample) {
  Detection detection;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const Fit fit = libraries[i] != nullptr ? MeasureFit(*libraries[i], sample) : Fit{};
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
