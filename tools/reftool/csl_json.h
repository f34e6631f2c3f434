// CSL-JSON, the bibliography data that citation processors and reference
// managers read: one item per record, with names split into family and
// given, dates as date-parts, and every value that fits no CSL variable
// kept in "note".
#ifndef TOOLS_REFTOOL_CSL_JSON_H_
#define TOOLS_REFTOOL_CSL_JSON_H_

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "refcore/record.h"

namespace reftool {

// How the bytes of a value become UTF-8.
enum class Encoding {
  kAuto,     // valid UTF-8 stays; any other value is read as Latin-1
  kLatin1,   // ISO-8859-1
  kCp1252,   // Windows-1252
  kUtf8,     // UTF-8; invalid bytes become U+FFFD
};

// The encoding named `name` ("auto", "latin1", "cp1252", "utf-8"), or false.
bool ParseEncoding(std::string_view name, Encoding* encoding);

// `bytes` as valid UTF-8.
std::string ToUtf8(std::string_view bytes, Encoding encoding);

// `text` without troff's escapes, as refer files hold them: zero-width
// marks ("\&", "\|") and font and size changes go, a special character
// ("\(:u", "\[em]") becomes its UTF-8 character where it is a common one,
// a string ("\*(xx") goes; other backslashes stay.
std::string WithoutTroffEscapes(std::string_view text);

// A CSL name from the forms the readers give: "Smith,JA", "Smith, J.",
// "Zhou, Yujia", "Zhou,,Yujia", "SMITH,J", "Smith J", "J. Smith",
// "Nicol N. Schraudolph"; a suffix ("Jr.", "3rd", "III") becomes "suffix",
// troff escapes are left out, and a name of one word is a literal.
nlohmann::json CslName(const std::string& name);

// The CSL-JSON item of one record; `id` becomes its "id".
nlohmann::json CslItem(const refcore::Reference& ref, const std::string& id,
                       Encoding encoding);

// Writes items as one JSON array to a file, one item at a time.
class CslJsonWriter {
 public:
  // Writes to `file`, which stays the caller's.
  explicit CslJsonWriter(std::FILE* file) : file_(file) {}
  void Add(const nlohmann::json& item);
  // Ends the array; false when any write failed.
  bool Finish();

 private:
  std::FILE* file_;
  bool first_ = true;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_CSL_JSON_H_
