// Real export files (tests/data/real, kept from other projects' test
// suites) and hand-made ones in the shapes of older exports, read by the plug-ins and by independent readers: Biopython's MEDLINE
// parser for the medical files, groff's refer for the refer files. Both
// must find the same records with the same title, first author, journal and
// year. Each file is also read with its final line end taken away (or added,
// where it has none): the records and their positions must not change.
// PubMed's own values (full journal title, abbreviation, issue, volume,
// pages, full names, DOI) as Biopython reads them reach reftool's CSL-JSON,
// and pandoc reads them back from reftool's BibTeX.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brimm.h"
#include "morvane.h"
#include "refcore/frame.h"
#include "support.h"
#include "zep.h"

namespace {

using refcore::FormatDescriptor;
using refcore::Reference;
using refcore::Session;
using testing_support::Capture;
using testing_support::FieldValues;
using testing_support::ReadFileBytes;
using testing_support::Squeeze;
using testing_support::TempDir;

const std::string kData = testing_support::TestDataFolder();

// The key fields of one record, as a peer or the plug-in gives them.
struct KeyFields {
  std::string title, firstAuthor, journal, year;
  bool operator==(const KeyFields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyFields& k) {
  return out << "{title \"" << k.title << "\", author \"" << k.firstAuthor
             << "\", journal \"" << k.journal << "\", year \"" << k.year << "\"}";
}

// The first run of four digits: the year of a date in any of its forms.
std::string YearOf(const std::string& date) {
  std::smatch match;
  return std::regex_search(date, match, std::regex("[0-9]{4}")) ? match.str() : "";
}

// Every record of a file read by the plug-in, with the position at which
// each READREF started.
struct Reading {
  std::vector<FieldValues> records;
  std::vector<std::int32_t> positions;
};

Reading ReadWithPositions(const FormatDescriptor& format, const std::string& path) {
  Session session(path.c_str());
  // Large enough for the largest real record (see reftool --record-size).
  Reference ref(1 << 20);
  Reading reading;
  testing_support::MessageCapture messages;
  for (bool more = true; more;) {
    const std::int32_t position = session.Position();
    more = refcore::ReadRecord(session, ref, format) != 0;
    if (ref.IsEmpty()) continue;
    reading.records.push_back(testing_support::ValuesOf(ref));
    reading.positions.push_back(position);
  }
  EXPECT_TRUE(messages.messages().empty()) << path << ": a record lost values";
  return reading;
}

std::string First(const FieldValues& values, int field) {
  for (const auto& [f, text] : values) {
    if (f == field) return text;
  }
  return "";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The same file with its final line end taken away, or one added.
std::string ToggleFinalLineEnd(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0) {
    return bytes.substr(0, bytes.size() - 2);
  }
  if (!bytes.empty() && bytes.back() == '\n') return bytes.substr(0, bytes.size() - 1);
  return bytes + "\n";
}

// ---- The medical files and Biopython ----------------------------------------

const char* const kPython = "/usr/bin/python3";

// Prints, per record, title, first author, journal abbreviation (TA), date
// and whether an SO line is there, separated by tabs. Text is passed through
// as bytes (Latin-1 both ways).
const char* const kBiopythonScript = R"(import sys
from Bio import Medline
sys.stdout.reconfigure(encoding="latin-1", newline="\n")
def one(value):
    if isinstance(value, list):
        value = value[0] if value else ""
    return (value or "").replace("\t", " ").replace("\n", " ")
with open(sys.argv[1], encoding="latin-1") as handle:
    for record in Medline.parse(handle):
        print("\t".join([one(record.get(k)) for k in ("TI", "AU", "TA", "DP")] +
                        ["SO" if "SO" in record else ""]))
)";

bool HaveBiopython() {
  return ::access(kPython, X_OK) == 0 &&
         Capture(std::string(kPython) + " -c 'from Bio import Medline' 2>/dev/null");
}

// What Biopython reads, mapped to the plug-in's forms: an author without a
// comma is stored with its last blank turned into one ("Smith JA" as
// "Smith,JA", "Anonymous" as ",Anonymous"); the journal is read from the source line, so a record
// without one has none.
std::vector<KeyFields> BiopythonKeys(const std::string& path, TempDir& dir) {
  const std::string script = dir.Write("medline.py", kBiopythonScript);
  const auto out = Capture(std::string(kPython) + " " + script + " '" + path + "'");
  EXPECT_TRUE(out.has_value()) << "Biopython failed on " << path;
  std::vector<KeyFields> keys;
  for (const std::string& line : SplitLines(out.value_or(""))) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
    parts.resize(5);
    std::string author = Squeeze(parts[1]);
    if (author.find(',') == std::string::npos) {
      // A name of one word gets the comma in front: the blank after the
      // tag's hyphen is its last.
      const auto blank = author.rfind(' ');
      if (blank != std::string::npos) {
        author[blank] = ',';
      } else if (!author.empty()) {
        author.insert(0, ",");
      }
    }
    keys.push_back({Squeeze(parts[0]), author, parts[4].empty() ? "" : Squeeze(parts[2]),
                    YearOf(parts[3])});
  }
  return keys;
}

