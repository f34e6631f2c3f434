// TextScanner: the directives of formatted scanning that the tagged formats
// use to take their source lines apart ("%[^...]", "%s", "%d", literals and
// white space), over a text of any length: every run is handed out whole.
#ifndef REFCORE_SCAN_H_
#define REFCORE_SCAN_H_

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

namespace refcore {

// A set of byte values, looked up with one load.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  constexpr explicit ByteSet(std::string_view members) {
    for (char c : members) has_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool Has(char c) const { return has_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> has_{};
};

// The text of a number as ScannedInteger::Printed gives it: written anew
// into its own bytes, or a view of the digits as they stood. Valid as long
// as it lives and the scanned text does.
class PrintedInteger {
 public:
  std::string_view view() const {
    return ownLength_ > 0 ? std::string_view(own_, ownLength_) : digits_;
  }
  operator std::string_view() const { return view(); }
  friend bool operator==(const PrintedInteger& a, std::string_view b) {
    return a.view() == b;
  }

 private:
  friend struct ScannedInteger;
  std::string_view digits_;
  char own_[8] = {};  // "-32768" at most
  std::uint8_t ownLength_ = 0;
};

// A number read by TextScanner::Integer.
struct ScannedInteger {
  std::string_view digits;  // as it stood: sign and digits
  std::int64_t value;       // clamped to the int64 range
  // Whether the value fits a 16-bit signed integer.
  bool Fits16() const { return value >= INT16_MIN && value <= INT16_MAX; }
  // The value written with "%d" when it fits 16 bits, else the digits as
  // they stood.
  PrintedInteger Printed() const;
};

class TextScanner {
 public:
  // Scans `text`, which must outlive the scanner and every view it gives.
  explicit TextScanner(std::string_view text) : text_(text) {}

  // The steps are inline: a source line passes through a few of them, a
  // character or a few at a time, and a call for each would cost more than
  // the step.

  // " " in a format: skips any white space (blank, tab, CR, LF, VT, FF).
  void SkipSpace() {
    while (pos_ < text_.size() && IsScanSpace(text_[pos_])) ++pos_;
  }
  // "%[^set]": the run of characters up to the first one in `excluded`;
  // false (nothing consumed) when the run would be empty.
  bool RunNotIn(const ByteSet& excluded, std::string_view* run) {
    std::size_t end = pos_;
    while (end < text_.size() && !excluded.Has(text_[end])) ++end;
    if (end == pos_) return false;
    *run = text_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }
  // "%s": skips white space, then the run of other characters; false when
  // it would be empty.
  bool Word(std::string_view* word) {
    SkipSpace();
    std::size_t end = pos_;
    while (end < text_.size() && !IsScanSpace(text_[end])) ++end;
    if (end == pos_) return false;
    *word = text_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }
  // "%d": skips white space, then an optional sign and at least one digit.
  bool Integer(ScannedInteger* number) {
    SkipSpace();
    std::size_t end = pos_;
    bool negative = false;
    if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) {
      negative = text_[end] == '-';
      ++end;
    }
    const std::size_t firstDigit = end;
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') {
      if (value < kLimit) value = value * 10 + (text_[end] - '0');
      ++end;
    }
    if (end == firstDigit) return false;
    number->digits = text_.substr(pos_, end - pos_);
    number->value = negative ? -value : value;
    pos_ = end;
    return true;
  }
  // A literal text in a format; false (nothing consumed) when it does not
  // stand next.
  bool Literal(std::string_view literal) {
    // Literals are a character or a few ("VOL."): compared in place.
    if (text_.size() - pos_ < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (text_[pos_ + i] != literal[i]) return false;
    }
    pos_ += literal.size();
    return true;
  }

 private:
  // The white space of formatted scanning, looked up with one load a
  // character.
  static constexpr ByteSet kSpace{" \t\n\r\v\f"};
  static bool IsScanSpace(char c) { return kSpace.Has(c); }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// One conversion of ScanPattern: the run that "%[^set]" or "%s" took, or
// the number that "%d" read (its digits are also in `text`).
struct ScannedPart {
  std::string_view text;
  ScannedInteger number{};
};

// How far ScanPattern got.
struct PatternScan {
  // The conversions made, as sscanf counts them.
  int made = 0;
  // The conversions made whose literal text up to the next conversion (or
  // to the pattern's end) was read too: "%[^;];" has closed its run only
  // once the ";" stood next.
  int closed = 0;
};

// A pattern of ScanPattern, taken apart once into its directives: " " (any
// white space), "%[^set]", "%s", "%d" and literal text. A constexpr
// ScanFormat is taken apart when the plug-in is compiled, and a malformed
// pattern does not compile. The pattern's text must outlive the format.
class ScanFormat {
 public:
  static constexpr std::size_t kMaxSteps = 16;
  static constexpr std::size_t kMaxRuns = 4;  // "%[^set]" directives

