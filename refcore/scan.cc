/*
 * Runs a ScanFormat's directives over a text until one fails, and gives scanned numbers back as
 * "%d" would write them.
 */
#include "refcore/scan.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace refcore {

PrintedInteger ScannedInteger::Printed() const {
  PrintedInteger printed;
  printed.digits_ = digits;
  // Digits without a sign or a leading zero ("12", "-5", "0") are what
  // "%d" writes: nothing to write anew.
  const std::size_t first = !digits.empty() && digits[0] == '-' ? 1 : 0;
  // "007", "+5" and "-0" fail this test and become "7", "5" and "0" below.
  const bool asPrinted =
      digits.size() > first &&
      (digits[first] != '0' ? digits[0] != '+' : digits.size() == 1);
  if (Fits16() && !asPrinted) {
    const auto written =
        std::to_chars(printed.own_, printed.own_ + sizeof printed.own_, value);
    printed.ownLength_ = static_cast<std::uint8_t>(written.ptr - printed.own_);
  }
  return printed;
}

PatternScan ScanPattern(std::string_view text, const ScanFormat& format,
                        std::span<ScannedPart> parts) {
  TextScanner scan(text);
  PatternScan result;
  for (std::size_t i = 0; i < format.stepCount(); ++i) {
    if (!format.RunStep(i, scan, result, parts)) return result;
  }
  // RunStep closes a conversion only when the next begins, so the last is closed here: "%[^;];" on
  // "ab" leaves made 1, closed 0.
  result.closed = result.made;
  return result;
}

}  // namespace refcore