// The plug-in's journal comes from the source line, where a full stop
// follows it ("BMC Bioinformatics. 2006 ...").
KeyFields MedicalKeys(const FieldValues& record) {
  std::string journal = Squeeze(First(record, 3));
  if (!journal.empty() && journal.back() == '.') journal.pop_back();
  return {Squeeze(First(record, 0)), Squeeze(First(record, 1)), journal,
          YearOf(First(record, 8))};
}

// ---- The refer files and groff's refer ----------------------------------------

bool HaveRefer() { return Capture("command -v refer >/dev/null 2>&1").has_value(); }

// refer -B writes every reference of a database as ".]-", one ".ds [X value"
// line per field letter and ".][". Its author string joins all authors
// ("A, B, and C"), so only its start is the first author.
std::vector<KeyFields> ReferKeys(const std::string& path) {
  const auto out = Capture("refer -B '" + path + "' 2>/dev/null");
  EXPECT_TRUE(out.has_value()) << "refer failed on " << path;
  std::vector<KeyFields> keys;
  for (const std::string& line : SplitLines(out.value_or(""))) {
    if (line == ".]-") {
      keys.emplace_back();
      continue;
    }
    if (keys.empty() || line.compare(0, 5, ".ds [") != 0 || line.size() < 7) continue;
    std::string value = line.substr(7);
    if (!value.empty() && value[0] == '"') value.erase(0, 1);  // leading blanks
    value = Squeeze(value);
    switch (line[5]) {
      case 'T': keys.back().title = value; break;
      case 'A': keys.back().firstAuthor = value; break;
      case 'J': keys.back().journal = value; break;
      case 'D': keys.back().year = YearOf(value); break;
      default: break;
    }
  }
  return keys;
}

KeyFields ReferRecordKeys(const FieldValues& record) {
  return {Squeeze(First(record, 0)), Squeeze(First(record, 1)),
          Squeeze(First(record, 3)), YearOf(First(record, 8))};
}

// ---- The comparisons ---------------------------------------------------------

struct DataFile {
  const char* name;
  const FormatDescriptor* format;
  enum Peer { kBiopython, kRefer, kNone } peer;
};

const DataFile kFiles[] = {
    {"pubmed-current.med", &morvane::kFormat, DataFile::kBiopython},
    {"legacy-medline.med", &morvane::kFormat, DataFile::kBiopython},
    {"legacy-pubmed.med", &morvane::kFormat, DataFile::kBiopython},
    {"real/pubmed-result2.med", &morvane::kFormat, DataFile::kBiopython},
    {"real/nbib-importer-test.med", &morvane::kFormat, DataFile::kBiopython},
    {"real/medline-multi-abstract.med", &morvane::kFormat, DataFile::kBiopython},
    {"techreports.ref", &brimm::kFormat, DataFile::kRefer},
    {"real/endnote-refer-types.ref", &brimm::kFormat, DataFile::kRefer},
    {"real/endnote-crlf.ref", &brimm::kFormat, DataFile::kRefer},
    {"real/copac-test1.zep", &zep::kFormat, DataFile::kNone},
};

