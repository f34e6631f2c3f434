// TextScanner: the directives of formatted scanning that the tagged formats
// use to take their source lines apart ("%[^...]", "%s", "%d", literals and
// white space), over a text of any length: every run is handed out whole.
#ifndef REFCORE_SCAN_H_
#define REFCORE_SCAN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace refcore {

// A number read by TextScanner::Integer.
struct ScannedInteger {
  std::string_view digits;  // as it stood: sign and digits
  std::int64_t value;       // clamped to the int64 range
  // Whether the value fits a 16-bit signed integer.
  bool Fits16() const { return value >= INT16_MIN && value <= INT16_MAX; }
  // The value written with "%d" when it fits 16 bits, else the digits as
  // they stood.
  std::string Printed() const;
};

class TextScanner {
 public:
  // Scans `text`, which must outlive the scanner and every view it gives.
  explicit TextScanner(std::string_view text) : text_(text) {}

  // " " in a format: skips any white space (blank, tab, CR, LF, VT, FF).
  void SkipSpace();
  // "%[^set]": the run of characters up to the first one in `excluded`;
  // false (nothing consumed) when the run would be empty.
  bool RunNotIn(std::string_view excluded, std::string_view* run);
  // "%s": skips white space, then the run of other characters; false when
  // it would be empty.
  bool Word(std::string_view* word);
  // "%d": skips white space, then an optional sign and at least one digit.
  bool Integer(ScannedInteger* number);
  // A literal text in a format; false (nothing consumed) when it does not
  // stand next.
  bool Literal(std::string_view literal);

 private:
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

// Takes a source line apart as sscanf does with `pattern`, whose directives
// are " " (any white space), "%[^set]", "%s", "%d" and literal text, and
// stops at the first directive that fails. Fills the first `made` entries of
// `parts` (the pattern has at most parts.size() conversions); the views
// point into `text`.
PatternScan ScanPattern(std::string_view text, std::string_view pattern,
                        std::span<ScannedPart> parts);

}  // namespace refcore

#endif  // REFCORE_SCAN_H_
