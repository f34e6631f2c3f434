// The summary that ends a conversion: how many records were read and
// written, and for each field the target format does not write, how many
// records lost it. Which fields a format writes is learnt from the format
// itself, never from a table here: a probe record goes out through the
// plug-in's WRITEREF and comes back through its READREF (for CSL-JSON,
// through CslJsonItem; for BibTeX, through BibtexEntryOf).
#ifndef TOOLS_REFTOOL_LOSS_REPORT_H_
#define TOOLS_REFTOOL_LOSS_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "refcore/bibliography/item.h"
#include "refcore/format_library.h"
#include "refcore/record.h"

namespace reftool {

// What a target does with one field.
enum class FieldFate {
  kWritten,    // every value comes back in its field
  kFirstOnly,  // the first value comes back, a second one does not
  kInNote,     // CSL-JSON: kept only in the item's note
  kLost,       // no value comes back in its field
};

using FieldFates = std::array<FieldFate, refcore::kFieldCount>;

// How many values a record has in each field: 0, 1, or 2 for two or more.
using FieldShape = std::array<std::uint8_t, refcore::kFieldCount>;

// The fates of the fields for the plug-in `library` (which must be valid),
// found by a round trip of a probe record through the plug-in, in memory.
// A field whose probe value does not come back in it is not written.
FieldFates ProbePlugin(refcore::FormatLibrary& library);

// The same for a record of `shape` (ProbePlugin's shape has two values in
// every field): the probe carries only the fields the shape has, as many
// values as it says, since a format may write a field only beside others
// (Chemical Abstracts writes pages only behind a volume and an issue
// number). A field the shape does not have stays kWritten. With
// `readsBack`, also tells whether what the target writes of such a record
// reads back as a record at all (true when the probe could not run).
FieldFates ProbeShape(refcore::FormatLibrary& library, const FieldShape& shape,
                      bool* readsBack = nullptr);

// The fates of the fields for CSL-JSON as CslJsonItem writes them: a field
// whose values reach a variable of their own is written, one that reaches
// only the note is kInNote.
FieldFates ProbeCslJson();

// The fates of the fields for BibTeX as BibtexEntryOf writes them: a field
// whose probe values both appear in the entry is written (in a field of its
// own or in the note: which of the two, the writer tells for each record).
FieldFates ProbeBibtex();

class LossReport {
 public:
  // `format` names the target in the summary ("BIDS ZEP", "CSL-JSON").
  // With `library` (the target plug-in, which must outlive the report),
  // extra lines are judged one kind at a time: a format keeps only extra
  // lines of its own shape, so "PMID- 1" may survive where "%0 Book" does
  // not. Without it, Extra fields follows `fates` like any field.
  LossReport(const FieldFates& fates, std::string format,
             refcore::FormatLibrary* library = nullptr);

  // The records counted from now on come from the input `name`; the
  // summary names it beside their numbers when there were several inputs.
  void StartInput(const std::string& name);

  // Counts record `number` of the current input, which went to the writer;
  // `inNote` holds the fields of which the writer kept a value only in the
  // record's note (BibTeX tells this per record). A record of which the
  // target keeps nothing (no field it writes, no extra line of its kind)
  // is written as nothing that reads back: it is counted as not written.
  void Count(const refcore::Reference& ref, long number, const refcore::FieldSet& inNote = {});

  // Records counted that the target reads back, and those it does not.
  long written() const { return counted_ - unwritten_; }
  long unwritten() const { return unwritten_; }

  // Prints the summary on stderr (through Note, so -q silences it): one line
  // of counts, the records written as nothing with their numbers, then one
  // line per field that records lost.
  void Print(long read, const std::string& out) const;
  // The lines that Print prints, without printing them.
  std::vector<std::string> Lines(long read, const std::string& out) const;

  // Per field, the records counted that lost every value of it; for Extra
  // fields with a target plug-in, the records that lost extra lines.
  long LostAll(refcore::FieldIndex field) const;
  // Per field, the records counted that lost all but its first value.
  long LostAllButFirst(refcore::FieldIndex field) const { return lostSecond_[field]; }
  // Per field, the records counted whose values of it the target kept only
  // in a note (CSL-JSON's note, or the BibTeX entry's as its writer told).
  long KeptInNote(refcore::FieldIndex field) const;
  // The kinds of extra lines that records lost (their tags), in name order.
  const std::set<std::string>& LostExtraKinds() const { return lostKindNames_; }

 private:
  // Whether the target keeps extra lines of the kind of `value` (its tag:
  // the text up to its first blank, hyphen or colon) behind the record's
  // first extra line `leading` (null when `value` is the first), probed once
  // per pair of kinds with the fields of the first `record` that has them.
  bool KeepsExtraLine(const refcore::Reference& record, const char* leading,
                      const char* value);

  // What the target plug-in does with a record of one shape.
  struct ShapeResult {
    FieldFates fates;
    bool readsBack;  // whether its fields alone read back as a record
  };

  // The result for a record of `shape` (its Extra fields aside) in the
  // target plug-in: probed once per shape (up to kMaxShapes; past that, the
  // fates of the probe with every field). Valid while the report lives.
  // `key` is the shape without Extra fields, two bits a field: records in a
  // row mostly share it.
  const ShapeResult& ShapeFates(const FieldShape& shape, std::uint64_t key);
  static constexpr std::size_t kMaxShapes = 4096;

  // Adds record `number` of the current input to the list of records
  // written as nothing.
  void NoteUnwritten(long number);
  // " of NAME" when there were several inputs, else nothing.
  std::string OfInput(const std::string& name) const;

  FieldFates fates_;
  ShapeResult everyField_;
  std::unordered_map<std::uint64_t, ShapeResult> shapeFates_;
  std::uint64_t lastKey_ = 0;
  const ShapeResult* lastFates_ = nullptr;
  // Records counted, and those written as nothing, with their numbers
  // ("3, 7 of a.med"), the first kMaxNumbers of them.
  static constexpr long kMaxNumbers = 20;
  long counted_ = 0;
  long unwritten_ = 0;
  int inputs_ = 0;
  std::string input_;
  std::string unwrittenList_;
  std::string listedInput_;
  // Per field: records that lost every value, and records that lost all
  // but the first (with a plug-in target, by their shapes' fates).
  std::array<long, refcore::kFieldCount> lostAll_{};
  std::array<long, refcore::kFieldCount> lostSecond_{};
  std::string format_;
  refcore::FormatLibrary* library_;
  std::map<std::string, bool> extraKinds_;
  // Records that lost extra lines, and the kinds they lost, in order.
  long lostExtras_ = 0;
  std::string lostKinds_;
  std::set<std::string> lostKindNames_;
  // Per field: records with a value in it (which the summary names for the
  // fields a target keeps only in a note).
  std::array<long, refcore::kFieldCount> withValue_{};
  // Per field: records of which a value went to the note, as Count heard.
  std::array<long, refcore::kFieldCount> noted_{};
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_LOSS_REPORT_H_