// Compares the plug-in's records of `path` with the peer's, field by field.
void ComparePeer(const DataFile& file, const std::string& path,
                 const std::vector<FieldValues>& records, TempDir& dir) {
  std::vector<KeyFields> ours, theirs;
  if (file.peer == DataFile::kBiopython) {
    theirs = BiopythonKeys(path, dir);
    for (const auto& record : records) ours.push_back(MedicalKeys(record));
  } else {
    theirs = ReferKeys(path);
    for (const auto& record : records) ours.push_back(ReferRecordKeys(record));
  }
  ASSERT_EQ(ours.size(), theirs.size()) << path << ": record count";
  for (std::size_t i = 0; i < ours.size(); ++i) {
    KeyFields expected = theirs[i];
    // refer's author string begins with the first author.
    if (file.peer == DataFile::kRefer &&
        expected.firstAuthor.compare(0, ours[i].firstAuthor.size(), ours[i].firstAuthor) == 0) {
      expected.firstAuthor = ours[i].firstAuthor;
    }
    EXPECT_EQ(ours[i], expected) << path << ", record " << i + 1;
  }
}

TEST(RealExportsTest, PluginsAndPeersAgreeOnEveryFile) {
  const bool biopython = HaveBiopython();
  const bool refer = HaveRefer();
  if (!biopython || !refer) {
    GTEST_SKIP() << "peer readers missing (install python3-biopython and groff): "
                 << (biopython ? "" : "Biopython ") << (refer ? "" : "refer");
  }
  TempDir dir;
  for (const DataFile& file : kFiles) {
    const std::string path = kData + file.name;
    const std::string bytes = ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty()) << path << " is missing";
    const std::string toggled = dir.Write(
        std::string("toggled-") + (std::strrchr(file.name, '/') ? std::strrchr(file.name, '/') + 1
                                                                : file.name),
        ToggleFinalLineEnd(bytes));
    const Reading reading = ReadWithPositions(*file.format, path);
    const Reading other = ReadWithPositions(*file.format, toggled);
    EXPECT_EQ(other.positions, reading.positions)
        << path << ": the final line end changed the records or their positions";
    for (std::size_t i = 0; i < reading.records.size() && i < other.records.size(); ++i) {
      EXPECT_EQ(other.records[i], reading.records[i])
          << path << ", record " << i + 1 << ": the final line end changed it";
    }
    if (file.peer == DataFile::kNone) continue;
    ComparePeer(file, path, reading.records, dir);
    ComparePeer(file, toggled, other.records, dir);
  }
}

// Prints, per record, its title and its abstract, each as the hex of its
// Latin-1 bytes on a line of its own (an empty line for none).
const char* const kBiopythonTextsScript = R"(import sys
from Bio import Medline
with open(sys.argv[1], encoding="latin-1") as handle:
    for record in Medline.parse(handle):
        for key in ("TI", "AB"):
            print((record.get(key) or "").encode("latin-1").hex())
)";

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

