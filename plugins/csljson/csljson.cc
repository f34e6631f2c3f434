#include "csljson.h"

#include "json_scanner.h"
#include "refcore/bibliography/csl_fields.h"
#include "refcore/bibliography/csl_json.h"
#include "refcore/bibliography/item.h"
#include "refcore/status.h"

namespace csljson {
namespace {

using refcore::Reference;
using refcore::Session;
using refcore::StatusCode;

// The record loop reads items, not lines; a line is never classified.
bool ClassifyNoLine(Session& in, refcore::LineRecord& record) {
  in.ReadLine(record.line);
  return false;
}

void NoteStatus(Session& in, StatusCode code, std::int64_t offset, const char* what) {
  in.recordStatus().Set(code, 0, offset, in.recordsRead() + 1, "record %lld (at byte %lld): %s",
                        static_cast<long long>(in.recordsRead() + 1),
                        static_cast<long long>(offset), what);
}

std::int16_t ReadItemRecord(Session& in, Reference& ref) {
  ref.Clear();
  // Kept in the session, so that each item reuses the last one's storage.
  ScannedItem& item = in.Kept<ScannedItem>();
  const ItemResult result = ReadItem(in, item);
  if (result == ItemResult::kEnd) return 0;
  // A malformed item keeps the members read before the fault.
  if (!item.empty() || result != ItemResult::kMalformed) {
    refcore::StoreCslItem(item.members(), ref);
  }
  if (result == ItemResult::kMalformed) {
    const std::string what = "the JSON is malformed: " + item.error;
    NoteStatus(in, StatusCode::kMalformedRecord, item.errorOffset, what.c_str());
    return 0;
  }
  if (item.tooLarge) {
    NoteStatus(in, StatusCode::kRecordOverPool, item.start,
               "the item is larger than a record holds; values were left out");
  }
  return result == ItemResult::kItem ? 1 : 0;
}

// What the writer keeps in a session: the ids given out in its file.
struct WriterState {
  refcore::CslIds ids;
};

void WriteItem(Session& out, const Reference& ref) {
  // A file begins with the array's "[": at its start, the ids start again.
  const bool first = out.AtFileStart();
  WriterState& state = out.Kept<WriterState>();
  if (first) state = WriterState();
  const refcore::Item item = refcore::ItemOf(ref, refcore::Encoding::kAuto);
  refcore::WriteCslJsonArrayItem(out, first,
                                 refcore::CslJsonItemWithId(item, state.ids.IdFor(item)));
}

void EndFile(Session& out) { refcore::EndCslJsonArray(out, /*holdsItems=*/true); }

}  // namespace

constexpr refcore::FormatDescriptor kFormat{
    .moduleDescription = "CSL-JSON items, read and written one item per record",
    .displayName = "CSL-JSON",
    .extension = "JSON",
    .classifyLine = ClassifyNoLine,
    .tags = {},
    .writeRef = WriteItem,
    .readRecord = ReadItemRecord,
    .endFile = EndFile,
};

}  // namespace csljson
