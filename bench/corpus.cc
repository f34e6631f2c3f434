/*
 * Writes synthetic bibliographic files for the benchmarks to read, in one of six layouts.
 * WriteCorpus draws one record at a time from a pseudo-random generator, hands it to the writer of
 * the chosen format, and stops once the output's byte count reaches the size asked for. The
 * generator is seeded alike on each call and passed by reference, so a value depends on how many
 * draws came before it: adding, dropping or moving a draw changes the rest of the file. The
 * writers send their text through Out, which ends the lines and keeps the count that the loop
 * tests.
 */
#include "corpus.h"

#include <cstdio>
#include <string>
#include <vector>

namespace bench {
namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state only steps by a fixed odd constant, wrapping modulo 2^64 as unsigned arithmetic
    // does; the shifts and multiplications below scramble a copy of it.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from `low` to `high`, both included.
  int Between(int low, int high) {
    // Between(1, 12) takes the remainder by 12, which is 0 to 11, and adds 1. `low` must not
    // exceed `high`, since an empty span would divide by zero.
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // N comes from the array itself, so a table can grow without a count to update, though a new
  // entry also changes which items later draws select.
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Next() % N];
  }

 private:
  std::uint64_t state_;
};

constexpr const char* kWords[] = {
    "heart", "failure", "liver", "kidney", "patients", "treatment", "acute",
    "chronic", "randomized", "trial", "outcome", "analysis", "cohort", "risk",
    "disease", "clinical", "study", "effect", "therapy", "response", "cells",
    "protein", "expression", "receptor", "inhibitor", "model", "structure",
    "synthesis", "copper", "complex", "crystal", "reaction", "catalytic",
    "surface", "membrane", "transport", "mechanism", "activity", "a", "of",
    "the", "in", "and", "with", "for", "after", "between", "during",
    "long-term", "follow-up", "beta-blockers", "well-known", "dose-response"};
constexpr const char* kSurnames[] = {
    "Smith", "Okonkwo", "Lindqvist", "Nakamura", "Fairweather", "Garcia",
    "Whitcombe", "Brandt", "Kowalski", "Haddad", "Olsen", "Moreau", "Tanaka",
    "Petrov", "Silva", "Nguyen", "O'Brien", "van der Berg", "Rossi", "Chen"};
constexpr const char* kJournals[] = {
    "Journal of Cardiac Outcomes", "Clinical Toxicology Letters",
    "Acta Crystallographica Section C", "Journal of Chemical Physics",
    "American Journal of Medicine", "Proceedings of the Royal Society B"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Author {
  // May contain blanks or an apostrophe ("van der Berg", "O'Brien"), which the writers pass
  // through as they are.
  std::string surname;
  // One or two capitals, never empty: some writers take initials[0] without a check.
  std::string initials;
};

struct Record {
  std::string title;
  std::vector<Author> authors;
  std::string journal;
  // `month` counts from 0 so that it can index kMonths; WriteRis adds 1 for its numeric date.
  int year, month, day, volume, issue, firstPage, lastPage;
  std::string abstract;
  std::vector<std::string> keywords;
};

// The drawn length is a lower bound, as whole words are added until it is reached. With the
// longest words at 13 characters, the text can end up to 13 past `high`: a title drawn at 200 may
// reach 213.
std::string Words(Random& random, int low, int high) {
  const int length = random.Between(low, high);
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (!text.empty()) text += ' ';
    text += random.Pick(kWords);
  }
  text[0] = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
  return text;
}

Record MakeRecord(Random& random) {
  Record r;
  r.title = Words(random, 60, 200);
  // At least one author, which WriteWebOfScience relies on when it reads authors[0].
  const int authors = random.Between(1, 30);
  for (int i = 0; i < authors; ++i) {
    std::string initials(1, static_cast<char>('A' + random.Between(0, 25)));
    if (random.Between(0, 1)) initials += static_cast<char>('A' + random.Between(0, 25));
    r.authors.push_back({random.Pick(kSurnames), initials});
  }
  r.journal = random.Pick(kJournals);
  r.year = random.Between(1960, 2024);
  r.month = random.Between(0, 11);
  // Stops at 28 so that the day exists in every month, February included.
  r.day = random.Between(1, 28);
  r.volume = random.Between(1, 300);
  r.issue = random.Between(1, 12);
  r.firstPage = random.Between(1, 2000);
  // At least 1 is added, so the last page always follows the first: 2000 gives 2001 to 2030.
  r.lastPage = r.firstPage + random.Between(1, 30);
  r.abstract = Words(random, 500, 3000) + ".";
  const int keywords = random.Between(2, 8);
  for (int i = 0; i < keywords; ++i) r.keywords.push_back(Words(random, 5, 30));
  return r;
}

// Breaks `text` at blanks into lines of at most `width` characters.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (text.size() - at > width) {
    // The search starts one past the last column, because a blank there lets the line be exactly
    // `width` long. "ab cd ef" at width 5 finds the blank at 5 and gives "ab cd", then "ef".
    std::size_t cut = text.rfind(' ', at + width);
    // With no blank beyond the line's start, the word is cut at the full width.
    if (cut == std::string::npos || cut <= at) cut = at + width;
    lines.push_back(text.substr(at, cut - at));
    // Drops the blank that was cut at, but keeps the character when a word was split.
    at = cut + (text[cut] == ' ' ? 1 : 0);
  }
  lines.push_back(text.substr(at));
  return lines;
}