// PubMed wraps its lines with a blank at the end: the titles and abstracts
// of every medical file are Biopython's to the byte, with nothing done to
// either but joining the abstract's values (Biopython joins AB lines).
TEST(RealExportsTest, MedicalTitlesAndAbstractsAreBiopythons) {
  if (!HaveBiopython()) GTEST_SKIP() << "Biopython is missing (install python3-biopython)";
  TempDir dir;
  const std::string script = dir.Write("texts.py", kBiopythonTextsScript);
  int files = 0;
  for (const std::string& path : testing_support::SampleFiles()) {
    if (!path.ends_with(".med")) continue;
    ++files;
    const auto out = Capture(std::string(kPython) + " " + script + " '" + path + "'");
    ASSERT_TRUE(out.has_value()) << "Biopython failed on " << path;
    const std::vector<std::string> lines = SplitLines(*out);
    const Reading reading = ReadWithPositions(morvane::kFormat, path);
    ASSERT_EQ(lines.size(), 2 * reading.records.size()) << path << ": record count";
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
      std::string title, abstract;
      for (const auto& [field, text] : reading.records[i]) {
        if (field == refcore::kTitle) title += (title.empty() ? "" : " ") + text;
        if (field == refcore::kAbstract) abstract += (abstract.empty() ? "" : " ") + text;
      }
      EXPECT_EQ(title, FromHex(lines[2 * i])) << path << ", record " << i + 1;
      EXPECT_EQ(abstract, FromHex(lines[2 * i + 1])) << path << ", record " << i + 1;
    }
  }
  EXPECT_GE(files, 5);
}

// reftool's own record size holds every real record whole: no record of any
// file overflows its pool (-q leaves only such reports and errors).
TEST(RealExportsTest, ReftoolConvertsEveryFileWithNoValueLost) {
  TempDir dir;
  for (const DataFile& file : kFiles) {
    const std::string path = kData + file.name;
    const auto out = Capture(std::string(REFTOOL_PATH) + " convert -q -t ref '" + path +
                             "' '" + dir.File("out.ref") + "' 2>&1");
    ASSERT_TRUE(out.has_value()) << path << ": reftool failed";
    EXPECT_EQ(*out, "") << path;
  }
}

// ---- The BibTeX export and its readers -----------------------------------------

// `text` with the typographic quotes that LaTeX makes of ' and ` as plain
// ones, a no-break space (LaTeX's ~) as a blank, and blanks run together.
std::string PlainQuotes(std::string text) {
  for (const auto& [curly, plain] : {std::pair<std::string, std::string>{"\u2019", "'"},
                                     {"\u2018", "'"}, {"\u201C", "\""}, {"\u201D", "\""},
                                     {"\u00A0", " "}, {"\n", " "}}) {
    for (std::size_t at; (at = text.find(curly)) != std::string::npos;) {
      text.replace(at, curly.size(), plain);
    }
  }
  return Squeeze(text);
}

// A CSL name as it reads in full ("Karl van der Berg Jr."), without the
// dots of initials: readers differ in where a particle goes and in the dots
// and blanks of initials ("O A", "O. A.", "O.A."), not in the name.
std::string FullName(const nlohmann::json& name) {
  if (name.contains("literal")) return PlainQuotes(name["literal"].get<std::string>());
  std::string text;
  for (const char* part : {"given", "dropping-particle", "non-dropping-particle", "family", "suffix"}) {
    if (name.contains(part)) text += name[part].get<std::string>() + " ";
  }
  std::replace(text.begin(), text.end(), '.', ' ');
  return PlainQuotes(text);
}

// The title, authors and year of each CSL-JSON item.
std::vector<std::string> TitlesAuthorsYears(const nlohmann::json& items) {
  std::vector<std::string> keys;
  for (const nlohmann::json& item : items) {
    std::string key = "title \"" + PlainQuotes(item.value("title", "")) + "\", authors";
    for (const nlohmann::json& name : item.value("author", nlohmann::json::array())) {
      key += " \"" + FullName(name) + "\"";
    }
    const nlohmann::json issued = item.value("issued", nlohmann::json::object());
    const nlohmann::json parts = issued.value("date-parts", nlohmann::json());
    key += ", year ";
    if (parts.is_array() && !parts.empty() && !parts[0].empty()) {
      // A year given as a string ("2017", as some exports have it) is the
      // same year.
      const nlohmann::json& year = parts[0][0];
      key += year.is_string() ? year.get<std::string>() : year.dump();
    } else if (issued.contains("raw")) {
      // A date as its text ("Autumn 2018", from CSL-JSON): its year.
      const std::string raw = issued["raw"].get<std::string>();
      const std::size_t at = raw.find_first_of("0123456789");
      if (at != std::string::npos && at + 4 <= raw.size()) key += raw.substr(at, 4);
    }
    keys.push_back(key);
  }
  return keys;
}

