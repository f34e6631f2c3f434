// bibutils' isi2xml, an independent reader of Web of Science exports, reads
// the exports of the test data and every file we write in the format (each
// test data file and each example, converted by reftool): the same records,
// with the same titles, numbers of authors, years and DOIs as our own reader
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "built_formats.h"
#include "support.h"
#include "wos.h"

namespace {

using testing_support::Latin1ToUtf8;
using testing_support::UnescapeXml;

namespace fs = std::filesystem;
using testing_support::Capture;
using testing_support::ReadFileBytes;
using testing_support::Squeeze;

struct Keys {
  std::string title;
  int authors = 0;
  std::string year;
  std::string doi;
  bool operator==(const Keys&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Keys& k) {
  return out << "{title \"" << k.title << "\", " << k.authors << " authors, year \"" << k.year
             << "\", doi \"" << k.doi << "\"}";
}



// The year of a date: its first four digits in a row, or the whole text
// when it has none. isi2xml makes one date of PY and PD ("2019-03-12").
std::string Year(const std::string& date) {
  for (std::size_t at = 0; at + 4 <= date.size(); ++at) {
    if (std::all_of(date.begin() + at, date.begin() + at + 4,
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return date.substr(at, 4);
    }
  }
  return date;
}

// The text of the first element `tag` (as "<tag>" or "<tag ...>") in
// `xml`, or "".
std::string FirstElement(const std::string& xml, const std::string& open,
                         const std::string& tag) {
  const std::size_t at = xml.find(open);
  if (at == std::string::npos) return "";
  const std::size_t start = xml.find('>', at) + 1;
  return UnescapeXml(xml.substr(start, xml.find("</" + tag + ">", start) - start));
}

// The records of isi2xml's MODS output: each <mods> element's own title,
// authors, year and DOI (not those of its host journal or book).
std::vector<Keys> Isi2xmlKeys(const std::string& xml) {
  std::vector<Keys> records;
  for (std::size_t at = xml.find("<mods "); at != std::string::npos;
       at = xml.find("<mods ", at + 1)) {
    std::string mods = xml.substr(at, xml.find("</mods>", at) - at);
    for (std::size_t host = mods.find("<relatedItem"); host != std::string::npos;
         host = mods.find("<relatedItem")) {
      mods.erase(host, mods.find("</relatedItem>", host) + 14 - host);
    }
    Keys keys;
    keys.title = Squeeze(FirstElement(mods, "<title>", "title"));
    keys.year = Year(FirstElement(mods, "<dateIssued>", "dateIssued"));
    keys.doi = FirstElement(mods, "<identifier type=\"doi\">", "identifier");
    for (std::size_t name = mods.find("<name "); name != std::string::npos;
         name = mods.find("<name ", name + 1)) {
      const std::string person =
          UnescapeXml(mods.substr(name, mods.find("</name>", name) - name));
      if (person.find(">author<") == std::string::npos) continue;
      // isi2xml keeps the authors of a line separated by ';' as one name;
      // each ';' ends one.
      keys.authors += 1 + static_cast<int>(std::count(person.begin(), person.end(), ';'));
    }
    records.push_back(keys);
  }
  return records;
}

// Our reader's records of `bytes`.
std::vector<Keys> OurKeys(const std::string& bytes) {
  std::vector<Keys> records;
  for (const auto& record : testing_support::ReadAll(wos::kFormat, bytes)) {
    Keys keys;
    std::set<std::string> names;
    for (const auto& [field, text] : record) {
      const std::string value = Latin1ToUtf8(text);
      if (field == refcore::kTitle && keys.title.empty()) keys.title = Squeeze(value);
      // isi2xml drops a name of one word ("AU Lutz"), and keeps a name once
      // per record (the same "AU" line twice is one author).
      if (field == refcore::kAuthors && value.find_first_of(" ,") != std::string::npos &&
          names.insert(value).second) {
        ++keys.authors;
      }
      if (field == refcore::kDate && keys.year.empty()) keys.year = Year(value);
      if (field == refcore::kExtraFields && keys.doi.empty() && value.starts_with("DI ")) {
        keys.doi = value.substr(3);
      }
    }
    records.push_back(keys);
  }
  return records;
}

bool HaveIsi2xml() { return std::system("command -v isi2xml >/dev/null 2>&1") == 0; }

TEST(Isi2xmlTest, ReadsOurExportsAndEveryFileWeWrite) {
  if (!HaveIsi2xml()) GTEST_SKIP() << "isi2xml is missing (install bibutils)";
  testing_support::TempDir dir;
  std::vector<std::string> files;
  for (const std::string& path : testing_support::SampleFiles()) {
    const std::string extension = fs::path(path).extension().string();
    for (const auto& built : testing_support::BuiltFormats()) {
      if (extension != "." + testing_support::LowerExtension(*built.format)) continue;
      if (extension == ".wos") files.push_back(path);
      const std::string written = dir.File(fs::path(path).filename().string() + ".wos");
      ASSERT_TRUE(Capture(std::string(REFTOOL_PATH) + " convert -q -t wos '" + path + "' '" +
                          written + "' 2>&1")
                      .has_value())
          << path;
      files.push_back(written);
    }
  }
  int exports = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    exports += file.starts_with(testing_support::TestDataFolder()) ? 1 : 0;
    const std::vector<Keys> ours = OurKeys(ReadFileBytes(file));
    // No LaTeX decoding, no title split: the values as they stand.
    const auto xml = Capture("isi2xml -i latin1 -o utf8 -un -nl -nt '" + file + "' 2>/dev/null");
    ASSERT_TRUE(xml.has_value()) << "isi2xml failed";
    const std::vector<Keys> theirs = Isi2xmlKeys(*xml);
    ASSERT_EQ(theirs.size(), ours.size()) << "record count";
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(theirs[i], ours[i]) << "record " << i + 1;
    }
  }
  EXPECT_GE(exports, 4);
}

}  // namespace
