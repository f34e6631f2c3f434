#include "refcore/scan.h"

#include <algorithm>
#include <limits>

namespace refcore {
namespace {

// The white space of formatted scanning.
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

}  // namespace

std::string ScannedInteger::Printed() const {
  return Fits16() ? std::to_string(value) : std::string(digits);
}

void TextScanner::SkipSpace() {
  while (pos_ < text_.size() && IsScanSpace(text_[pos_])) ++pos_;
}

bool TextScanner::RunNotIn(std::string_view excluded, std::string_view* run) {
  // One table lookup per character rather than a search of the set.
  bool stops[256] = {};
  for (char c : excluded) stops[static_cast<unsigned char>(c)] = true;
  std::size_t end = pos_;
  while (end < text_.size() && !stops[static_cast<unsigned char>(text_[end])]) {
    ++end;
  }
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

PatternScan ScanPattern(std::string_view text, std::string_view pattern,
                        std::span<ScannedPart> parts) {
  TextScanner scan(text);
  PatternScan result;
  std::size_t at = 0;
  while (true) {
    if (at == pattern.size() || pattern[at] == '%') {
      // Everything between the last conversion and here was read.
      result.closed = result.made;
      if (at == pattern.size()) return result;
      ScannedPart& part = parts[static_cast<std::size_t>(result.made)];
      bool converted = false;
      const char kind = pattern[at + 1];
      if (kind == '[') {
        // "%[^set]": the set runs to the next "]".
        const std::size_t close = pattern.find(']', at + 3);
        converted = scan.RunNotIn(pattern.substr(at + 3, close - (at + 3)),
                                  &part.text);
        at = close + 1;
      } else {
        converted = kind == 'd' ? scan.Integer(&part.number)
                                : scan.Word(&part.text);
        if (kind == 'd' && converted) part.text = part.number.digits;
        at += 2;
      }
      if (!converted) return result;
      ++result.made;
    } else if (pattern[at] == ' ') {
      scan.SkipSpace();
      ++at;
    } else {
      std::size_t end = at;
      while (end < pattern.size() && pattern[end] != ' ' && pattern[end] != '%') ++end;
      if (!scan.Literal(pattern.substr(at, end - at))) return result;
      at = end;
    }
  }
}

}  // namespace refcore
