#include "loss_report.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "format_detect.h"
#include "notices.h"
#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/csl_json.h"
#include "refcore/bibliography/item.h"
#include "refcore/citation_lines.h"
#include "refcore/frame.h"
#include "refcore/record.h"
#include "refcore/streams.h"

namespace reftool {
namespace {

using refcore::FieldIndex;
using refcore::kFieldCount;
using refcore::Reference;

// Two probe values per field. Each holds a word found nowhere else in the
// probe, so that a value that comes back can be told by its word whatever
// the format did to the rest (splitting a name, moving a date's month,
// changing case). The values have the shapes the fields hold in real records
// so that no reader refuses them.
struct ProbeValue {
  const char* text;
  const char* word;
};

constexpr ProbeValue kProbe[kFieldCount][2] = {
    {{"Quorbal title", "quorbal"}, {"Ysterin title", "ysterin"}},
    {{"Quorbalan, A", "quorbalan"}, {"Ysterinson, B", "ysterinson"}},
    {{"Quorbalcity", "quorbalcity"}, {"Ysterincity", "ysterincity"}},
    {{"Quorbaljournal", "quorbaljournal"}, {"Ysterinjournal", "ysterinjournal"}},
    {{"Quorbalbook", "quorbalbook"}, {"Ysterinbook", "ysterinbook"}},
    {{"Quorbaleditor, C", "quorbaleditor"}, {"Ysterineditor, D", "ysterineditor"}},
    {{"Quorbalkeyword", "quorbalkeyword"}, {"Ysterinkeyword", "ysterinkeyword"}},
    {{"QRB-4417", "4417"}, {"YST-5528", "5528"}},
    {{"1994", "1994"}, {"2003", "2003"}},
    {{"Quorbalother", "quorbalother"}, {"Ysterinother", "ysterinother"}},
    {{"Quorbalissuer", "quorbalissuer"}, {"Ysterinissuer", "ysterinissuer"}},
    {{"Quorbalabstract text.", "quorbalabstract"}, {"Ysterinabstract text.", "ysterinabstract"}},
    {{"Quorbalese", "quorbalese"}, {"Ysterinese", "ysterinese"}},
    {{"41", "41"}, {"52", "52"}},
    {{"6", "6"}, {"8", "8"}},
    {{"123-129", "123"}, {"170-177", "170"}},
    {{"Quorbalcopyright", "quorbalcopyright"}, {"Ysterincopyright", "ysterincopyright"}},
    {{"Quorbalaffiliation", "quorbalaffiliation"}, {"Ysterinaffiliation", "ysterinaffiliation"}},
    {{"Quorbaladdress", "quorbaladdress"}, {"Ysterinaddress", "ysterinaddress"}},
    {{"QX Quorbalextra", "quorbalextra"}, {"QY Ysterinextra", "ysterinextra"}},
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool FieldHolds(const Reference& ref, FieldIndex field, const char* word) {
  bool found = false;
  refcore::ForEachValue(ref, field, [&](const char* value) {
    found = found || Lower(value).find(word) != std::string::npos;
  });
  return found;
}

void FillProbe(Reference& ref) {
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    for (const ProbeValue& value : kProbe[field]) ref.AddValue(field, value.text);
  }
}

FieldFate FateOf(bool first, bool second) {
  if (first && second) return FieldFate::kWritten;
  return first ? FieldFate::kFirstOnly : FieldFate::kLost;
}

std::string LowerName(FieldIndex field) { return Lower(refcore::FieldNames[field]); }

std::string Records(long count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

// The kind of an extra line: its tag, up to and with the first blank,
// hyphen or colon ("PMID-", "CY ", "%0 "), at most 8 characters.
std::string ExtraKind(const char* value) {
  std::string kind;
  for (const char* c = value; *c != '\0' && kind.size() < 8; ++c) {
    kind += *c;
    if (*c == ' ' || *c == '\t' || *c == '-' || *c == ':') break;
  }
  return kind;
}

// `kind` without the blanks it ends with, for the summary.
std::string TrimmedKind(const std::string& kind) {
  return std::string(refcore::TrimmedView(kind));
}

// Writes `probe` through `library` into memory and reads it back, calling
// `visit` with each record read (a format may write one record as several).
// False when the round trip could not run.
template <typename Visit>
bool RoundTrip(refcore::FormatLibrary& library, const Reference& probe, Visit visit) {
  QuietMessages quiet;
  std::string written;
  {
    const refcore::ScopedSession out(library, refcore::OpenStringSession(&written));
    if (!out) return false;
    library.WriteRef(out.get(), &probe);
  }
  Reference back;
  const refcore::ScopedSession in(library, refcore::OpenMemorySession(written));
  if (!in) return false;
  for (int calls = 0; calls < 1000; ++calls) {
    const bool more = library.ReadRef(in.get(), &back);
    visit(back);
    if (!more) break;
  }
  return true;
}

// Whether the value of `meaning` (an extra line read by
// refcore::ReadCitationLine) is in `back`: a name among its authors, a
// journal title among its journals, an identifier in an extra line that
// reads as the same.
bool HoldsMeaning(const Reference& back, const refcore::CitationLine& meaning) {
  using Kind = refcore::CitationLineKind;
  bool found = false;
  auto holds = [&](FieldIndex field) {
    refcore::ForEachValue(back, field, [&](const char* text) {
      found = found || meaning.value == text;
    });
  };
  switch (meaning.kind) {
    case Kind::kNone: break;
    case Kind::kFullName:
    case Kind::kCollectiveAuthor: holds(refcore::kAuthors); break;
    case Kind::kFullJournal:
    case Kind::kJournalAbbreviation: holds(refcore::kJournal); break;
    case Kind::kDoi:
    case Kind::kPmid:
    case Kind::kPmcid:
    case Kind::kUrl: {
      const refcore::ExtraLineSource source =
          refcore::SourceOfExtraLines(refcore::FirstText(back, refcore::kExtraFields));
      refcore::ForEachValue(back, refcore::kExtraFields, [&](const char* text) {
        const refcore::CitationLine line = refcore::ReadCitationLine(text, source);
        found = found || (line.kind == meaning.kind && line.value == meaning.value);
      });
      break;
    }
  }
  return found;
}

// Whether `value`, an extra line of `record` written by `library`, reads
// back as an extra line, or its value reaches a place of its own (RIS's
// "JA" for PubMed's "TA  - ", its "AU" for a "FAU - " paired with an
// author). The probe carries the record's fields, since a format may keep
// an extra line only beside them (RIS writes a later date behind the first;
// a full name needs its author), and, when `value` is not the first extra
// line, that one too (`leading`), since a format may keep its records' own
// kind there (the RIS type line) and write their other extra lines only
// then. When the probe cannot run, claims nothing.
bool ExtraLineComesBack(refcore::FormatLibrary& library, const Reference& record,
                        const char* leading, const char* value) {
  Reference probe(record.Pool()->capacity());
  for (refcore::FieldIndex field = 0; field < refcore::kExtraFields; ++field) {
    refcore::ForEachValue(record, field,
                          [&](const char* text) { probe.AddValue(field, text); });
  }
  // A record of extra lines alone is written with a title, as any other.
  if (probe.FirstValue(refcore::kTitle) == nullptr) {
    probe.AddValue(refcore::kTitle, kProbe[refcore::kTitle][0].text);
  }
  if (leading != nullptr) probe.AddValue(refcore::kExtraFields, leading);
  probe.AddValue(refcore::kExtraFields, value);
  const std::string wanted(refcore::TrimmedView(value));
  const refcore::CitationLine meaning = refcore::ReadCitationLine(
      wanted, refcore::SourceOfExtraLines(leading != nullptr ? leading : value));
  bool found = false;
  const bool ran = RoundTrip(library, probe, [&](const Reference& back) {
    refcore::ForEachValue(back, refcore::kExtraFields,
                          [&](const char* text) { found = found || wanted == text; });
    found = found || HoldsMeaning(back, meaning);
  });
  return found || !ran;
}

}  // namespace

FieldFates ProbePlugin(refcore::FormatLibrary& library) {
  FieldShape every;
  every.fill(2);
  return ProbeShape(library, every);
}

FieldFates ProbeShape(refcore::FormatLibrary& library, const FieldShape& shape,
                      bool* readsBack) {
  FieldFates fates;
  fates.fill(FieldFate::kWritten);  // when the probe cannot run, claim nothing
  if (readsBack != nullptr) *readsBack = true;
  Reference probe;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    for (int k = 0; k < shape[field]; ++k) probe.AddValue(field, kProbe[field][k].text);
  }
  std::array<bool, kFieldCount> first{}, second{};
  bool anyRecord = false;
  const bool ran = RoundTrip(library, probe, [&](const Reference& back) {
    anyRecord = anyRecord || !back.IsEmpty();
    for (FieldIndex field = 0; field < kFieldCount; ++field) {
      first[field] = first[field] || FieldHolds(back, field, kProbe[field][0].word);
      second[field] = second[field] || FieldHolds(back, field, kProbe[field][1].word);
    }
  });
  if (!ran) return fates;
  if (readsBack != nullptr) *readsBack = anyRecord;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    if (shape[field] > 0) fates[field] = FateOf(first[field], shape[field] < 2 || second[field]);
  }
  return fates;
}

