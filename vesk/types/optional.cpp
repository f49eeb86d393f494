#include "vesk/types/optional.h"

#include <nlohmann/json.hpp>

#include "vesk/text/numfmt.h"

namespace vesk::types::detail {
namespace {

std::string_view kindOf(const nlohmann::json& j) {
  if (j.is_string()) return "string";
  if (j.is_number()) return "number";
  if (j.is_boolean()) return "bool";
  if (j.is_array()) return "array";
  if (j.is_object()) return "object";
  return "null";
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// nlohmann without exceptions; its parser keeps its own stack, so deep
// nesting costs memory in proportion to the input, not native stack.
Result<nlohmann::json> parse(std::string_view data) {
  auto j = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (j.is_discarded()) {
    if (trim(data).empty()) return std::unexpected(errorx::New("unexpected end of JSON input"));
    return std::unexpected(errorx::New("invalid JSON input"));
  }
  return j;
}

Error typeMismatch(std::string_view kind, std::string_view data, std::string_view type) {
  if (kind == "number") {
    return errorx::New(text::Sprintf("json: cannot unmarshal number %s into Go value of type %s", trim(data), type));
  }
  return errorx::New(text::Sprintf("json: cannot unmarshal %s into Go value of type %s", kind, type));
}

}  // namespace

Result<int64_t> JSONInt(std::string_view data) {
  auto j = VOK_TRY(parse(data));
  if (j.is_number_integer() && !(j.is_number_unsigned() && j.get<uint64_t>() > INT64_MAX)) {
    return j.get<int64_t>();
  }
  return std::unexpected(typeMismatch(kindOf(j), data, "int"));
}

Result<bool> JSONBool(std::string_view data) {
  auto j = VOK_TRY(parse(data));
  if (j.is_boolean()) return j.get<bool>();
  return std::unexpected(typeMismatch(kindOf(j), data, "bool"));
}

Result<double> JSONFloat(std::string_view data) {
  auto j = VOK_TRY(parse(data));
  if (j.is_number()) {
    // correctly rounded from the text, not through nlohmann's double
    if (auto v = text::ParseFloat(trim(data), 64)) return *v;
    return std::unexpected(typeMismatch("number", data, "float64"));
  }
  return std::unexpected(typeMismatch(kindOf(j), data, "float64"));
}

std::string JSONFloatText(double v) {
  auto s = text::FormatJSON(v);
  return s ? *s : "null";
}

}  // namespace vesk::types::detail