// Files whose BibTeX pandoc cannot read, by file name, with the reason.
const std::map<std::string, std::string> kPandocCannotRead = {
    {"citationjs-crossref.bib",
     "an entry's crossref names the entry itself, and pandoc follows it without end"},
};

// Records where pandoc reads our BibTeX otherwise than our CSL-JSON has it,
// and neither is wrong, by file name and record number, with the reason.
// The test fails when one of them agrees, so that the table stays true.
const std::map<std::pair<std::string, std::size_t>, std::string> kPandocDiffers = {
    // pandoc copies the fields of the entry that a crossref names; we keep
    // crossref as a field of its own.
    {{"jabref-biblatex-software.bib", 3}, "pandoc copies the crossref'd entry's fields"},
    {{"jabref-biblatex-software.bib", 5}, "pandoc copies the crossref'd entry's fields"},
    {{"jabref-biblatex-software.bib", 6}, "pandoc copies the crossref'd entry's fields"},
    {{"jabref-biblatex-software.bib", 9}, "pandoc copies the crossref'd entry's fields"},
    // "Fulton, James E., Jr." is by BibTeX's rule family Fulton, Jr.
    // "James E.", given "Jr."; our CSL-JSON takes a given name that is a
    // generational suffix as the suffix.
    {{"jabref-chocolate.bib", 15}, "a given name \"Jr.\" is our CSL-JSON's suffix"},
    {{"jabref-complex.bib", 10}, "a given name \"Jr.\" is our CSL-JSON's suffix"},
    // pandoc reads 'x' in a title as a quotation and writes the outer
    // quotation marks as double ones (“x”), as CSL's quotes flip.
    {{"manubot-bibliography.json", 2}, "pandoc writes single quotation marks as double"},
};