FieldFates ProbeCslJson() {
  Reference probe;
  FillProbe(probe);
  // The item's own text, as any host gets it, read back to tell its note
  // from the rest.
  nlohmann::json item =
      nlohmann::json::parse(refcore::CslJsonItem(probe, "probe", refcore::Encoding::kAuto));
  const std::string note = Lower(item.value("note", std::string()));
  item.erase("note");
  const std::string rest = Lower(item.dump());
  FieldFates fates;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    const char* word = kProbe[field][0].word;
    const bool own = rest.find(word) != std::string::npos;
    const bool noted = note.find(word) != std::string::npos;
    fates[field] = own ? FieldFate::kWritten : noted ? FieldFate::kInNote : FieldFate::kLost;
  }
  return fates;
}

FieldFates ProbeBibtex() {
  Reference probe;
  FillProbe(probe);
  const refcore::Item item = refcore::ItemOf(probe, refcore::Encoding::kAuto);
  const std::string entry = Lower(refcore::BibtexEntryOf(item, "probe").text);
  FieldFates fates;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    fates[field] = FateOf(entry.find(kProbe[field][0].word) != std::string::npos,
                          entry.find(kProbe[field][1].word) != std::string::npos);
  }
  return fates;
}

LossReport::LossReport(const FieldFates& fates, std::string format,
                       refcore::FormatLibrary* library)
    : fates_(fates), everyField_{fates, true}, format_(std::move(format)), library_(library) {}

