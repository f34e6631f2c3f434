#include "refcore/bibliography/csl_fields.h"

#include "refcore/bibliography/bibtex_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/bibliography/csl_json_internal.h"

namespace refcore {
namespace {

using Json = nlohmann::json;

// The item's variables that a field takes, and how.
enum class Kind { kText, kNames, kDate, kKeywords, kContainer, kReportNumber };

struct Mapping {
  const char* variable;
  FieldIndex field;
  Kind kind;
};

constexpr Mapping kMappings[] = {
    {"title", kTitle, Kind::kText},
    {"author", kAuthors, Kind::kNames},
    {"editor", kEditors, Kind::kNames},
    {"container-title", kJournal, Kind::kContainer},
    {"issued", kDate, Kind::kDate},
    {"volume", kVolume, Kind::kText},
    {"issue", kNumber, Kind::kText},
    {"page", kPages, Kind::kText},
    {"publisher", kIssuer, Kind::kText},
    {"publisher-place", kCity, Kind::kText},
    {"abstract", kAbstract, Kind::kText},
    {"keyword", kKeywords, Kind::kKeywords},
    {"language", kLanguage, Kind::kText},
    {"note", kOther, Kind::kText},
    {"number", kReportNumber, Kind::kReportNumber},
};

const Mapping* MappingOf(std::string_view variable) {
  for (const Mapping& mapping : kMappings) {
    if (variable == mapping.variable) return &mapping;
  }
  return nullptr;
}

// Types whose container is a journal, magazine or newspaper.
bool IsPeriodicalType(std::string_view type) {
  return type == "article-journal" || type == "article-magazine" ||
         type == "article-newspaper";
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Whether a field value reads back as `text` through ItemOf: not empty, not
// trimmed by it, no NUL, valid UTF-8.
bool KeepsAsValue(std::string_view text) {
  if (text.empty() || IsSpace(text.front()) || IsSpace(text.back())) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  return IsUtf8(text);
}

std::string Compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "2020", "2020-03", "2020-03-04": the forms of a date that the writer gives
// as date-parts.
bool IsDigits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::optional<Json> DatePartsOf(std::string_view text) {
  if (!IsDigits(text, 0, 4) || text[0] == '0') return std::nullopt;
  const std::size_t length = text.size();
  if (length != 4 && length != 7 && length != 10) return std::nullopt;
  Json parts = Json::array({std::stoi(std::string(text.substr(0, 4)))});
  for (std::size_t at = 4; at < length; at += 3) {
    if (text[at] != '-' || !IsDigits(text, at + 1, 2)) return std::nullopt;
    const int number = std::stoi(std::string(text.substr(at + 1, 2)));
    if (number < 1 || number > (at == 4 ? 12 : 31)) return std::nullopt;
    parts.push_back(number);
  }
  return Json{{"date-parts", Json::array({parts})}};
}

// The date value that the writer makes of a Date value.
Json CslDateOfText(const std::string& text) {
  if (std::optional<Json> parts = DatePartsOf(text)) return *parts;
  return Json{{"raw", text}};
}

// The Date value of a CSL date: its first date-parts (numbers or strings of
// digits) as "YYYY-MM-DD" (as far as they go), else its raw or literal text;
// "" when it has none of these.
std::string DateText(const Json& date) {
  if (!date.is_object()) return "";
  if (auto parts = date.find("date-parts");
      parts != date.end() && parts->is_array() && !parts->empty() && (*parts)[0].is_array()) {
    std::string text;
    const Json& first = (*parts)[0];
    for (std::size_t i = 0; i < first.size() && i < 3; ++i) {
      // Parts given as strings of digits ("2017", "07") are common in
      // exports, and citation processors read them as numbers.
      long long number = 0;
      if (first[i].is_number_integer()) {
        number = first[i].get<long long>();
      } else if (first[i].is_string()) {
        const std::string digits = first[i].get<std::string>();
        if (digits.empty() || digits.size() > 4 || !IsDigits(digits, 0, digits.size())) break;
        number = std::stoll(digits);
      } else {
        break;
      }
      if (i == 0 ? (number < 1000 || number > 9999) : (number < 1 || number > 99)) break;
      char piece[8];
      std::snprintf(piece, sizeof piece, i == 0 ? "%lld" : "-%02lld", number);
      text += piece;
    }
    if (!text.empty()) return text;
  }
  for (const char* key : {"raw", "literal"}) {
    if (auto text = date.find(key); text != date.end() && text->is_string()) {
      return text->get<std::string>();
    }
  }
  return "";
}

// A name as the record's author form: "Family, Given", "Family, Given,
// Suffix", "{Literal}", particles with the parts they go with.
std::string NameValueOfParts(std::string family, std::string_view nonDroppingParticle,
                             std::string given, std::string_view droppingParticle,
                             std::string_view suffix, std::string_view literal) {
  if (!nonDroppingParticle.empty()) {
    family = family.empty() ? std::string(nonDroppingParticle)
                            : std::string(nonDroppingParticle) + " " + family;
  }
  if (!droppingParticle.empty()) {
    given = given.empty() ? std::string(droppingParticle) : given + " " + std::string(droppingParticle);
  }
  if (family.empty()) return "{" + (literal.empty() ? given : std::string(literal)) + "}";
  std::string value = family;
  if (!given.empty()) value += ", " + given;
  if (!suffix.empty()) value += ", " + std::string(suffix);
  return value;
}

std::string NameValue(const Json& name) {
  if (!name.is_object()) return "";
  auto part = [&](const char* key) {
    auto found = name.find(key);
    return found != name.end() && found->is_string() ? found->get<std::string>() : "";
  };
  return NameValueOfParts(part("family"), part("non-dropping-particle"), part("given"),
                          part("dropping-particle"), part("suffix"), part("literal"));
}

// A name of a list in the plain form most items give: an object of these
// members only, each a string without escapes, none given twice.
struct PlainName {
  enum Part { kFamily, kGiven, kSuffix, kLiteral, kNonDroppingParticle, kDroppingParticle, kParts };
  static constexpr const char* kKeys[kParts] = {"family", "given", "suffix", "literal",
                                                "non-dropping-particle", "dropping-particle"};
  std::string_view parts[kParts];
  bool has[kParts] = {};

  std::string Value() const {
    return NameValueOfParts(std::string(parts[kFamily]), parts[kNonDroppingParticle],
                            std::string(parts[kGiven]), parts[kDroppingParticle], parts[kSuffix],
                            parts[kLiteral]);
  }

  // Whether the record's name `value` is written back as this name
  // (CslName(value) is equal to it).
  bool WrittenBackFrom(const std::string& value) const {
    const PersonName split = SplitName(value);
    auto only = [&](Part part, const std::string& text) {
      return text.empty() ? !has[part] : has[part] && parts[part] == text;
    };
    if (has[kNonDroppingParticle] || has[kDroppingParticle]) return false;
    if (split.family.empty()) {
      return !has[kFamily] && !has[kGiven] && !has[kSuffix] && has[kLiteral] &&
             parts[kLiteral] == split.literal;
    }
    return !has[kLiteral] && has[kFamily] && parts[kFamily] == split.family &&
           only(kGiven, split.given) && only(kSuffix, split.suffix);
  }
};

// A JSON string without escapes at `at` of compact text, its quotes taken.
bool ReadPlainString(std::string_view json, std::size_t& at, std::string_view& text) {
  if (at >= json.size() || json[at] != '"') return false;
  const std::size_t end = json.find_first_of("\"\\", at + 1);
  if (end == std::string_view::npos || json[end] != '"') return false;
  text = json.substr(at + 1, end - at - 1);
  at = end + 1;
  return true;
}

// The names of `json`, a compact JSON array, when each is a PlainName; false
// for any other value, which the JSON library then reads. Such an array is
// in the library's compact form already.
bool ReadPlainNames(std::string_view json, std::vector<PlainName>& names) {
  names.clear();
  std::size_t at = 0;
  auto take = [&](char c) {
    if (at >= json.size() || json[at] != c) return false;
    ++at;
    return true;
  };
  if (!take('[')) return false;
  if (take(']')) return at == json.size();
  do {
    PlainName& name = names.emplace_back();
    if (!take('{')) return false;
    if (take('}')) continue;
    do {
      std::string_view key, text;
      if (!ReadPlainString(json, at, key) || !take(':') || !ReadPlainString(json, at, text)) {
        return false;
      }
      int part = 0;
      while (part < PlainName::kParts && key != PlainName::kKeys[part]) ++part;
      if (part == PlainName::kParts || name.has[part]) return false;
      name.has[part] = true;
      name.parts[part] = text;
    } while (take(','));
    if (!take('}')) return false;
  } while (take(','));
  return take(']') && at == json.size();
}

// The keywords of `text` split at commas, when ", " joins them back to it;
// else `text` alone.
std::vector<std::string> KeywordValues(std::string_view text) {
  std::vector<std::string> parts;
  std::string joined;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::string_view part = text.substr(at, comma - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    parts.emplace_back(part);
    joined += (joined.empty() && parts.size() == 1 ? "" : ", ") + parts.back();
    at = comma + 1;
  }
  for (const std::string& part : parts) {
    if (!KeepsAsValue(part)) return {std::string(text)};
  }
  return joined == text ? parts : std::vector<std::string>{std::string(text)};
}

// The string member `name` of `object`, or "" (when it is missing or no
// string: an item's "type" may be anything).
template <typename JsonType>
std::string StringMember(const JsonType& object, const char* name) {
  auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->template get<std::string>() : "";
}

// The extra lines of a CSL record, parsed; a line that is no JSON object is
// null.
Json ParsedLine(const std::string& line) {
  Json value = Json::parse(line, nullptr, false);
  return value.is_object() ? value : Json();
}

// A member of an item as StoreCslItem stores it: a value that is no string
// in the JSON library's compact form, which it gives again when the record
// is written (a name given twice inside it means its last value there too,
// and a number is written as the library writes it: "1.0e5" as "100000.0").
struct StoredMember {
  std::string_view name;
  bool isString = false;
  std::string_view text;
  std::string json;
  // For a list of names in the plain form, its names.
  bool plainNames = false;
  std::vector<PlainName> names;
};

// The member's value as compact JSON text.
std::string JsonOf(const StoredMember& member) {
  if (!member.isString) return member.json;
  std::string json;
  AppendJsonString(json, member.text);
  return json;
}

std::string ExtraLine(const StoredMember& member) {
  std::string line = "{";
  AppendJsonString(line, member.name);
  line += ':';
  line += JsonOf(member);
  line += '}';
  return line;
}

// Which of `members` a later one of the same name overrides.
std::vector<bool> OverriddenMembers(std::span<const CslMember> members) {
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable: members of one name stay in the item's order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].name < members[b].name;
  });
  std::vector<bool> overridden(members.size());
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    if (members[order[i]].name == members[order[i + 1]].name) overridden[order[i]] = true;
  }
  return overridden;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
    out.append(text.data() + plain, at - plain);
    plain = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void StoreCslItem(std::span<const CslMember> allMembers, Reference& ref) {
  // A name given twice means its last value, as JSON readers take it: the
  // earlier ones are left out.
  const std::vector<bool> overridden = OverriddenMembers(allMembers);
  std::vector<StoredMember> stored;
  stored.reserve(allMembers.size());
  for (std::size_t i = 0; i < allMembers.size(); ++i) {
    if (overridden[i]) continue;
    const CslMember& read = allMembers[i];
    StoredMember& member = stored.emplace_back();
    member.name = read.name;
    member.isString = read.isString;
    if (read.isString) {
      member.text = read.text;
      continue;
    }
    if (const Mapping* mapping = MappingOf(read.name); mapping != nullptr &&
        mapping->kind == Kind::kNames && ReadPlainNames(read.json, member.names)) {
      // Most names come so, and the JSON library need not read them.
      member.plainNames = true;
      member.json = read.json;
      continue;
    }
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(read.json, nullptr, false);
    if (!value.is_discarded()) {
      member.json = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
      // A number past what the library holds (1E99999) is kept as its
      // text, a string.
      member.isString = true;
      member.text = read.json;
    }
  }
  // The id-and-type line first.
  const StoredMember* id = nullptr;
  const StoredMember* type = nullptr;
  for (const StoredMember& member : stored) {
    if (member.name == "id") id = &member;
    if (member.name == "type") type = &member;
  }
  std::string first = "{";
  if (id != nullptr) first += "\"id\":" + JsonOf(*id);
  if (type != nullptr) first += std::string(id != nullptr ? "," : "") + "\"type\":" + JsonOf(*type);
  ref.AddValue(kExtraFields, first + "}");
  const bool periodical = type != nullptr && type->isString && IsPeriodicalType(type->text);
  const bool report = type != nullptr && type->isString && type->text == "report";

  for (const StoredMember& member : stored) {
    if (&member == id || &member == type) continue;
    const Mapping* mapping = MappingOf(member.name);
    FieldIndex field = mapping != nullptr ? mapping->field : FieldIndex{kExtraFields};
    if (mapping != nullptr && mapping->kind == Kind::kContainer && !periodical) field = kBook;
    if (mapping != nullptr && mapping->kind == Kind::kReportNumber && !report) mapping = nullptr;
    if (mapping == nullptr) {
      ref.AddValue(kExtraFields, ExtraLine(member));
      continue;
    }
    bool exact = false;
    switch (mapping->kind) {
      case Kind::kText:
      case Kind::kContainer:
      case Kind::kReportNumber:
        // A number goes to the field as its text; its line keeps it a number.
        if (member.isString ? KeepsAsValue(member.text) : KeepsAsValue(member.json) &&
                                                              std::isdigit(static_cast<unsigned char>(member.json[0]))) {
          ref.AddValue(field, member.isString ? member.text : std::string_view(member.json));
          exact = member.isString;
        }
        break;
      case Kind::kKeywords:
        if (member.isString && KeepsAsValue(member.text)) {
          for (const std::string& keyword : KeywordValues(member.text)) ref.AddValue(field, keyword);
          exact = true;
        }
        break;
      case Kind::kNames: {
        if (member.plainNames) {
          exact = true;
          for (const PlainName& name : member.names) {
            const std::string value = name.Value();
            const bool keeps = KeepsAsValue(value);
            if (keeps) ref.AddValue(field, value);
            exact = exact && keeps && name.WrittenBackFrom(value);
          }
          break;
        }
        const Json names = Json::parse(member.json, nullptr, false);
        if (!names.is_array()) break;
        exact = true;
        for (const Json& name : names) {
          const std::string value = NameValue(name);
          if (KeepsAsValue(value)) ref.AddValue(field, value);
          exact = exact && KeepsAsValue(value) && CslName(value) == name;
        }
        break;
      }
      case Kind::kDate: {
        const Json date = Json::parse(member.json, nullptr, false);
        const std::string text = DateText(date);
        if (KeepsAsValue(text)) {
          ref.AddValue(field, text);
          exact = CslDateOfText(text) == date;
        }
        break;
      }
    }
    if (!exact) ref.AddValue(kExtraFields, ExtraLine(member));
  }
}

bool IsCslIdLine(std::string_view line) {
  if (line == "{}") return true;
  if (!line.starts_with("{\"id\":") && !line.starts_with("{\"type\":")) return false;
  const Json value = Json::parse(line, nullptr, false);
  if (!value.is_object() || value.empty() || value.size() > 2) return false;
  for (const auto& [name, member] : value.items()) {
    if (name != "id" && name != "type") return false;
  }
  return true;
}

bool IsCslRecord(const Item& item) {
  return !item.extraLines.empty() && IsCslIdLine(item.extraLines[0]);
}

std::string CslRecordId(const Item& item) {
  if (!IsCslRecord(item)) return "";
  // Ordered: an id that is an object keeps its members' order.
  const auto line = nlohmann::ordered_json::parse(item.extraLines[0], nullptr, false);
  if (!line.is_object()) return "";
  auto id = line.find("id");
  return id == line.end()
             ? ""
             : id->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The item of a CSL record in `JsonType`: nlohmann::json gives its members
// in name order, nlohmann::ordered_json as they were read (the id and type,
// the variables of the extra lines in their order, then those of fields),
// so that a record written and read back keeps its extra lines' order.
template <typename JsonType>
JsonType CslRecordItem(const Item& item) {
  using Json = JsonType;
  const auto& values = item.values;
  Json json = Json::object();
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < item.extraLines.size(); ++i) {
    Json line = Json::parse(item.extraLines[i], nullptr, false);
    if (!line.is_object()) {
      notes.push_back(std::string(FieldNames[kExtraFields]) + ": " + item.extraLines[i]);
      continue;
    }
    for (const auto& [name, value] : line.items()) json[name] = value;
  }
  const std::string type = StringMember(json, "type");
  auto setIfAbsent = [&](const char* variable, Json value) {
    if (!json.contains(variable)) json[variable] = std::move(value);
  };
  auto first = [&](FieldIndex field, const char* variable) {
    if (!values[field].empty()) setIfAbsent(variable, values[field][0]);
  };
  auto joined = [&](FieldIndex field, const char* variable, const char* separator) {
    std::string text;
    for (const std::string& value : values[field]) text += (text.empty() ? "" : separator) + value;
    if (!text.empty()) setIfAbsent(variable, text);
  };
  auto names = [&](FieldIndex field, const char* variable) {
    Json list = Json::array();
    for (const std::string& value : values[field]) {
      list.push_back(Json::parse(CslName(value).dump(), nullptr, false));
    }
    if (!list.empty()) setIfAbsent(variable, list);
  };
  first(kTitle, "title");
  names(kAuthors, "author");
  names(kEditors, "editor");
  first(IsPeriodicalType(type) ? kJournal : kBook, "container-title");
  first(IsPeriodicalType(type) ? kBook : kJournal, "container-title");
  if (!values[kDate].empty()) {
    setIfAbsent("issued", Json::parse(CslDateOfText(values[kDate][0]).dump(), nullptr, false));
  }
  first(kVolume, "volume");
  first(kNumber, "issue");
  first(kPages, "page");
  first(kIssuer, "publisher");
  first(kCity, "publisher-place");
  joined(kAbstract, "abstract", "\n\n");
  joined(kKeywords, "keyword", ", ");
  first(kLanguage, "language");
  first(kReportNumber, "number");
  // Values that a record edited elsewhere may have gained and no variable
  // takes go to the note, as for other records.
  for (FieldIndex field : {kCopyrightNotice, kAffiliation, kContactAddress}) {
    for (const std::string& value : values[field]) {
      notes.push_back(std::string(FieldNames[field]) + ": " + value);
    }
  }
  std::string note;
  for (const std::string& value : values[kOther]) note += (note.empty() ? "" : "\n") + value;
  for (const std::string& line : notes) note += (note.empty() ? "" : "\n") + line;
  if (!note.empty()) setIfAbsent("note", note);
  return json;
}

}  // namespace