// The BibTeX that reftool writes of every test data file and example, read by
// pandoc, gives the titles, authors and years of reftool's own CSL-JSON of
// the same file; bibutils' bib2xml finds every entry.
TEST(RealExportsTest, BibtexReadersAgreeWithTheCslJsonExport) {
  const bool pandoc = Capture("pandoc --version >/dev/null 2>&1").has_value();
  const bool bibutils = Capture("command -v bib2xml >/dev/null 2>&1").has_value();
  if (!pandoc || !bibutils) {
    GTEST_SKIP() << "BibTeX readers missing (install pandoc and bibutils): "
                 << (pandoc ? "" : "pandoc ") << (bibutils ? "" : "bib2xml");
  }
  std::vector<std::string> inputs;
  for (const std::string& path : testing_support::SampleFiles()) {
    if (std::filesystem::path(path).extension() != ".md") inputs.push_back(path);
  }
  ASSERT_GE(inputs.size(), 14u) << "the data files and examples are missing";
  TempDir dir;
  const std::string json = dir.File("out.json");
  const std::string bib = dir.File("out.bib");
  for (const std::string& path : inputs) {
    for (const std::string& out : {json, bib}) {
      ASSERT_TRUE(Capture(std::string(REFTOOL_PATH) + " convert -q '" + path + "' '" + out + "'"))
          << path << ": reftool failed";
    }
    const std::vector<std::string> ours =
        TitlesAuthorsYears(nlohmann::json::parse(ReadFileBytes(json)));
    const std::string name = std::filesystem::path(path).filename().string();
    const auto cannot = kPandocCannotRead.find(name);
    if (cannot != kPandocCannotRead.end()) {
      std::cout << "pandoc skips " << name << ": " << cannot->second << "\n";
    } else {
      // The time limit turns a reader that loops into a failure, not a hang.
      const auto read = Capture("timeout 120 pandoc -f bibtex -t csljson '" + bib + "'");
      ASSERT_TRUE(read.has_value()) << path << ": pandoc cannot read\n" << ReadFileBytes(bib);
      const std::vector<std::string> theirs = TitlesAuthorsYears(nlohmann::json::parse(*read));
      ASSERT_EQ(theirs.size(), ours.size()) << path << ": pandoc's record count";
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto differs = kPandocDiffers.find({name, i + 1});
        if (differs == kPandocDiffers.end()) {
          EXPECT_EQ(theirs[i], ours[i]) << path << ", record " << i + 1;
        } else {
          EXPECT_NE(theirs[i], ours[i])
              << path << ", record " << i + 1 << " agrees now: remove it from kPandocDiffers ("
              << differs->second << ")";
        }
      }
    }
    const auto mods = Capture("bib2xml '" + bib + "' 2>/dev/null");
    ASSERT_TRUE(mods.has_value()) << path << ": bib2xml cannot read\n" << ReadFileBytes(bib);
    std::size_t entries = 0;
    for (std::size_t at = 0; (at = mods->find("<mods ", at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries, ours.size()) << path << ": bib2xml's record count";
  }
}

// ---- PubMed's values in the citation outputs -----------------------------------

// The PubMed files: the hand-made one in today's shape and the real ones.
const char* const kPubMedFiles[] = {
    "pubmed-current.med",
    "real/pubmed-result2.med",
    "real/nbib-importer-test.med",
    "real/medline-multi-abstract.med",
    "legacy-pubmed.med",
};

// Prints, per record, a JSON object of the values Biopython reads that
// have a place in a citation: JT, TA, IP, VI, PG (the first of each), every
// FAU, and the DOI of the first LID or AID marked "[doi]", its escapes
// undone. Text is passed through as bytes (Latin-1 both ways).
const char* const kBiopythonCitationScript = R"(import json, sys, urllib.parse
from Bio import Medline
sys.stdout.reconfigure(encoding="latin-1", newline="\n")
def first(value):
    if isinstance(value, list):
        value = value[0] if value else ""
    return " ".join((value or "").split())
with open(sys.argv[1], encoding="latin-1") as handle:
    for record in Medline.parse(handle):
        out = {k: first(record.get(k)) for k in ("JT", "TA", "IP", "VI", "PG")}
        out["FAU"] = [" ".join(name.split()) for name in record.get("FAU", []) if name.strip()]
        ids = [record.get("LID", "")] + list(record.get("AID", []))
        dois = [i[:-len("[doi]")].strip() for i in ids if i.strip().endswith("[doi]")]
        out["DOI"] = urllib.parse.unquote(dois[0]) if dois else ""
        print(json.dumps(out))
)";

// A CSL name as "Family, Given Suffix", or its literal: the form of a FAU
// line.
std::string FullNameForm(const nlohmann::json& name) {
  if (name.contains("literal")) return name["literal"].get<std::string>();
  std::string text = name.value("family", "");
  if (name.contains("given")) text += ", " + name["given"].get<std::string>();
  if (name.contains("suffix")) text += " " + name["suffix"].get<std::string>();
  return Squeeze(text);
}

// reftool's CSL-JSON of `path`.
nlohmann::json CslJsonOf(const std::string& path, TempDir& dir) {
  const std::string json = dir.File("out.json");
  EXPECT_TRUE(Capture(std::string(REFTOOL_PATH) + " convert -q '" + path + "' '" + json + "'"))
      << path << ": reftool failed";
  return nlohmann::json::parse(ReadFileBytes(json));
}

