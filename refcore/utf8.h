// UTF-8 encoding of one code point, for the readers and writers that decode
// other encodings (Windows-1252, UTF-16, JSON's escapes, LaTeX's accents)
// into the UTF-8 that records hold.
#ifndef REFCORE_UTF8_H_
#define REFCORE_UTF8_H_

#include <string>

namespace refcore {

// Appends code point `c` (at most U+10FFFF; the caller checks) to `out` in
// UTF-8: one to four bytes.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace refcore

#endif  // REFCORE_UTF8_H_
