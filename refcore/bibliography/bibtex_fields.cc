/*
 * Reads LaTeX-coded BibTeX values into UTF-8 and writes items that came from BibTeX back as
 * entries. LatexDecoder turns a value into plain text; the name functions split an author list at
 * "and" outside braces and bring a name into the record's form "Family, Given, Suffix", or
 * "{Name}" for one kept whole, and BibtexNameOfAuthor goes the other way. An item read from BibTeX
 * has "@type{key}" as its first extra line and "name = value" lines behind it.
 * BibtexEntryOfBibtexItem rebuilds the entry from these and the record's fields, and needs an item
 * for which IsBibtexItem is true.
 */
#include "refcore/bibliography/bibtex_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "refcore/bibliography/bibtex.h"
#include "refcore/utf8.h"

namespace refcore {
namespace {

// One row of the table that LatexDecoder::Accent searches: "\'e" is accent '\'' and letter 'e',
// composed as U+00E9. A pair without a row is written as the letter and a combining mark instead.
struct AccentedLetter {
  char accent;
  char letter;
  char32_t composed;
};

// (accent, letter, composed code point), generated from Unicode's compositions.
constexpr AccentedLetter kAccentedLetters[] = {
    {'`', 'A', 0x00C0}, {'`', 'a', 0x00E0}, {'`', 'E', 0x00C8},
    {'`', 'e', 0x00E8}, {'`', 'I', 0x00CC}, {'`', 'i', 0x00EC},
    {'`', 'N', 0x01F8}, {'`', 'n', 0x01F9}, {'`', 'O', 0x00D2},
    {'`', 'o', 0x00F2}, {'`', 'U', 0x00D9}, {'`', 'u', 0x00F9},
    {'`', 'W', 0x1E80}, {'`', 'w', 0x1E81}, {'`', 'Y', 0x1EF2},
    {'`', 'y', 0x1EF3}, {'\'', 'A', 0x00C1}, {'\'', 'a', 0x00E1},
    {'\'', 'C', 0x0106}, {'\'', 'c', 0x0107}, {'\'', 'E', 0x00C9},
    {'\'', 'e', 0x00E9}, {'\'', 'G', 0x01F4}, {'\'', 'g', 0x01F5},
    {'\'', 'I', 0x00CD}, {'\'', 'i', 0x00ED}, {'\'', 'K', 0x1E30},
    {'\'', 'k', 0x1E31}, {'\'', 'L', 0x0139}, {'\'', 'l', 0x013A},
    {'\'', 'M', 0x1E3E}, {'\'', 'm', 0x1E3F}, {'\'', 'N', 0x0143},
    {'\'', 'n', 0x0144}, {'\'', 'O', 0x00D3}, {'\'', 'o', 0x00F3},
    {'\'', 'P', 0x1E54}, {'\'', 'p', 0x1E55}, {'\'', 'R', 0x0154},
    {'\'', 'r', 0x0155}, {'\'', 'S', 0x015A}, {'\'', 's', 0x015B},
    {'\'', 'U', 0x00DA}, {'\'', 'u', 0x00FA}, {'\'', 'W', 0x1E82},
    {'\'', 'w', 0x1E83}, {'\'', 'Y', 0x00DD}, {'\'', 'y', 0x00FD},
    {'\'', 'Z', 0x0179}, {'\'', 'z', 0x017A}, {'^', 'A', 0x00C2},
    {'^', 'a', 0x00E2}, {'^', 'C', 0x0108}, {'^', 'c', 0x0109},
    {'^', 'E', 0x00CA}, {'^', 'e', 0x00EA}, {'^', 'G', 0x011C},
    {'^', 'g', 0x011D}, {'^', 'H', 0x0124}, {'^', 'h', 0x0125},
    {'^', 'I', 0x00CE}, {'^', 'i', 0x00EE}, {'^', 'J', 0x0134},
    {'^', 'j', 0x0135}, {'^', 'O', 0x00D4}, {'^', 'o', 0x00F4},
    {'^', 'S', 0x015C}, {'^', 's', 0x015D}, {'^', 'U', 0x00DB},
    {'^', 'u', 0x00FB}, {'^', 'W', 0x0174}, {'^', 'w', 0x0175},
    {'^', 'Y', 0x0176}, {'^', 'y', 0x0177}, {'^', 'Z', 0x1E90},
    {'^', 'z', 0x1E91}, {'~', 'A', 0x00C3}, {'~', 'a', 0x00E3},
    {'~', 'E', 0x1EBC}, {'~', 'e', 0x1EBD}, {'~', 'I', 0x0128},
    {'~', 'i', 0x0129}, {'~', 'N', 0x00D1}, {'~', 'n', 0x00F1},
    {'~', 'O', 0x00D5}, {'~', 'o', 0x00F5}, {'~', 'U', 0x0168},
    {'~', 'u', 0x0169}, {'~', 'V', 0x1E7C}, {'~', 'v', 0x1E7D},
    {'~', 'Y', 0x1EF8}, {'~', 'y', 0x1EF9}, {'=', 'A', 0x0100},
    {'=', 'a', 0x0101}, {'=', 'E', 0x0112}, {'=', 'e', 0x0113},
    {'=', 'G', 0x1E20}, {'=', 'g', 0x1E21}, {'=', 'I', 0x012A},
    {'=', 'i', 0x012B}, {'=', 'O', 0x014C}, {'=', 'o', 0x014D},
    {'=', 'U', 0x016A}, {'=', 'u', 0x016B}, {'=', 'Y', 0x0232},
    {'=', 'y', 0x0233}, {'u', 'A', 0x0102}, {'u', 'a', 0x0103},
    {'u', 'E', 0x0114}, {'u', 'e', 0x0115}, {'u', 'G', 0x011E},
    {'u', 'g', 0x011F}, {'u', 'I', 0x012C}, {'u', 'i', 0x012D},
    {'u', 'O', 0x014E}, {'u', 'o', 0x014F}, {'u', 'U', 0x016C},
    {'u', 'u', 0x016D}, {'.', 'A', 0x0226}, {'.', 'a', 0x0227},
    {'.', 'B', 0x1E02}, {'.', 'b', 0x1E03}, {'.', 'C', 0x010A},
    {'.', 'c', 0x010B}, {'.', 'D', 0x1E0A}, {'.', 'd', 0x1E0B},
    {'.', 'E', 0x0116}, {'.', 'e', 0x0117}, {'.', 'F', 0x1E1E},
    {'.', 'f', 0x1E1F}, {'.', 'G', 0x0120}, {'.', 'g', 0x0121},
    {'.', 'H', 0x1E22}, {'.', 'h', 0x1E23}, {'.', 'I', 0x0130},
    {'.', 'M', 0x1E40}, {'.', 'm', 0x1E41}, {'.', 'N', 0x1E44},
    {'.', 'n', 0x1E45}, {'.', 'O', 0x022E}, {'.', 'o', 0x022F},
    {'.', 'P', 0x1E56}, {'.', 'p', 0x1E57}, {'.', 'R', 0x1E58},
    {'.', 'r', 0x1E59}, {'.', 'S', 0x1E60}, {'.', 's', 0x1E61},
    {'.', 'T', 0x1E6A}, {'.', 't', 0x1E6B}, {'.', 'W', 0x1E86},
    {'.', 'w', 0x1E87}, {'.', 'X', 0x1E8A}, {'.', 'x', 0x1E8B},
    {'.', 'Y', 0x1E8E}, {'.', 'y', 0x1E8F}, {'.', 'Z', 0x017B},
    {'.', 'z', 0x017C}, {'\"', 'A', 0x00C4}, {'\"', 'a', 0x00E4},
    {'\"', 'E', 0x00CB}, {'\"', 'e', 0x00EB}, {'\"', 'H', 0x1E26},
    {'\"', 'h', 0x1E27}, {'\"', 'I', 0x00CF}, {'\"', 'i', 0x00EF},
    {'\"', 'O', 0x00D6}, {'\"', 'o', 0x00F6}, {'\"', 't', 0x1E97},
    {'\"', 'U', 0x00DC}, {'\"', 'u', 0x00FC}, {'\"', 'W', 0x1E84},
    {'\"', 'w', 0x1E85}, {'\"', 'X', 0x1E8C}, {'\"', 'x', 0x1E8D},
    {'\"', 'Y', 0x0178}, {'\"', 'y', 0x00FF}, {'r', 'A', 0x00C5},
    {'r', 'a', 0x00E5}, {'r', 'U', 0x016E}, {'r', 'u', 0x016F},
    {'r', 'w', 0x1E98}, {'r', 'y', 0x1E99}, {'H', 'O', 0x0150},
    {'H', 'o', 0x0151}, {'H', 'U', 0x0170}, {'H', 'u', 0x0171},
    {'v', 'A', 0x01CD}, {'v', 'a', 0x01CE}, {'v', 'C', 0x010C},
    {'v', 'c', 0x010D}, {'v', 'D', 0x010E}, {'v', 'd', 0x010F},
    {'v', 'E', 0x011A}, {'v', 'e', 0x011B}, {'v', 'G', 0x01E6},
    {'v', 'g', 0x01E7}, {'v', 'H', 0x021E}, {'v', 'h', 0x021F},
    {'v', 'I', 0x01CF}, {'v', 'i', 0x01D0}, {'v', 'j', 0x01F0},
    {'v', 'K', 0x01E8}, {'v', 'k', 0x01E9}, {'v', 'L', 0x013D},
    {'v', 'l', 0x013E}, {'v', 'N', 0x0147}, {'v', 'n', 0x0148},
    {'v', 'O', 0x01D1}, {'v', 'o', 0x01D2}, {'v', 'R', 0x0158},
    {'v', 'r', 0x0159}, {'v', 'S', 0x0160}, {'v', 's', 0x0161},
    {'v', 'T', 0x0164}, {'v', 't', 0x0165}, {'v', 'U', 0x01D3},
    {'v', 'u', 0x01D4}, {'v', 'Z', 0x017D}, {'v', 'z', 0x017E},
    {'c', 'C', 0x00C7}, {'c', 'c', 0x00E7}, {'c', 'D', 0x1E10},
    {'c', 'd', 0x1E11}, {'c', 'E', 0x0228}, {'c', 'e', 0x0229},
    {'c', 'G', 0x0122}, {'c', 'g', 0x0123}, {'c', 'H', 0x1E28},
    {'c', 'h', 0x1E29}, {'c', 'K', 0x0136}, {'c', 'k', 0x0137},
    {'c', 'L', 0x013B}, {'c', 'l', 0x013C}, {'c', 'N', 0x0145},
    {'c', 'n', 0x0146}, {'c', 'R', 0x0156}, {'c', 'r', 0x0157},
    {'c', 'S', 0x015E}, {'c', 's', 0x015F}, {'c', 'T', 0x0162},
    {'c', 't', 0x0163}, {'k', 'A', 0x0104}, {'k', 'a', 0x0105},
    {'k', 'E', 0x0118}, {'k', 'e', 0x0119}, {'k', 'I', 0x012E},
    {'k', 'i', 0x012F}, {'k', 'O', 0x01EA}, {'k', 'o', 0x01EB},
    {'k', 'U', 0x0172}, {'k', 'u', 0x0173}, {'d', 'A', 0x1EA0},
    {'d', 'a', 0x1EA1}, {'d', 'B', 0x1E04}, {'d', 'b', 0x1E05},
    {'d', 'D', 0x1E0C}, {'d', 'd', 0x1E0D}, {'d', 'E', 0x1EB8},
    {'d', 'e', 0x1EB9}, {'d', 'H', 0x1E24}, {'d', 'h', 0x1E25},
    {'d', 'I', 0x1ECA}, {'d', 'i', 0x1ECB}, {'d', 'K', 0x1E32},
    {'d', 'k', 0x1E33}, {'d', 'L', 0x1E36}, {'d', 'l', 0x1E37},
    {'d', 'M', 0x1E42}, {'d', 'm', 0x1E43}, {'d', 'N', 0x1E46},
    {'d', 'n', 0x1E47}, {'d', 'O', 0x1ECC}, {'d', 'o', 0x1ECD},
    {'d', 'R', 0x1E5A}, {'d', 'r', 0x1E5B}, {'d', 'S', 0x1E62},
    {'d', 's', 0x1E63}, {'d', 'T', 0x1E6C}, {'d', 't', 0x1E6D},
    {'d', 'U', 0x1EE4}, {'d', 'u', 0x1EE5}, {'d', 'V', 0x1E7E},
    {'d', 'v', 0x1E7F}, {'d', 'W', 0x1E88}, {'d', 'w', 0x1E89},
    {'d', 'Y', 0x1EF4}, {'d', 'y', 0x1EF5}, {'d', 'Z', 0x1E92},
    {'d', 'z', 0x1E93}, {'b', 'B', 0x1E06}, {'b', 'b', 0x1E07},
    {'b', 'D', 0x1E0E}, {'b', 'd', 0x1E0F}, {'b', 'h', 0x1E96},
    {'b', 'K', 0x1E34}, {'b', 'k', 0x1E35}, {'b', 'L', 0x1E3A},
    {'b', 'l', 0x1E3B}, {'b', 'N', 0x1E48}, {'b', 'n', 0x1E49},
    {'b', 'R', 0x1E5E}, {'b', 'r', 0x1E5F}, {'b', 'T', 0x1E6E},
    {'b', 't', 0x1E6F}, {'b', 'Z', 0x1E94}, {'b', 'z', 0x1E95},
};

// The combining mark of each accent command, for a letter that has no
// composed form.
char32_t CombiningMark(char accent) {
  // The 0 for an unknown character doubles as the test for "no accent" in IsLetterAccent. An
  // accent used in kAccentedLetters needs its case here too, or its letters without a composed
  // form would get a null character for a mark.
  switch (accent) {
    case '`': return 0x300;
    case '\'': return 0x301;
    case '^': return 0x302;
    case '~': return 0x303;
    case '=': return 0x304;
    case 'u': return 0x306;
    case '.': return 0x307;
    case '"': return 0x308;
    case 'r': return 0x30A;
    case 'H': return 0x30B;
    case 'v': return 0x30C;
    case 'c': return 0x327;
    case 'k': return 0x328;
    case 'd': return 0x323;
    case 'b': return 0x331;
    default: return 0;
  }
}

bool IsSymbolAccent(char c) {
  // Accents named by a sign end after that one character, so "\'ecole" has the argument "e". Those
  // named by a letter take part in the longest run of letters: "\cc" is a command "cc", not a
  // cedilla on "c".
  return c == '`' || c == '\'' || c == '^' || c == '~' || c == '=' || c == '.' || c == '"';
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Blanks, tabs, line ends and the other control characters, which the
// writer writes as blanks: all white space here.
constexpr bool IsWhite(char c) {
  // Without the cast, the bytes of UTF-8 sequences would be negative where char is signed, and
  // would count as white space.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

// Commands that stand for one character (or a few) and take no argument.
struct SymbolCommand {
  std::string_view name;
  std::string_view text;
};
// Names are matched whole and with their case, "\o" and "\O" being two letters. The dotless
// results of "\i" and "\j" are what Accent looks for when such a command is its argument.
constexpr SymbolCommand kSymbols[] = {
    {"ss", "\u00DF"},  {"o", "\u00F8"},   {"O", "\u00D8"},   {"aa", "\u00E5"},
    {"AA", "\u00C5"},  {"ae", "\u00E6"},  {"AE", "\u00C6"},  {"oe", "\u0153"},
    {"OE", "\u0152"},  {"l", "\u0142"},   {"L", "\u0141"},   {"i", "\u0131"},
    {"j", "\u0237"},   {"textbackslash", "\\"}, {"textasciicircum", "^"},
    {"textasciitilde", "~"}, {"textbraceleft", "{"}, {"textbraceright", "}"},
    {"textendash", "\u2013"}, {"textemdash", "\u2014"}, {"textunderscore", "_"},
    {"ldots", "\u2026"}, {"dots", "\u2026"}, {"S", "\u00A7"}, {"P", "\u00B6"},
    {"copyright", "\u00A9"}, {"pounds", "\u00A3"}, {"TeX", "TeX"}, {"LaTeX", "LaTeX"},
    {"BibTeX", "BibTeX"}};

// Commands that only change the font: they go, their argument stays.
constexpr std::string_view kFontCommands[] = {
    "emph", "textit", "textbf", "textsc", "texttt", "textrm", "textsf",
    "textsl", "textup", "textnormal", "mbox", "textmd", "em", "it", "bf", "sc",
    "tt", "rm", "sf", "sl", "relax"};

// Commands with a letter name that put an accent on their argument.
bool IsLetterAccent(std::string_view name) {
  // "c" passes, as it has a combining mark; "l" does not, so that "\l" reaches the symbol table as
  // a letter of its own.
  return name.size() == 1 && CombiningMark(name[0]) != 0 && !IsSymbolAccent(name[0]);
}

// Decodes one value in a single pass. at_ is the next unread byte, and Step moves it on by at
// least one byte whatever it finds, which is what ends the loop in Decode. Decode moves the result
// out, so a decoder serves for one call, and the text behind in_ must outlive it.
class LatexDecoder {
 public:
  explicit LatexDecoder(std::string_view in) : in_(in) {}

  std::string Decode() {
    out_.reserve(in_.size());
    while (at_ < in_.size()) Step();
    return std::move(out_);
  }

 private:
  void Step() {
    const char c = in_[at_];
    // A run of white space gives one blank, as in TeX. A brace ends the run, so "a { }b" gives two
    // blanks: this is how the runs written by BibtexExactText come back at their full length.
    if (IsWhite(c)) {
      while (at_ < in_.size() && IsWhite(in_[at_])) ++at_;
      out_ += ' ';
      return;
    }
    switch (c) {
      // Grouping braces go without a check that they pair up, so a value with a stray brace still
      // decodes. Escaped braces do not get here; Command reads them.
      case '{': case '}': ++at_; return;
      case '~': ++at_; out_ += ' '; return;
      case '-': {
        std::size_t end = at_;
        while (end < in_.size() && in_[end] == '-') ++end;
        const std::size_t run = end - at_;
        // Two hyphens are an en dash and three an em dash; one, or four and more, stay as they
        // are. In "-{}-" the braces part the run into two single hyphens, so the text comes out as
        // "--".
        out_ += run == 2 ? "\u2013" : run == 3 ? "\u2014" : std::string(run, '-');
        at_ = end;
        return;
      }
      case '\\': Command(); return;
      default: {
        // Most of a value is plain text: copied as one run.
        const std::size_t start = at_;
        // The first character is passed without a test, as the switch has already found it plain.
        // Bytes of UTF-8 sequences are plain too, so they are copied unchanged.
        while (++at_ < in_.size() && IsPlain(in_[at_])) {
        }
        out_.append(in_.substr(start, at_ - start));
        return;
      }
    }
  }

  // A character that stands for itself: none that Step reads otherwise.
  static bool IsPlain(char c) { return kPlain[static_cast<unsigned char>(c)]; }

  // Must leave out each character that Step treats in a way of its own. One added to the switch
  // alone would be swallowed in the middle of a plain run and be seen only at its start.
  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c) {
      plain[c] = !IsWhite(static_cast<char>(c)) && c != '{' && c != '}' && c != '~' && c != '-' &&
                 c != '\\';
    }
    return plain;
  }();

  void SkipWhite() {
    while (at_ < in_.size() && IsWhite(in_[at_])) ++at_;
  }
  // An empty group "{}" behind a command that takes no argument.
  void SkipEmptyGroup() {
    // Takes exactly "{}": in "\ss{} x" it is the end of the command, and the blank after it is
    // kept.
    if (at_ + 1 < in_.size() && in_[at_] == '{' && in_[at_ + 1] == '}') at_ += 2;
  }

  // Reads one command, with at_ on its backslash. A command is either one character that is not a
  // letter or the longest run of letters, as in TeX. One that is not known is written out as it
  // stands rather than lost.
  void Command() {
    const std::size_t start = at_;
    ++at_;  // the backslash
    // A backslash at the very end has no command behind it and is kept as text.
    if (at_ >= in_.size()) {
      out_ += '\\';
      return;
    }
    const char next = in_[at_];
    if (!IsLetter(next)) {
      // Moved past the sign before Accent is called, since Accent looks for its argument at at_.
      ++at_;
      if (IsSymbolAccent(next)) {
        Accent(next, start);
      } else if (next == '&' || next == '%' || next == '_' || next == '$' || next == '#' ||
                 next == '{' || next == '}') {
        out_ += next;
      } else if (IsWhite(next)) {
        out_ += ' ';  // a control space
      } else {
        // Copies the backslash and one byte. If that byte starts a UTF-8 sequence, the rest of the
        // sequence follows through Step as plain text.
        out_.append(in_.substr(start, at_ - start));  // kept as written
      }
      return;
    }
    std::size_t end = at_;
    while (end < in_.size() && IsLetter(in_[end])) ++end;
    const std::string_view name = in_.substr(at_, end - at_);
    at_ = end;
    // Asked before the symbol table; no symbol there shares its name with a letter accent.
    if (IsLetterAccent(name)) {
      Accent(name[0], start);
      return;
    }
    for (const SymbolCommand& symbol : kSymbols) {
      if (symbol.name == name) {
        // White space behind a letter command only ends its name: "\o re" gives "øre". The empty
        // group is looked for after it, so a blank behind the group survives.
        SkipWhite();
        SkipEmptyGroup();
        out_ += symbol.text;
        return;
      }
    }
    for (const std::string_view font : kFontCommands) {
      if (font == name) {
        // The command goes and its argument is left for Step, which drops the braces: both
        // "\emph{word}" and "{\em word}" give "word".
        SkipWhite();
        return;
      }
    }
    // An unknown command, as written; "{}" keeps it apart from letters that
    // follow once braces are gone ("{\TeX}book").
    out_.append(in_.substr(start, end - start));
    // Only looks ahead; at_ stays, and Step reads the braces again and drops them. "{\foo}bar"
    // becomes "\foo{}bar", while "\foo bar" needs no group, as its blank stays.
    std::size_t after = at_;
    while (after < in_.size() && (in_[after] == '{' || in_[after] == '}')) ++after;
    if (after > at_ && after < in_.size() && IsLetter(in_[after])) out_ += "{}";
  }

  // The accent `accent` on the argument that follows; `start` is where the
  // command began, for an accent without an argument, which stays as written.
  void Accent(char accent, std::size_t start) {
    // Kept so that the white space skipped next can be given back when no argument turns up, as in
    // "{\' }".
    const std::size_t commandEnd = at_;
    SkipWhite();
    if (at_ >= in_.size() || in_[at_] == '}') {
      // The white space behind it is read as white space.
      at_ = commandEnd;
      out_.append(in_.substr(start, commandEnd - start));
      return;
    }
    std::string argument;
    if (in_[at_] == '{') {
      // Finds the brace that closes the argument. A backslash takes the next character with it, so
      // "\{" and "\}" do not count. If the group is not closed, the loop runs to the end and the
      // rest of the value is the argument.
      int depth = 0;
      const std::size_t open = at_;
      for (; at_ < in_.size(); ++at_) {
        if (in_[at_] == '\\' && at_ + 1 < in_.size()) {
          ++at_;
          continue;
        }
        if (in_[at_] == '{') ++depth;
        if (in_[at_] == '}' && --depth == 0) break;
      }
      const std::string_view inner = in_.substr(open + 1, at_ - open - 1);
      if (at_ < in_.size()) ++at_;
      // Decoded by a decoder of its own, since the argument may hold commands: "\'{\i}" must first
      // give the dotless i. Accents on accents work the same way, the inner one being applied
      // first.
      argument = LatexDecoder(inner).Decode();
    } else if (in_[at_] == '\\') {
      // A command as the argument, as in "\'\i". Its letters, or its one sign, and an empty group
      // behind it are cut out together and decoded apart, so that the text after them does not
      // become part of the argument.
      const std::size_t from = at_;
      ++at_;
      while (at_ < in_.size() && IsLetter(in_[at_])) ++at_;
      if (at_ == from + 1 && at_ < in_.size()) ++at_;
      SkipEmptyGroup();
      argument = LatexDecoder(in_.substr(from, at_ - from)).Decode();
    } else {
      // One character: a whole UTF-8 sequence.
      std::size_t end = at_ + 1;
      while (end < in_.size() && (static_cast<unsigned char>(in_[end]) & 0xC0) == 0x80) ++end;
      // Cut at a character's end, not after one byte: bytes of the form 10xxxxxx continue a UTF-8
      // sequence. A split sequence would leave the mark in the middle of a character.
      argument = std::string(in_.substr(at_, end - at_));
      at_ = end;
    }
    // The dotless i and j take the accent as i and j.
    std::string rest;
    // Stays 0 when the argument does not begin with a letter the table could hold, for instance
    // when it is "ê" from an inner accent; the combining mark is used then.
    char base = 0;
    if (argument.starts_with("\u0131")) {
      base = 'i';
      // Both dotless letters take two bytes in UTF-8, hence the 2.
      rest = argument.substr(2);
    } else if (argument.starts_with("\u0237")) {
      base = 'j';
      rest = argument.substr(2);
    } else if (!argument.empty() && IsLetter(argument[0])) {
      base = argument[0];
      // Only the first letter gets the accent: "\'{ea}" has the base 'e' and the rest "a", and
      // gives "éa".
      rest = argument.substr(1);
    }
    if (base != 0) {
      for (const AccentedLetter& letter : kAccentedLetters) {
        if (letter.accent == accent && letter.letter == base) {
          AppendUtf8(out_, letter.composed);
          out_ += rest;
          return;
        }
      }
    }
    // An accent on an empty group, "\'{}", leaves nothing.
    if (argument.empty()) return;
    // No composed form: the first character and the combining mark.
    std::size_t first = 1;
    while (first < argument.size() && (static_cast<unsigned char>(argument[first]) & 0xC0) == 0x80) {
      ++first;
    }
    // In Unicode the mark follows the character it belongs to, so it goes in between the first
    // character and the rest: "\'b" becomes "b" and U+0301.
    out_.append(argument, 0, first);
    AppendUtf8(out_, CombiningMark(accent));
    out_.append(argument, first);
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::string out_;
};

std::string_view TrimWhite(std::string_view text) {
  while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
  return text;
}

// Returns a copy, because the view points into the parameter, which ends with the call.
std::string Trimmed(std::string text) {
  const std::string_view view = TrimWhite(text);
  return std::string(view);
}

// Changes ASCII letters alone and does not ask the locale, so bytes of UTF-8 sequences pass
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits `text` at depth 0 where `isSeparator(text, at)` gives the length of a
// separator there (0 for none).
template <typename Separator>
std::vector<std::string_view> SplitAtDepthZero(std::string_view text, Separator isSeparator) {
  // The parts are views into `text`, in order, with empty ones included, so n separators give n +
  // 1 parts. A separator inside braces is left alone: at " and ", "A and {B and C}" gives "A" and
  // "{B and C}".
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Braces count as BibTeX counts them, escaped or not.
    const char c = text[at];
    if (c == '{') ++depth;
    // A closing brace without a partner is passed over; a depth below 0 would keep later
    // separators from being seen.
    if (c == '}' && depth > 0) --depth;
    if (depth == 0) {
      if (const std::size_t length = isSeparator(text, at); length > 0) {
        parts.push_back(text.substr(start, at - start));
        at += length;
        start = at;
        continue;
      }
    }
    ++at;
  }
  // The part after the last separator is added even when empty, so the result has at least one
  // part.
  parts.push_back(text.substr(start));
  return parts;
}

// Whether the word is one of BibTeX's "von" words: its first letter, outside
// braces or in a special character ("{\'e}"), is a small one.
bool IsVonWord(std::string_view word) {
  // A word in plain braces, such as "{van}", is protected and counts as no "von" word. A brace
  // with a backslash behind it opens a special character and is read on.
  if (word.size() >= 2 && word[0] == '{' && word[1] != '\\') return false;
  for (std::size_t at = 0; at < word.size(); ++at) {
    const char c = word[at];
    if (c == '\\') {
      ++at;
      if (at < word.size() && IsLetter(word[at])) {
        std::size_t end = at;
        while (end < word.size() && IsLetter(word[end])) ++end;
        // A letter command ("\o", "\ss") is itself the letter; an accent
        // command's argument follows.
        const std::string_view name = word.substr(at, end - at);
        // "\o" is a small letter and makes a "von" word, "\O" does not.
        if (!IsLetterAccent(name)) return name[0] >= 'a' && name[0] <= 'z';
        // Leaves `at` on the last letter of the accent's name, so that the loop goes on at its
        // argument: in "\c{c}" the second "c" decides, not the first.
        at = end - 1;
      }
      continue;
    }
    if (IsLetter(c)) return c >= 'a' && c <= 'z';
  }
  return false;
}

// Whether `text` is one braced group whose braces pair with each other.
bool IsOneGroup(std::string_view text) {
  // The outer braces must be partners: "{A} {B}" begins and ends with braces, but its first group
  // closes before the end, so it is not one group.
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
  int depth = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '{') ++depth;
    if (text[at] == '}' && --depth == 0 && at + 1 < text.size()) return false;
  }
  return depth == 0;
}