Json CslItemOfCslRecord(const Item& item) { return CslRecordItem<Json>(item); }

std::string CslJsonItemWithId(const Item& item, std::string_view idJson) {
  Json id = idJson.empty() ? Json() : Json::parse(idJson, nullptr, false);
  if (id.is_discarded()) id = std::string(idJson);
  if (!IsCslRecord(item)) {
    Json json = CslItem(item, "");
    json["id"] = std::move(id);
    return json.dump(2, ' ', false, Json::error_handler_t::replace);
  }
  // The id first, whether the item had one or not.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (!idJson.empty()) {
    auto ordered = nlohmann::ordered_json::parse(idJson, nullptr, false);
    json["id"] = ordered.is_discarded() ? nlohmann::ordered_json(std::string(idJson)) : ordered;
  }
  nlohmann::ordered_json read = CslRecordItem<nlohmann::ordered_json>(item);
  for (auto& [name, value] : read.items()) {
    if (name != "id") json[name] = std::move(value);
  }
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CslBibtex CslBibtexOf(const Item& item) {
  CslBibtex bibtex;
  const auto& lines = item.values[kExtraFields];
  if (!IsCslRecord(item)) {
    bibtex.noteLines = lines;
    return bibtex;
  }
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"article-journal", "article"}, {"article-magazine", "article"},
      {"article-newspaper", "article"}, {"article", "article"},
      {"paper-conference", "inproceedings"}, {"chapter", "incollection"},
      {"entry-encyclopedia", "incollection"}, {"entry-dictionary", "incollection"},
      {"book", "book"}, {"report", "techreport"}, {"thesis", "phdthesis"},
      {"manuscript", "unpublished"}, {"webpage", "misc"}, {"dataset", "misc"},
      {"software", "misc"}, {"patent", "misc"}, {"document", "misc"},
  };
  const Json idLine = ParsedLine(item.extraLines[0]);
  const std::string type = StringMember(idLine, "type");
  for (const auto& [csl, entry] : kTypes) {
    if (type == csl) bibtex.type = entry;
  }
  if (auto id = idLine.find("id"); id != idLine.end()) {
    const std::string text = id->is_string() ? id->get<std::string>() : Compact(*id);
    for (const char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_:./+", c) != nullptr) {
        bibtex.key += c;
      }
    }
  }
  static constexpr std::pair<const char*, const char*> kFields[] = {
      {"ISBN", "isbn"}, {"ISSN", "issn"}, {"container-title-short", "shortjournal"},
      {"edition", "edition"}, {"collection-title", "series"}, {"event-place", "venue"},
  };
  // The id-and-type line has gone into the type and key.
  bool idLineSeen = false;
  for (const std::string& line : lines) {
    if (!idLineSeen && line == item.extraLines[0]) {
      idLineSeen = true;
      continue;
    }
    const Json parsed = ParsedLine(line);
    // A line that keeps the exact form of a variable whose value a field
    // holds (a number, a name with particles) says nothing more here.
    if (parsed.size() == 1 && MappingOf(parsed.begin().key()) != nullptr) continue;
    bool taken = false;
    if (parsed.size() == 1 && parsed.begin().value().is_string()) {
      for (const auto& [csl, field] : kFields) {
        if (parsed.begin().key() == csl) {
          bibtex.fields.emplace_back(field, parsed.begin().value().get<std::string>());
          taken = true;
        }
      }
    }
    if (!taken) bibtex.noteLines.push_back(line);
  }
  return bibtex;
}

std::string CslIds::IdFor(const Item& item) {
  ++count_;
  std::string own = CslRecordId(item);
  // An entry read from BibTeX has its key for an id, as pandoc gives it.
  if (std::string_view type, key; own.empty() && IsBibtexItem(item) &&
                                  SplitBibtexTypeLine(item.values[kExtraFields].front(), &type, &key) &&
                                  !key.empty()) {
    own = Compact(Json(std::string(key)));
  }
  // An item read without an id is written without one.
  if (own.empty() && IsCslRecord(item)) return "";
  Json id = own.empty() ? Json("ref" + std::to_string(count_)) : Json::parse(own, nullptr, false);
  auto key = [](const Json& value) {
    return value.is_string() ? value.get<std::string>() : Compact(value);
  };
  if (!used_.contains(key(id))) {
    used_.insert(key(id));
    return own.empty() ? Compact(id) : own;
  }
  const std::string base = key(id);
  for (long n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!used_.contains(candidate)) {
      used_.insert(candidate);
      return Compact(Json(candidate));
    }
  }
}

}  // namespace refcore