class Out {
 public:
  explicit Out(std::FILE* file) : file_(file) {}
  void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    // The 2 is the CR LF, so the count matches the bytes of a file opened in binary mode.
    bytes_ += text.size() + 2;
  }
  // The first line after `lead`, the others after `indent`.
  void Wrapped(const std::string& lead, const std::string& text,
               std::size_t width, const std::string& indent) {
    const auto lines = Wrap(text, width);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Line((i == 0 ? lead : indent) + lines[i]);
    }
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::FILE* file_;
  std::uint64_t bytes_ = 0;
};

std::string Pages(const Record& r) {
  return std::to_string(r.firstPage) + "-" + std::to_string(r.lastPage);
}

void WriteRefer(Out& out, const Record& r) {
  // `width` covers the text without its lead, so a first line here may be 81 characters and the
  // unindented ones after it 78.
  out.Wrapped("%T ", r.title, 78, "");
  for (const Author& a : r.authors) out.Line("%A " + a.surname + ", " + a.initials[0] + ".");
  out.Line("%J " + r.journal);
  out.Line("%V " + std::to_string(r.volume));
  out.Line("%N " + std::to_string(r.issue));
  out.Line("%P " + Pages(r));
  // The month is made a std::string because two C strings cannot be joined with +.
  out.Line("%D " + std::string(kMonths[r.month]) + " " + std::to_string(r.year));
  for (const std::string& k : r.keywords) out.Line("%K " + k);
  out.Wrapped("%X ", r.abstract, 78, "");
  out.Line("");
}

// `number` is the record's index from 0, which makes each PMID in a file different: 20000000,
// 20000001 and so on.
void WriteMedical(Out& out, const Record& r, long number) {
  out.Line("PMID- " + std::to_string(20000000 + number));
  out.Wrapped("TI  - ", r.title, 74, "      ");
  for (const Author& a : r.authors) out.Line("AU  - " + a.surname + " " + a.initials);
  out.Line("LA  - eng");
  for (const std::string& k : r.keywords) out.Line("MH  - " + k);
  out.Line("DP  - " + std::to_string(r.year) + " " + kMonths[r.month]);
  out.Line("SO  - " + r.journal + " " + std::to_string(r.year) + " " + kMonths[r.month] +
           " " + std::to_string(r.day) + ";" + std::to_string(r.volume) + "(" +
           std::to_string(r.issue) + "):" + Pages(r));
  out.Wrapped("AB  - ", r.abstract, 74, "      ");
  out.Line("");
}

// Changes ASCII letters only, whatever the locale. The text is taken by value, so the record keeps
// its own case.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

void WriteCitationIndex(Out& out, const Record& r) {
  out.Line("TI: " + r.title);
  std::string authors;
  for (const Author& a : r.authors) {
    // Gives "SMITH_JK;O'BRIEN_A": only the surname is raised, as the initials are capitals
    // already.
    authors += (authors.empty() ? "" : ";") + Upper(a.surname) + "_" + a.initials;
  }
  out.Line("AU: " + authors);
  out.Line("JN: " + Upper(r.journal) + " " + std::to_string(r.year) + " VOL." +
           std::to_string(r.volume) + " NO." + std::to_string(r.issue) + " PP." +
           Pages(r));
  for (std::size_t i = 0; i < r.keywords.size(); ++i) {
    out.Line((i == 0 ? "KP: " : "    ") + Upper(r.keywords[i]));
  }
  out.Wrapped("AB: ", r.abstract, 76, "    ");
  out.Line("ER");
  out.Line("");
}

// Keywords are not written in this format.
void WriteChemical(Out& out, const Record& r) {
  out.Wrapped("TI   ", r.title, 75, "     ");
  std::string authors;
  for (const Author& a : r.authors) {
    authors += (authors.empty() ? "" : "; ") + a.surname + ", " + a.initials[0] + ".";
  }
  // The names are joined before wrapping, so a line may break inside one, between "van" and "der
  // Berg" for instance.
  out.Wrapped("AU   ", authors, 75, "     ");
  out.Line("SO   " + r.journal + ", " + std::to_string(r.volume) + "(" +
           std::to_string(r.issue) + "), " + Pages(r));
  out.Line("DT   J");
  out.Line("PY   " + std::to_string(r.year));
  out.Line("LA   English");
  out.Wrapped("AB   ", r.abstract, 75, "     ");
  out.Line("");
}