bool LossReport::KeepsExtraLine(const Reference& record, const char* leading,
                                const char* value) {
  const std::string kind = ExtraKind(value);
  // Judged once for each kind behind each kind of first line.
  const std::string key =
      (leading != nullptr ? ExtraKind(leading) : std::string()) + '\n' + kind;
  const auto known = extraKinds_.find(key);
  if (known != extraKinds_.end()) return known->second;
  const bool kept = ExtraLineComesBack(*library_, record, leading, value);
  extraKinds_.emplace(key, kept);
  // A kind lost behind one first line and kept behind another is named once.
  if (!kept && lostKindNames_.insert(kind).second &&
      lostKindNames_.size() <= 5) {
    lostKinds_ += (lostKinds_.empty() ? "\"" : ", \"") + TrimmedKind(kind) + "\"";
  }
  return kept;
}

static_assert(2 * kFieldCount <= 64, "a shape's key holds two bits a field");

const LossReport::ShapeResult& LossReport::ShapeFates(const FieldShape& shape,
                                                      std::uint64_t key) {
  // Records in a row mostly share their shape.
  if (lastFates_ != nullptr && key == lastKey_) return *lastFates_;
  // Extra fields stay out of the probe, since extra lines are judged by
  // their kind.
  FieldShape probed = shape;
  probed[refcore::kExtraFields] = 0;
  auto known = shapeFates_.find(key);
  if (known == shapeFates_.end()) {
    // A file of ever new shapes is judged by the probe of every field past
    // this many, so that the probes stay a small part of the work.
    if (shapeFates_.size() >= kMaxShapes) return everyField_;
    ShapeResult result;
    result.fates = ProbeShape(*library_, probed, &result.readsBack);
    known = shapeFates_.emplace(key, result).first;
  }
  lastKey_ = key;
  lastFates_ = &known->second;  // elements stay where they are as the map grows
  return known->second;
}

void LossReport::StartInput(const std::string& name) {
  input_ = name;
  ++inputs_;
}

std::string LossReport::OfInput(const std::string& name) const {
  return inputs_ > 1 ? " of " + name : std::string();
}

void LossReport::NoteUnwritten(long number) {
  if (++unwritten_ > kMaxNumbers) return;
  // "1, 3 of a.med; 2 of b.med": each input named once, after its numbers.
  if (!unwrittenList_.empty()) {
    unwrittenList_ += listedInput_ == input_ ? ", " : OfInput(listedInput_) + "; ";
  }
  unwrittenList_ += std::to_string(number);
  listedInput_ = input_;
}