// Each value that Biopython finds in a PubMed record reaches the CSL
// variable made for it: container-title the full title (JT),
// container-title-short the abbreviation (TA), issue the issue number whole
// (IP: "1-2", "1 Pt 3", "Suppl_1"), volume (VI), page (PG), the authors from
// the full names (FAU, in order, among the authors), DOI (LID or AID).
TEST(RealExportsTest, BiopythonsPubMedValuesReachTheCslJson) {
  if (!HaveBiopython()) GTEST_SKIP() << "Biopython is missing (install python3-biopython)";
  TempDir dir;
  const std::string script = dir.Write("citation.py", kBiopythonCitationScript);
  for (const char* name : kPubMedFiles) {
    const std::string path = kData + name;
    const auto out = Capture(std::string(kPython) + " " + script + " '" + path + "'");
    ASSERT_TRUE(out.has_value()) << "Biopython failed on " << path;
    const nlohmann::json items = CslJsonOf(path, dir);
    const std::vector<std::string> lines = SplitLines(*out);
    ASSERT_EQ(items.size(), lines.size()) << path << ": record count";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(path + ", record " + std::to_string(i + 1));
      const nlohmann::json theirs = nlohmann::json::parse(lines[i]);
      const nlohmann::json& ours = items[i];
      const auto expect = [&](const char* tag, const char* variable) {
        const std::string value = theirs[tag].get<std::string>();
        if (!value.empty()) {
          EXPECT_EQ(Squeeze(ours.value(variable, "")), value) << tag;
        }
      };
      expect("JT", "container-title");
      expect("TA", "container-title-short");
      expect("IP", "issue");
      expect("VI", "volume");
      expect("PG", "page");
      expect("DOI", "DOI");
      std::vector<std::string> names;
      for (const nlohmann::json& author : ours.value("author", nlohmann::json::array())) {
        names.push_back(FullNameForm(author));
      }
      std::size_t at = 0;
      for (const nlohmann::json& full : theirs["FAU"]) {
        while (at < names.size() && names[at] != full.get<std::string>()) ++at;
        EXPECT_LT(at, names.size()) << "FAU \"" << full.get<std::string>()
                                    << "\" is no author, or out of order";
        ++at;
      }
    }
  }
}

// pandoc, reading reftool's BibTeX of the PubMed files, gives the journal,
// issue, DOI and authors that reftool's CSL-JSON gives.
TEST(RealExportsTest, PandocReadsThePubMedValuesOfTheBibtexExport) {
  if (!Capture("pandoc --version >/dev/null 2>&1")) GTEST_SKIP() << "pandoc is missing";
  TempDir dir;
  const std::string bib = dir.File("out.bib");
  for (const char* name : kPubMedFiles) {
    const std::string path = kData + name;
    const nlohmann::json ours = CslJsonOf(path, dir);
    ASSERT_TRUE(Capture(std::string(REFTOOL_PATH) + " convert -q '" + path + "' '" + bib + "'"))
        << path << ": reftool failed";
    const auto read = Capture("pandoc -f bibtex -t csljson '" + bib + "'");
    ASSERT_TRUE(read.has_value()) << path << ": pandoc cannot read\n" << ReadFileBytes(bib);
    const nlohmann::json theirs = nlohmann::json::parse(*read);
    ASSERT_EQ(theirs.size(), ours.size()) << path << ": pandoc's record count";
    for (std::size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE(path + ", record " + std::to_string(i + 1));
      for (const char* variable : {"container-title", "issue", "DOI"}) {
        EXPECT_EQ(PlainQuotes(theirs[i].value(variable, "")),
                  PlainQuotes(ours[i].value(variable, "")))
            << variable;
      }
      std::vector<std::string> theirNames, ourNames;
      for (const nlohmann::json& name : theirs[i].value("author", nlohmann::json::array())) {
        theirNames.push_back(FullName(name));
      }
      for (const nlohmann::json& name : ours[i].value("author", nlohmann::json::array())) {
        ourNames.push_back(FullName(name));
      }
      EXPECT_EQ(theirNames, ourNames);
    }
  }
}

}  // namespace
