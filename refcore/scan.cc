#include "refcore/scan.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace refcore {
namespace {

// The white space of formatted scanning, looked up with one load a
// character.
constexpr ByteSet kScanSpace(" \t\n\r\v\f");

bool IsScanSpace(char c) { return kScanSpace.Has(c); }

}  // namespace

PrintedInteger ScannedInteger::Printed() const {
  PrintedInteger printed;
  printed.digits_ = digits;
  if (Fits16()) {
    const auto written =
        std::to_chars(printed.own_, printed.own_ + sizeof printed.own_, value);
    printed.ownLength_ = static_cast<std::uint8_t>(written.ptr - printed.own_);
  }
  return printed;
}

void TextScanner::SkipSpace() {
  while (pos_ < text_.size() && IsScanSpace(text_[pos_])) ++pos_;
}

bool TextScanner::RunNotIn(const ByteSet& excluded, std::string_view* run) {
  std::size_t end = pos_;
  while (end < text_.size() && !excluded.Has(text_[end])) ++end;
  if (end == pos_) return false;
  *run = text_.substr(pos_, end - pos_);
  pos_ = end;
  return true;
}

bool TextScanner::Word(std::string_view* word) {
  SkipSpace();
  std::size_t end = pos_;
  while (end < text_.size() && !IsScanSpace(text_[end])) ++end;
  if (end == pos_) return false;
  *word = text_.substr(pos_, end - pos_);
  pos_ = end;
  return true;
}

bool TextScanner::Integer(ScannedInteger* number) {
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

bool TextScanner::Literal(std::string_view literal) {
  // Literals are a character or a few ("VOL."): compared in place.
  if (text_.size() - pos_ < literal.size()) return false;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (text_[pos_ + i] != literal[i]) return false;
  }
  pos_ += literal.size();
  return true;
}

PatternScan ScanPattern(std::string_view text, const ScanFormat& format,
                        std::span<ScannedPart> parts) {
  using StepKind = ScanFormat::StepKind;
  TextScanner scan(text);
  PatternScan result;
  for (std::size_t i = 0; i < format.stepCount_; ++i) {
    const ScanFormat::Step& step = format.steps_[i];
    switch (step.kind) {
      case StepKind::kSpace:
        scan.SkipSpace();
        continue;
      case StepKind::kLiteral:
        if (!scan.Literal(step.literal)) return result;
        continue;
      default:
        break;
    }
    // Everything between the last conversion and this one was read.
    result.closed = result.made;
    ScannedPart& part = parts[static_cast<std::size_t>(result.made)];
    bool converted = false;
    if (step.kind == StepKind::kRun) {
      converted = scan.RunNotIn(format.runs_[step.run], &part.text);
    } else if (step.kind == StepKind::kInteger) {
      converted = scan.Integer(&part.number);
      if (converted) part.text = part.number.digits;
    } else {
      converted = scan.Word(&part.text);
    }
    if (!converted) return result;
    ++result.made;
  }
  result.closed = result.made;
  return result;
}

}  // namespace refcore