  constexpr explicit ScanFormat(std::string_view pattern) {
    for (std::size_t at = 0; at < pattern.size();) {
      Step step;
      if (pattern[at] == '%') {
        if (at + 1 == pattern.size()) Malformed();
        const char kind = pattern[at + 1];
        if (kind == '[') {
          // "%[^set]": the set runs to the next "]".
          if (at + 2 == pattern.size() || pattern[at + 2] != '^') Malformed();
          const std::size_t close = pattern.find(']', at + 3);
          if (close == std::string_view::npos || runCount_ == kMaxRuns) Malformed();
          step.kind = StepKind::kRun;
          step.run = static_cast<std::uint8_t>(runCount_);
          runs_[runCount_++] = ByteSet(pattern.substr(at + 3, close - (at + 3)));
          at = close + 1;
        } else {
          if (kind != 'd' && kind != 's') Malformed();
          step.kind = kind == 'd' ? StepKind::kInteger : StepKind::kWord;
          at += 2;
        }
      } else if (pattern[at] == ' ') {
        step.kind = StepKind::kSpace;
        ++at;
      } else {
        std::size_t end = at;
        while (end < pattern.size() && pattern[end] != ' ' && pattern[end] != '%') ++end;
        step.kind = StepKind::kLiteral;
        step.literal = pattern.substr(at, end - at);
        at = end;
      }
      if (stepCount_ == kMaxSteps) Malformed();
      steps_[stepCount_++] = step;
    }
  }

  // The directives, one for each " ", "%[^set]", "%s", "%d" and literal.
  constexpr std::size_t stepCount() const { return stepCount_; }

  // Takes directive `i` of the pattern on `scan`, filling the next entry of
  // `parts` for a conversion and counting it in `result`; false when the
  // directive fails, which ends the scan.
  [[gnu::always_inline]] bool RunStep(std::size_t i, TextScanner& scan, PatternScan& result,
                                      std::span<ScannedPart> parts) const {
    const Step& step = steps_[i];
    switch (step.kind) {
      case StepKind::kSpace:
        scan.SkipSpace();
        return true;
      case StepKind::kLiteral:
        return scan.Literal(step.literal);
      default:
        break;
    }
    // Everything between the last conversion and this one was read.
    result.closed = result.made;
    ScannedPart& part = parts[static_cast<std::size_t>(result.made)];
    bool converted = false;
    if (step.kind == StepKind::kRun) {
      converted = scan.RunNotIn(runs_[step.run], &part.text);
    } else if (step.kind == StepKind::kInteger) {
      converted = scan.Integer(&part.number);
      if (converted) part.text = part.number.digits;
    } else {
      converted = scan.Word(&part.text);
    }
    if (converted) ++result.made;
    return converted;
  }

 private:
  enum class StepKind : std::uint8_t { kSpace, kRun, kWord, kInteger, kLiteral };
  struct Step {
    StepKind kind = StepKind::kSpace;
    std::uint8_t run = 0;      // kRun: its set in runs_
    std::string_view literal;  // kLiteral: the text
  };

  // Not constexpr: a malformed pattern taken apart when compiled is an
  // error there; one taken apart when running (a test's) stops the program.
  static void Malformed() { std::abort(); }

  std::array<Step, kMaxSteps> steps_{};
  std::size_t stepCount_ = 0;
  std::array<ByteSet, kMaxRuns> runs_{};
  std::size_t runCount_ = 0;
};

// Takes a source line apart as sscanf does with the format's pattern, and
// stops at the first directive that fails. Fills the first `made` entries of
// `parts` (the pattern has at most parts.size() conversions); the views
// point into `text`.
PatternScan ScanPattern(std::string_view text, const ScanFormat& format,
                        std::span<ScannedPart> parts);

// ScanPattern with a pattern known when the plug-in is compiled (a constexpr
// ScanFormat): its directives are laid out one after the other, each made
// for its kind, instead of being looked up in a loop on every line.
template <const ScanFormat& kFormat>
PatternScan ScanPatternOf(std::string_view text, std::span<ScannedPart> parts) {
  TextScanner scan(text);
  PatternScan result;
  const bool allTaken = [&]<std::size_t... kStep>(std::index_sequence<kStep...>) {
    return (kFormat.RunStep(kStep, scan, result, parts) && ...);
  }(std::make_index_sequence<kFormat.stepCount()>());
  if (allTaken) result.closed = result.made;
  return result;
}

// The same with the pattern taken apart on each call.
inline PatternScan ScanPattern(std::string_view text, std::string_view pattern,
                               std::span<ScannedPart> parts) {
  return ScanPattern(text, ScanFormat(pattern), parts);
}

}  // namespace refcore

#endif  // REFCORE_SCAN_H_
