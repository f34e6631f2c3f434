/*
 * Checks the CSL-JSON reader and writer against themselves and against a separate JSON parser. The
 * input is read and rewritten, and that output is rewritten once more; the two outputs must match
 * byte for byte. These checks run for any input, even a damaged one. Only when the first pass lost
 * nothing and the parser accepts the input as objects are the items compared, pairwise and in
 * order.
 */
#include "csljson_items.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "csljson.h"
#include "refcore/status.h"
#include "refcore/streams.h"

namespace fuzz {
namespace {

using nlohmann::json;
using refcore::Reference;
using refcore::Session;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "csljson check failed: %s\n", what);
    std::abort();
  }
}

// A record holds any item the fuzzer makes whole.
constexpr std::uint32_t kPool = 1 << 20;

// Reads `input` and writes each record with the plug-in; `clean` tells
// whether no record met a fault or lost a value.
std::string Rewrite(std::string_view input, bool* clean) {
  *clean = true;
  std::string output;
  Session* out = refcore::OpenStringSession(&output, refcore::LineEnd::kLf);
  Session* in = refcore::OpenMemorySession(input);
  Reference ref(kPool);
  for (int i = 0; i < 100000; ++i) {
    const std::int16_t more = refcore::exports::ReadRef(csljson::kFormat, in, &ref);
    *clean = *clean && refcore::RecordStatus(in).ok() && ref.RefusedValues() == 0;
    // Written before `more` is tested, because the call that returns 0 may still have filled the
    // record.
    if (!ref.IsEmpty()) refcore::exports::WriteRef(csljson::kFormat, out, &ref);
    if (more == 0) break;
  }
  refcore::exports::CloseSession(csljson::kFormat, in);
  // Closed before `output` is returned, as closing may still write what ends the file.
  refcore::exports::CloseSession(csljson::kFormat, out);
  return output;
}

// The items of `text` as the JSON library reads them, or a discarded value.
json ItemsOf(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // With exceptions off, a syntax error gives a discarded value, which leads to the line-by-line
  // attempt below.
  json whole = json::parse(text, nullptr, false);
  if (!whole.is_discarded()) return whole.is_array() ? whole : json::array({whole});
  json items = json::array();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      json item = json::parse(line, nullptr, false);
      // One bad line discards the whole input, so no partial list is compared.
      if (item.is_discarded()) return item;
      items.push_back(std::move(item));
    }
    at = end + 1;
  }
  return items;
}

}  // namespace

void RunCslJsonItems(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bool clean = false;
  const std::string first = Rewrite(input, &clean);
  bool cleanAgain = false;
  const std::string second = Rewrite(first, &cleanAgain);
  Check(cleanAgain, "what the writer wrote reads back without a fault");
  Check(first == second, "what was written writes the same bytes again");
  // Empty output isn't valid JSON, so it stands for an empty array.
  const json written = json::parse(first.empty() ? std::string("[]") : first, nullptr, false);
  Check(written.is_array(), "the writer writes a JSON array");
  std::set<std::string> ids;
  for (const json& item : written) {
    // dump() keeps the type apart: the number 1 gives 1, the string gives "1" with its quotes.
    if (item.contains("id")) Check(ids.insert(item["id"].dump()).second, "ids are unique");
  }

  if (!clean) return;
  const json items = ItemsOf(input);
  if (items.is_discarded()) return;
  for (const json& item : items) {
    // Erasing a key from a non-object would throw below.
    if (!item.is_object()) return;
  }
  // Must come before the loop, which indexes `written` by positions of `items`.
  Check(items.size() == written.size(), "every item comes back");
  for (std::size_t i = 0; i < items.size(); ++i) {
    json expected = items[i];
    json got = written[i];
    expected.erase("id");
    got.erase("id");
    Check(expected == got, "an item comes back with the same variables and values");
  }
}

}  // namespace fuzz