// Joins the words from `from` up to, but without, `to`, and decodes them in one go, so that a
// command at the end of a word still sees the word behind it. An empty range gives an empty
// string.
std::string JoinDecoded(const std::vector<std::string_view>& words, std::size_t from,
                        std::size_t to) {
  std::string raw;
  for (std::size_t i = from; i < to; ++i) {
    raw += (raw.empty() ? "" : " ");
    raw += words[i];
  }
  return Trimmed(LatexToUtf8(raw));
}

// The order differs from BibTeX's, where the suffix comes second: "Smith", "John" and "Jr." give
// "Smith, John, Jr.". BibtexNameOfAuthor counts on this order when it turns the name back.
std::string AuthorForm(std::string family, std::string given, std::string suffix) {
  if (family.empty()) return given.empty() ? suffix : given;
  std::string author = std::move(family);
  if (!given.empty()) author += ", " + given;
  if (!suffix.empty()) author += ", " + suffix;
  return author;
}

// `text` escaped as BibtexText does, with each word "and" (any case) braced
// so that it does not split a name list.
std::string NameText(std::string_view text) {
  // Escaped before the words are looked at, because the braces added below would otherwise be
  // escaped as text.
  const std::string escaped = BibtexExactText(text);
  std::string out;
  std::size_t at = 0;
  // The <= lets a last, empty word through when the text is empty or ends in a blank. `at` is then
  // the size, `end` is the same, and the next step goes beyond it.
  while (at <= escaped.size()) {
    const std::size_t end = std::min(escaped.find(' ', at), escaped.size());
    const std::string_view word(escaped.data() + at, end - at);
    // Compared as a whole word, so "Anderson" and "Sand" stay as they are, while "AND" becomes
    // "{AND}".
    const bool isAnd = word.size() == 3 && Lower(word[0]) == 'a' && Lower(word[1]) == 'n' &&
                       Lower(word[2]) == 'd';
    if (isAnd) {
      out += "{";
      out += word;
      out += "}";
    } else {
      out += word;
    }
    if (end < escaped.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string LatexToUtf8(std::string_view latex) { return LatexDecoder(latex).Decode(); }

namespace {

// The parts of one name, already decoded to UTF-8 and trimmed. `family` includes the "von" words,
// and a missing part is empty.
struct NameParts {
  std::string family, given, suffix;
};
NameParts SplitBibtexName(std::string_view latex);

}  // namespace

std::vector<std::string> BibtexAuthors(std::string_view latex) {
  // Gives the length 5 for a blank, "and" in any case and another blank, so both blanks go with
  // the separator; further ones are trimmed from the names. An "and" at the very end of the list
  // has no blank behind it and does not split.
  const auto isAnd = [](std::string_view text, std::size_t at) -> std::size_t {
    // " and " between blanks of any kind.
    if (!IsWhite(text[at]) || at + 4 >= text.size()) return 0;
    if (Lower(text[at + 1]) != 'a' || Lower(text[at + 2]) != 'n' || Lower(text[at + 3]) != 'd' ||
        !IsWhite(text[at + 4])) {
      return 0;
    }
    return 5;
  };
  std::vector<std::string> names;
  for (const std::string_view name : SplitAtDepthZero(latex, isAnd)) {
    std::string author = BibtexAuthor(name);
    // Blank names, as between two separators, give an empty string and are left out.
    if (!author.empty()) names.push_back(std::move(author));
  }
  return names;
}

std::string BibtexAuthor(std::string_view latex) {
  latex = TrimWhite(latex);
  if (IsOneGroup(latex)) {
    // The outer braces are taken off before decoding, which would drop them, and put back as the
    // record's sign of a name kept whole.
    return "{" + Trimmed(LatexToUtf8(latex.substr(1, latex.size() - 2))) + "}";
  }
  const NameParts parts = SplitBibtexName(latex);
  // A part with a comma of its own ("{Smith, Inc.}, John", "Doe, {J, R}")
  // would split at it in the record's form: the name is kept whole.
  for (const std::string& part : {parts.family, parts.given, parts.suffix}) {
    if (part.find(',') != std::string::npos) return "{" + Trimmed(LatexToUtf8(latex)) + "}";
  }
  return AuthorForm(parts.family, parts.given, parts.suffix);
}

namespace {

// Splits by the number of commas outside braces: one gives "Family, Given", two "Family, Suffix,
// Given", none "First von Last". The text is split before it is decoded, as the braces that
// protect a comma or a blank are gone afterwards.
NameParts SplitBibtexName(std::string_view latex) {
  const auto isComma = [](std::string_view text, std::size_t at) -> std::size_t {
    return text[at] == ',' ? 1 : 0;
  };
  const std::vector<std::string_view> parts = SplitAtDepthZero(latex, isComma);
  if (parts.size() == 2) {
    return NameParts{Trimmed(LatexToUtf8(parts[0])), Trimmed(LatexToUtf8(parts[1])), ""};
  }
  if (parts.size() >= 3) {
    // Parts beyond the third join the given name with ", ". BibtexAuthor then finds a comma in it
    // and keeps the name whole: "A, B, C, D" ends as "{A, B, C, D}".
    std::string given;
    for (std::size_t i = 2; i < parts.size(); ++i) {
      const std::string part = Trimmed(LatexToUtf8(parts[i]));
      if (!part.empty()) given += (given.empty() ? "" : ", ") + part;
    }
    return NameParts{Trimmed(LatexToUtf8(parts[0])), given, Trimmed(LatexToUtf8(parts[1]))};
  }
  // "First von Last": blanks and ties part the words.
  const auto isBlank = [](std::string_view text, std::size_t at) -> std::size_t {
    return IsWhite(text[at]) || text[at] == '~' ? 1 : 0;
  };
  std::vector<std::string_view> words;
  for (const std::string_view word : SplitAtDepthZero(latex, isBlank)) {
    // Runs of blanks leave empty words between them, which are no part of the name.
    if (!word.empty()) words.push_back(word);
  }
  if (words.empty()) return {};
  // The last word belongs to the family name whatever its case, so the search for "von" words
  // stops before it.
  const std::size_t last = words.size() - 1;
  std::size_t vonStart = last;
  // The first small word starts the family name. In "Ludwig van Beethoven" it is word 1, which
  // gives the family "van Beethoven" and the given name "Ludwig"; in "Mary Ann Smith" there is
  // none, and the family is "Smith" alone.
  for (std::size_t i = 0; i < last; ++i) {
    if (IsVonWord(words[i])) {
      vonStart = i;
      break;
    }
  }
  return NameParts{JoinDecoded(words, vonStart, words.size()), JoinDecoded(words, 0, vonStart),
                    ""};
}

}  // namespace

// Turns a name in the record's form back into a BibTeX name, the reverse of BibtexAuthor. The
// result is escaped, and commas and the word "and" inside a part are braced so that they do not
// split the name or the list.
std::string BibtexNameOfAuthor(std::string_view author) {
  author = TrimWhite(author);
  // A name kept whole, whatever braces its text holds (they are escaped).
  if (author.size() >= 2 && author.front() == '{' && author.back() == '}') {
    return "{" + BibtexExactText(author.substr(1, author.size() - 2)) + "}";
  }
  // The record's form parts a name at ", " (BibtexAuthor joins its parts
  // so); a part that holds a comma of its own is braced.
  std::vector<std::string_view> parts;
  // Cuts at ", " only, so a comma without a blank stays in its part. When no more is found,
  // `comma` is the size, the rest is the last part, and `at` goes beyond the end, which stops the
  // loop.
  std::size_t at = 0;
  while (at <= author.size()) {
    const std::size_t comma = std::min(author.find(", ", at), author.size());
    parts.push_back(author.substr(at, comma - at));
    at = comma + 2;
  }
  const auto part = [](std::string_view text) {
    return text.find(',') == std::string_view::npos ? NameText(text)
                                                    : "{" + BibtexExactText(text) + "}";
  };
  if (parts.size() == 1) {
    // A family name alone: a comma after it keeps its words together.
    return author.find(' ') == std::string_view::npos ? part(author) : part(author) + ",";
  }
  if (parts.size() == 2) return part(parts[0]) + ", " + part(parts[1]);
  // What stands between the first and the last part is the given name. "Smith, John, Jr." is
  // written "Smith, Jr., John"; with four parts the given name holds a comma and is braced by
  // `part`.
  std::string given;
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    given += (given.empty() ? "" : ", ") + std::string(parts[i]);
  }
  // "Family, Given, Jr." is "Family, Jr., Given".
  return part(parts[0]) + ", " + part(parts.back()) + ", " + part(given);
}

// "@article{Smith1994}" gives the type "article" and the key "Smith1994"; "@misc{}" gives an empty
// key and is still a type line. The results are views into `line`, which must outlive them, and
// `type` may have been set even when the answer is false.
bool SplitBibtexTypeLine(std::string_view line, std::string_view* type, std::string_view* key) {
  if (line.size() < 3 || line.front() != '@' || line.back() != '}') return false;
  // The first brace ends the type. As the line ends in '}', this brace is not its last character,
  // so the length taken for the key below cannot go under 0.
  const std::size_t open = line.find('{');
  if (open == std::string_view::npos) return false;
  *type = line.substr(1, open - 1);
  if (type->empty()) return false;
  for (const char c : *type) {
    if (IsWhite(c) || c == '}') return false;
  }
  *key = line.substr(open + 1, line.size() - open - 2);
  return true;
}

// The name must be in small letters and free of white space and of the signs listed, which keeps
// ordinary text with an " = " in it from passing as a field. The results are views into `line`,
// and `name` may have been set even when the answer is false.
bool SplitBibtexFieldLine(std::string_view line, std::string_view* name, std::string_view* value) {
  // The first " = " is the one that counts, so a value may hold others: "x = a = b" has the value
  // "a = b".
  const std::size_t equals = line.find(" = ");
  if (equals == std::string_view::npos || equals == 0) return false;
  *name = line.substr(0, equals);
  for (const char c : *name) {
    if ((c >= 'A' && c <= 'Z') || IsWhite(c) || c == '\0') return false;
    for (const char special : std::string_view("\"#%'(),={}@")) {
      if (c == special) return false;
    }
  }
  *value = line.substr(equals + 3);
  return true;
}

// Only the first extra line is looked at. Code that calls front() on the extra fields, as
// BibtexEntryOfBibtexItem does, relies on this being true.
bool IsBibtexItem(const Item& item) {
  std::string_view type, key;
  return !item.values[kExtraFields].empty() &&
         SplitBibtexTypeLine(item.values[kExtraFields].front(), &type, &key);
}

namespace {

// Runs parallel to kMonthMacros: the same index is the same month, so the two must stay in step.
constexpr std::string_view kMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kMonthMacros[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `date` is written as biblatex's "date": an ISO 8601 date, "2020-05"
// or "2020-05-17" (or a range of them).
bool IsIsoDate(std::string_view date) {
  // A light test of the form: four digits, then '-' or '/', at least 7 characters and no blank.
  // The size is checked first, which makes date[4] valid. "2020/2021" passes as a range; a bare
  // "2020" does not and becomes a "year".
  return date.size() >= 7 && AllDigits(date.substr(0, 4)) && (date[4] == '-' || date[4] == '/') &&
         date.find(' ') == std::string_view::npos;
}

// The name under which an entry of `type` has its issuer: the institution
// of a report, the school of a thesis, the organization of a manual, else
// the publisher; but the publisher where the entry keeps that field as an
// extra line (the issuer was its publisher then).
std::string IssuerName(std::string_view type, const std::vector<std::string>& extraLines) {
  // For a "techreport" this is "institution", unless an extra line reads "institution = ..."; the
  // issuer is then written as "publisher", so that the entry does not get two different values
  // under one name.
  std::string_view name = "publisher";
  if (type == "techreport" || type == "report") {
    name = "institution";
  } else if (type == "phdthesis" || type == "mastersthesis" || type == "thesis") {
    name = "school";
  } else if (type == "manual") {
    name = "organization";
  }
  for (const std::string& line : extraLines) {
    std::string_view field, value;
    // The type line may be among the lines; it is passed over, since a field name cannot hold '@'.
    if (SplitBibtexFieldLine(line, &field, &value) && field == name) return "publisher";
  }
  return std::string(name);
}

// Whether the extra field `name` is a part of a title (BibLaTeX's subtitle,
// titleaddon, ...), which keeps its case as the title does: readers that
// make sentence case of titles do so to these too.
bool IsTitleLike(std::string_view name) {
  for (const std::string_view title : {"subtitle", "titleaddon", "maintitle", "mainsubtitle",
                                       "booksubtitle", "shorttitle"}) {
    if (name == title) return true;
  }
  return false;
}

// `pages` as BibtexPages writes them (each run of hyphens "--"), the rest
// escaped exactly.
std::string PagesText(std::string_view pages) {
  // Hyphens are handled apart from the rest, because the escaping would write "--" as "-{}-".
  // "45-50" is cut at the hyphen into "45" and "50", and "--" goes between them.
  std::string out;
  std::size_t at = 0;
  while (at < pages.size()) {
    const std::size_t dash = std::min(pages.find('-', at), pages.size());
    out += BibtexExactText(pages.substr(at, dash - at));
    if (dash == pages.size()) break;
    out += "--";
    // Skips the whole run, so "45---50" gets one "--" as well. Pages that end in hyphens, such as
    // "45-", have nothing left here and end as "45--".
    at = pages.find_first_not_of('-', dash);
    if (at == std::string_view::npos) break;
  }
  return out;
}

}  // namespace

// Rebuilds the entry in a fixed order of fields. The type comes from the first extra line, but the
// key written is the caller's `key`, which may differ from the one in that line. Values are
// collected escaped in `fields`, or in `notes` when no field fits them, and the text is put
// together at the end.
std::string BibtexEntryOfBibtexItem(const Item& item, const std::string& key) {
  using enum Field;
  const auto& values = item.values;
  std::string_view type = "misc", originalKey;
  SplitBibtexTypeLine(values[kExtraFields].front(), &type, &originalKey);
  std::string lowerType(type);
  for (char& c : lowerType) c = Lower(c);
  if (lowerType.empty()) lowerType = "misc";

  // A name may occur more than once: a record field with several values is written as several
  // BibTeX fields, apart from names and keywords, which are joined into one.
  std::vector<std::pair<std::string, std::string>> fields;  // values escaped
  std::vector<std::string> notes;
  // The fields whose value is a macro, written without braces.
  std::vector<std::size_t> macroFields;
  auto add = [&](std::string_view name, std::string text) {
    fields.emplace_back(std::string(name), std::move(text));
  };
  auto each = [&](FieldIndex field, std::string_view name) {
    for (const std::string& value : values[field]) add(name, BibtexExactText(value));
  };
  auto names = [&](FieldIndex field, std::string_view name) {
    std::string list;
    for (const std::string& value : values[field]) {
      list += (list.empty() ? "" : " and ") + BibtexNameOfAuthor(value);
    }
    if (!list.empty()) add(name, list);
  };

  names(kAuthors, "author");
  names(kEditors, "editor");
  // Titles keep their case in a pair of braces of their own, as
  // BibtexEntryOf writes them.
  for (const std::string& title : values[kTitle]) add("title", "{" + BibtexExactText(title) + "}");
  for (const std::string& book : values[kBook]) add("booktitle", "{" + BibtexExactText(book) + "}");
  each(kJournal, "journal");
  for (std::size_t i = 0; i < values[kDate].size(); ++i) {
    const std::string& date = values[kDate][i];
    // Only the first date becomes fields; further ones go to the note under the field's name.
    if (i > 0) {
      notes.push_back(BibtexExactText(std::string(FieldNames[kDate]) + ": " + date));
      continue;
    }
    const std::size_t blank = date.find(' ');
    // Without a blank the length is npos, and the year is the whole date.
    const std::string_view year = std::string_view(date).substr(0, blank);
    if (IsIsoDate(date)) {
      add("date", BibtexExactText(date));
    } else if (AllDigits(year) && blank != std::string::npos) {
      add("year", BibtexExactText(year));
      const std::string month = date.substr(blank + 1);
      std::string macro;
      for (int m = 0; m < 12; ++m) {
        // Only the full English name is a match. "1994 May" gives the year 1994 and the macro may;
        // "1994 May 12" keeps "May 12" as ordinary text.
        if (month == kMonthNames[m]) macro = kMonthMacros[m];
      }
      if (macro.empty()) {
        add("month", BibtexExactText(month));
      } else {
        add("month", macro);
        // The index of the field just added. It stays right because fields are only ever appended.
        macroFields.push_back(fields.size() - 1);
      }
    } else {
      // A bare year comes here, as does a date in words, which is kept whole.
      add("year", BibtexExactText(date));
    }
  }
  each(kVolume, "volume");
  // A report's number is its Report number; an issue it has besides stays
  // an issue.
  const bool report = lowerType == "techreport" || lowerType == "report";
  each(kNumber, report ? "issue" : "number");
  // The loop over the note's fields below leaves out the report number in this case; the two
  // conditions must agree, or the number would be lost or written twice.
  if (report) each(kReportNumber, "number");
  for (const std::string& pages : values[kPages]) add("pages", PagesText(pages));
  for (const std::string& issuer : values[kIssuer]) {
    add(IssuerName(lowerType, values[kExtraFields]), BibtexExactText(issuer));
  }
  each(kCity, "address");
  each(kLanguage, "language");
  {
    // A keyword holding a separator is braced, so that it stays one.
    std::string keywords;
    for (const std::string& keyword : values[kKeywords]) {
      // Without the braces, "Cells, human" would be read back as two keywords, since ", " joins
      // them here.
      const bool separator = keyword.find_first_of(",;") != std::string::npos;
      keywords += (keywords.empty() ? "" : ", ") +
                  (separator ? "{" + BibtexExactText(keyword) + "}" : BibtexExactText(keyword));
    }
    if (!keywords.empty()) add("keywords", keywords);
  }
  each(kAbstract, "abstract");
  each(kOther, "note");
  // Starts at 1, as the type line at 0 has already given the "@type".
  for (std::size_t i = 1; i < values[kExtraFields].size(); ++i) {
    std::string_view name, value;
    if (SplitBibtexFieldLine(values[kExtraFields][i], &name, &value)) {
      add(name, IsTitleLike(name) ? "{" + BibtexExactText(value) + "}" : BibtexExactText(value));
    } else {
      // A line that is not "name = value" has no field to go to and is kept as text.
      notes.push_back(BibtexExactText(values[kExtraFields][i]));
    }
  }
  for (FieldIndex field : {kReportNumber, kCopyrightNotice, kAffiliation, kContactAddress}) {
    if (field == kReportNumber && report) continue;
    for (const std::string& value : values[field]) {
      notes.push_back(BibtexExactText(std::string(FieldNames[field]) + ": " + value));
    }
  }
  if (!notes.empty()) {
    std::string note;
    // The lines were escaped one by one before this. Escaping the joined text would turn the line
    // ends between them into blanks.
    for (const std::string& line : notes) note += (note.empty() ? "" : "\n") + line;
    add("note", note);
  }

  std::string text = "@" + lowerType + "{" + key + ",\n";
  // A macro is written bare, since in braces "may" would be plain text and a style could not
  // expand it. Other values go through AppendBibtexField, which adds the braces and breaks long
  // lines. The comma after the last field is allowed in BibTeX.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, value] = fields[i];
    if (std::find(macroFields.begin(), macroFields.end(), i) != macroFields.end()) {
      text += "  " + name + " = " + value + ",\n";
    } else {
      AppendBibtexField(text, name, value);
    }
  }
  text += "}\n";
  return text;
}

}  // namespace refcore