// As reference managers export: one line per value, the abstract whole.
void WriteRis(Out& out, const Record& r) {
  // Pads to two digits: month 2 and day 7 of 1960 become "1960/03/07/".
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  out.Line("TY  - JOUR");
  out.Line("TI  - " + r.title);
  for (const Author& a : r.authors) out.Line("AU  - " + a.surname + ", " + a.initials);
  out.Line("JO  - " + r.journal);
  out.Line("PY  - " + std::to_string(r.year) + "/" + two(r.month + 1) + "/" + two(r.day) + "/");
  out.Line("VL  - " + std::to_string(r.volume));
  out.Line("IS  - " + std::to_string(r.issue));
  out.Line("SP  - " + std::to_string(r.firstPage));
  out.Line("EP  - " + std::to_string(r.lastPage));
  for (const std::string& k : r.keywords) out.Line("KW  - " + k);
  // Can exceed 3000 characters on a single line, unlike in the wrapped formats.
  out.Line("AB  - " + r.abstract);
  out.Line("LA  - eng");
  out.Line("ER  - ");
  out.Line("");
}

// As Web of Science exports: lists one item a line, titles and keywords
// wrapped at 70 characters, the abstract whole, cited references.
void WriteWebOfScience(Out& out, const Record& r, Random& random, long number) {
  out.Line("PT J");
  for (std::size_t i = 0; i < r.authors.size(); ++i) {
    out.Line((i == 0 ? "AU " : "   ") + r.authors[i].surname + ", " + r.authors[i].initials);
  }
  for (std::size_t i = 0; i < r.authors.size(); ++i) {
    // The part after the comma is another surname drawn at random, unrelated to the initials on
    // the AU line.
    out.Line((i == 0 ? "AF " : "   ") + r.authors[i].surname + ", " + random.Pick(kSurnames));
  }
  out.Wrapped("TI ", r.title, 70, "   ");
  out.Line("SO " + Upper(r.journal));
  out.Line("LA English");
  out.Line("DT Article");
  std::string keywords;
  for (const std::string& k : r.keywords) keywords += (keywords.empty() ? "" : "; ") + k;
  out.Wrapped("DE ", keywords, 70, "   ");
  out.Line("AB " + r.abstract);
  out.Line("C1 [" + r.authors[0].surname + ", " + r.authors[0].initials + "] Univ " +
           random.Pick(kSurnames) + ", Dept Med, London, England.");
  out.Line("RP " + r.authors[0].surname + ", " + r.authors[0].initials +
           " (corresponding author), Univ London, England.");
  // Kept in a variable so that the NR line agrees with the number of references written.
  const int cited = random.Between(10, 40);
  for (int i = 0; i < cited; ++i) {
    out.Line((i == 0 ? "CR " : "   ") + std::string(random.Pick(kSurnames)) + " " +
             static_cast<char>('A' + random.Between(0, 25)) + ", " +
             std::to_string(random.Between(1950, 2024)) + ", " + Upper(random.Pick(kJournals)) +
             ", V" + std::to_string(random.Between(1, 300)) + ", P" +
             std::to_string(random.Between(1, 2000)));
  }
  out.Line("NR " + std::to_string(cited));
  out.Line("TC " + std::to_string(random.Between(0, 500)));
  out.Line("PU ELSEVIER");
  out.Line("PI AMSTERDAM");
  out.Line("SN 0000-0000");
  out.Line("J9 " + Upper(r.journal));
  out.Line("PD " + Upper(kMonths[r.month]));
  out.Line("PY " + std::to_string(r.year));
  out.Line("VL " + std::to_string(r.volume));
  out.Line("IS " + std::to_string(r.issue));
  out.Line("BP " + std::to_string(r.firstPage));
  out.Line("EP " + std::to_string(r.lastPage));
  out.Line("DI 10.1000/bench." + std::to_string(number));
  out.Line("UT WOS:" + std::to_string(100000000000000 + number));
  out.Line("ER");
  out.Line("");
}

}  // namespace

// The comparison is exact, so "MED" is not accepted for "med".
bool IsCorpusFormat(const std::string& format) {
  for (const char* known : kFormats) {
    if (format == known) return true;
  }
  return false;
}

long WriteCorpus(const std::string& format, std::uint64_t bytes,
                 const std::string& path) {
  // Binary mode keeps the C library from translating the line feeds that Out writes.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  Random random(0x5EED);
  Out out(file);
  long records = 0;
  if (format == "wos") {
    out.Line("FN Clarivate Analytics Web of Science");
    out.Line("VR 1.0");
  }
  // Tested only between records, so the last one is whole and the file may run past `bytes`. With
  // `bytes` at 0 no record is written.
  while (out.bytes() < bytes) {
    const Record r = MakeRecord(random);
    if (format == "ref") {
      WriteRefer(out, r);
    } else if (format == "med") {
      WriteMedical(out, r, records);
    } else if (format == "zep") {
      WriteCitationIndex(out, r);
    } else if (format == "ca") {
      WriteChemical(out, r);
    } else if (format == "wos") {
      WriteWebOfScience(out, r, random, records);
    } else {
      // Takes "ris" and whatever is not named above, so a new entry in kFormats needs its own
      // branch here.
      WriteRis(out, r);
    }
    ++records;
  }
  if (format == "wos") out.Line("EF");
  // fclose writes out what stdio still buffers, so its failure is reported as -1 too.
  return std::fclose(file) == 0 ? records : -1;
}

}  // namespace bench
