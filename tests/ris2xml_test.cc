// bibutils' ris2xml, an independent RIS reader, reads every RIS file we
// write: each test data file and each example, converted to RIS by
// reftool, gives ris2xml the same records, titles and authors as our own
// reader gives, and the DOI and issue number of each record that reftool's
// CSL-JSON of the same file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "built_formats.h"
#include "ris.h"
#include "support.h"

namespace {

using testing_support::UnescapeXml;

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::Squeeze;

// The standard output of `command`, or nothing when it fails.
std::optional<std::string> Capture(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// Readers split and print names differently ("Smith,JA", "Smith, J. A.",
// "John Smith"): a name is compared by its letters and digits, in any
// order and case.
std::string NameKey(const std::string& name) {
  std::string key;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) key += static_cast<char>(std::tolower(u));
  }
  std::sort(key.begin(), key.end());
  return key;
}


// ris2xml keeps a name once per record ("Zhang Y" twice is one author).
void AddName(std::vector<std::string>& names, const std::string& key) {
  if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
}

struct Keys {
  std::string title;
  std::vector<std::string> authors;
  bool operator==(const Keys&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Keys& k) {
  out << "{title \"" << k.title << "\", authors";
  for (const std::string& author : k.authors) out << " \"" << author << "\"";
  return out << "}";
}


// The records of ris2xml's MODS output: each <mods> element's first title
// (its own, not that of a host item) and its authors (name parts joined as
// "Family, Given Given").
std::vector<Keys> Ris2xmlKeys(const std::string& xml) {
  std::vector<Keys> records;
  const std::regex part("<namePart(?: type=\"[a-z]+\")?>([^<]*)</namePart>");
  for (std::size_t at = xml.find("<mods "); at != std::string::npos;
       at = xml.find("<mods ", at + 1)) {
    const std::size_t end = xml.find("</mods>", at);
    std::string mods = xml.substr(at, end - at);
    // A related item (the journal or book) is not the record's own.
    for (std::size_t host = mods.find("<relatedItem"); host != std::string::npos;
         host = mods.find("<relatedItem")) {
      mods.erase(host, mods.find("</relatedItem>", host) + 14 - host);
    }
    Keys keys;
    const std::size_t title = mods.find("<title>");
    if (title != std::string::npos) {
      keys.title = UnescapeXml(mods.substr(title + 7, mods.find("</title>", title) - title - 7));
      const std::size_t subtitle = mods.find("<subTitle>");
      if (subtitle != std::string::npos) {
        keys.title += ": " + UnescapeXml(mods.substr(
                                 subtitle + 10, mods.find("</subTitle>", subtitle) - subtitle - 10));
      }
    }
    // "<name>" or "<name type=...>", not "<namePart ...>".
    const std::regex name("<name[ >]");
    for (std::sregex_iterator it(mods.begin(), mods.end(), name), none; it != none; ++it) {
      const std::size_t at = static_cast<std::size_t>(it->position());
      const std::string person = mods.substr(at, mods.find("</name>", at) - at);
      if (person.find("<roleTerm authority=\"marcrelator\" type=\"text\">author") ==
          std::string::npos) {
        continue;
      }
      std::string parts;
      for (std::sregex_iterator p(person.begin(), person.end(), part); p != none; ++p) {
        parts += UnescapeXml((*p)[1]);
      }
      AddName(keys.authors, NameKey(parts));
    }
    keys.title = Squeeze(keys.title);
    records.push_back(keys);
  }
  return records;
}

// The DOI and issue number of one record ("" for none).
struct Identifiers {
  std::string doi, issue;
  bool operator==(const Identifiers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Identifiers& i) {
  return out << "{DOI \"" << i.doi << "\", issue \"" << i.issue << "\"}";
}

// The text of the first element of `mods` that `pattern` (one group) finds.
std::string FirstMatch(const std::string& mods, const std::regex& pattern) {
  std::smatch match;
  return std::regex_search(mods, match, pattern) ? UnescapeXml(match[1].str()) : std::string();
}

// Each <mods> element's DOI and issue number.
std::vector<Identifiers> Ris2xmlIdentifiers(const std::string& xml) {
  const std::regex doi("<identifier type=\"doi\">([^<]*)</identifier>");
  const std::regex issue("<detail type=\"issue\"><number>([^<]*)</number>");
  std::vector<Identifiers> records;
  for (std::size_t at = xml.find("<mods "); at != std::string::npos;
       at = xml.find("<mods ", at + 1)) {
    const std::string mods = xml.substr(at, xml.find("</mods>", at) - at);
    records.push_back({FirstMatch(mods, doi), FirstMatch(mods, issue)});
  }
  return records;
}

// The BT value of record `index` of the RIS text `ris` when that record is
// of type BOOK, else "".
std::string BookOfBookRecord(const std::string& ris, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    at = ris.find("TY  - ", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
  }
  if (ris.compare(at, 10, "TY  - BOOK") != 0) return "";
  const std::size_t end = ris.find("ER  - ", at);
  const std::size_t bt = ris.find("\nBT  - ", at);
  if (bt == std::string::npos || bt > end) return "";
  const std::size_t start = bt + 7;
  return Squeeze(ris.substr(start, ris.find_first_of("\r\n", start) - start));
}

// Whether ris2xml keeps `doi` as the record's DOI: it takes only DOIs whose
// registrant code has four digits ("10.1016/x", not "10.31083/x"), and
// drops the others, which are as valid.
bool Ris2xmlTakesDoi(const std::string& doi) {
  return doi.size() > 8 && doi.starts_with("10.") && doi[7] == '/' &&
         std::all_of(doi.begin() + 3, doi.begin() + 7, [](char c) { return c >= '0' && c <= '9'; });
}

bool HaveRis2xml() { return std::system("command -v ris2xml >/dev/null 2>&1") == 0; }

TEST(Ris2xmlTest, ReadsEveryRisFileWeWrite) {
  if (!HaveRis2xml()) GTEST_SKIP() << "ris2xml is missing (install bibutils)";
  std::vector<fs::path> files;
  for (const std::string& path : testing_support::SampleFiles()) {
    const std::string extension = fs::path(path).extension().string();
    for (const auto& built : testing_support::BuiltFormats()) {
      if (extension == "." + testing_support::LowerExtension(*built.format)) {
        files.emplace_back(path);
      }
    }
  }
  ASSERT_FALSE(files.empty());
  testing_support::TempDir dir;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string ris = dir.File(file.filename().string() + ".ris");
    ASSERT_TRUE(Capture(std::string(REFTOOL_PATH) + " convert -q -t ris '" + file.string() +
                        "' '" + ris + "' 2>&1")
                    .has_value());
    // Our reader's records of the file we wrote.
    std::vector<Keys> ours;
    for (const auto& record : testing_support::ReadAll(ris::kFormat, ReadFileBytes(ris))) {
      Keys keys;
      for (const auto& [field, text] : record) {
        if (field == refcore::kTitle && keys.title.empty()) keys.title = Squeeze(text);
        if (field == refcore::kAuthors) AddName(keys.authors, NameKey(text));
      }
      ours.push_back(keys);
    }
    // No LaTeX decoding, no title split: the values as they stand. The RIS
    // we write is UTF-8, whatever the input's encoding.
    const auto xml = Capture("ris2xml -i utf8 -o utf8 -un -nl -nt '" + ris + "' 2>/dev/null");
    ASSERT_TRUE(xml.has_value()) << "ris2xml failed";
    const std::vector<Keys> theirs = Ris2xmlKeys(*xml);
    ASSERT_EQ(theirs.size(), ours.size()) << "record count";
    for (std::size_t i = 0; i < ours.size(); ++i) {
      Keys expected = ours[i];
      // A BOOK record's BT line is its title to ris2xml, its Book to our
      // reader (a @Collection whose title is its booktitle is such a record).
      if (expected.title.empty()) expected.title = BookOfBookRecord(ReadFileBytes(ris), i);
      EXPECT_EQ(theirs[i], expected) << "record " << i + 1;
    }
    // Every DOI and issue number of the CSL-JSON reaches ris2xml.
    const std::string json = dir.File(file.filename().string() + ".json");
    ASSERT_TRUE(Capture(std::string(REFTOOL_PATH) + " convert -q '" + file.string() + "' '" +
                        json + "' 2>&1")
                    .has_value());
    std::vector<Identifiers> cslIds;
    for (const nlohmann::json& item : nlohmann::json::parse(ReadFileBytes(json))) {
      cslIds.push_back({item.value("DOI", ""), item.value("issue", "")});
    }
    const std::vector<Identifiers> risIds = Ris2xmlIdentifiers(*xml);
    ASSERT_EQ(risIds.size(), cslIds.size()) << "record count of the CSL-JSON";
    const std::string risText = ReadFileBytes(ris);
    for (std::size_t i = 0; i < cslIds.size(); ++i) {
      Identifiers expected = cslIds[i];
      if (!expected.doi.empty() && !Ris2xmlTakesDoi(expected.doi)) {
        // ris2xml drops it: our RIS must have it all the same.
        EXPECT_NE(risText.find("DO  - " + expected.doi), std::string::npos)
            << "record " << i + 1 << ": no DO line of " << expected.doi;
        expected.doi.clear();
      }
      EXPECT_EQ(risIds[i], expected) << "record " << i + 1;
    }
  }
}

}  // namespace