void LossReport::Count(const Reference& ref, long number, const refcore::FieldSet& inNote) {
  ++counted_;
  FieldShape shape{};
  // ShapeFates's key, made on the way: two bits a field, Extra fields left
  // out (extra lines are judged by their kind).
  std::uint64_t key = 0;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    if (inNote.test(field)) ++noted_[field];
    const refcore::ValueNode* node = ref.FirstValue(field);
    if (node == nullptr) continue;
    ++withValue_[field];
    shape[field] = node->Next() != nullptr ? 2 : 1;
    if (field != refcore::kExtraFields) key |= std::uint64_t{shape[field]} << (2 * field);
  }
  // A plug-in target is judged by the record's shape, its extra lines by
  // their kind; the other targets write every record's fields alike.
  const ShapeResult& result = library_ != nullptr ? ShapeFates(shape, key) : everyField_;
  const FieldFates& fates = result.fates;
  const FieldIndex judged =
      library_ != nullptr ? FieldIndex{refcore::kExtraFields} : FieldIndex{kFieldCount};
  for (FieldIndex field = 0; field < judged; ++field) {
    if (shape[field] == 0) continue;
    if (fates[field] == FieldFate::kLost) {
      ++lostAll_[field];
    } else if (fates[field] == FieldFate::kFirstOnly && shape[field] == 2) {
      ++lostSecond_[field];
    }
  }
  if (library_ == nullptr) return;
  bool lost = false;
  bool kept = false;
  const refcore::ValueNode* first = ref.FirstValue(refcore::kExtraFields);
  refcore::ForEachValue(ref, refcore::kExtraFields, [&](const char* value) {
    const char* leading = value == first->Text() ? nullptr : first->Text();
    const bool keeps = KeepsExtraLine(ref, leading, value);
    kept = kept || keeps;
    lost = lost || !keeps;
  });
  if (lost) ++lostExtras_;
  if (!result.readsBack && !kept) NoteUnwritten(number);
}

void LossReport::Print(long read, const std::string& out) const {
  Note("read " + Records(read) + ", wrote " + std::to_string(written()) + " to " + out +
       " (" + format_ + ")");
  if (unwritten_ > 0) {
    Note(Records(unwritten_) + " held nothing the " + format_ +
         " format carries and read back as none, so " +
         (unwritten_ == 1 ? "it was" : "they were") + " left out: " +
         (unwritten_ == 1 ? "record " : "records ") + unwrittenList_ + OfInput(listedInput_) +
         (unwritten_ > kMaxNumbers ? ", ..." : ""));
  }
  std::string inNote;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    const std::string name = refcore::FieldNames[field];
    if (field == refcore::kExtraFields && library_ != nullptr) {
      if (lostExtras_ > 0) {
        Note(Records(lostExtras_) + " lost extra lines (" + lostKinds_ +
             (lostKindNames_.size() > 5 ? ", ..." : "") + "): the " + format_ +
             " format keeps only extra lines of its own kind");
      }
      continue;
    }
    if (lostAll_[field] > 0) {
      // A field the probe of every field keeps is lost only for want of others.
      Note(Records(lostAll_[field]) + " lost " + name + ": the " + format_ +
           (fates_[field] == FieldFate::kLost
                ? " format has no " + LowerName(field)
                : " format writes " + LowerName(field) + " only beside fields these lack"));
    }
    if (lostSecond_[field] > 0) {
      Note(Records(lostSecond_[field]) + " lost all but their first " + name +
           " value: the " + format_ + " format writes only one");
    }
    if (fates_[field] == FieldFate::kInNote && withValue_[field] > 0) {
      inNote += (inNote.empty() ? "" : ", ") + name;
    }
  }
  if (!inNote.empty()) {
    Note(format_ + " has no variable for " + inNote +
         ": their values are kept in the note of each item");
  }
  std::string noted;
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    if (noted_[field] == 0) continue;
    noted += (noted.empty() ? "" : ", ") + std::string(refcore::FieldNames[field]) + " (" +
             Records(noted_[field]) + ")";
  }
  if (!noted.empty()) {
    Note(format_ + " has no field for some values, kept in the note of their entries: " +
         noted);
  }
}

}  // namespace reftool
