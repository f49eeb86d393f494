#include "vesk/jsonx/reader.h"

#include <vector>

#include "vesk/text/utf8.h"

namespace vesk::jsonx {

namespace {

using json = nlohmann::json;

// Builds the tree from the parser's events, counting depth so deep input is
// refused before it can exhaust anything.
class builder final : public nlohmann::json_sax<json> {
 public:
  explicit builder(int max_depth) : max_depth_(max_depth) {}

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool v) override { return add(json(v)); }
  bool number_integer(number_integer_t v) override { return add(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
  bool string(string_t& v) override { return add(json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // drop the library's "[json.exception.parse_error.101] " tag
    if (!what.empty() && what[0] == '[') {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (!err_) err_ = errorx::New("invalid JSON: " + std::string(what));
    return false;
  }

  json root;
  Error err_;

 private:
  // Places v at the current position and returns where it now lives.
  json* place(json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    json& slot = (*top)[key_];  // a duplicate key is overwritten: last wins
    slot = std::move(v);
    return &slot;
  }
  bool add(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& v) {
    if (static_cast<int>(stack_.size()) >= max_depth_) {
      err_ = errorx::New("exceeded max depth");
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }

  int max_depth_;
  std::vector<json*> stack_;
  std::string key_;
};

}  // namespace

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto [r, n] = text::utf8::DecodeRune(s.substr(i));
    if (r != text::utf8::RuneError || n != 1) {
      out.append(s.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i++;
    }
  }
  return out;
}

Result<json> Parse(std::string_view text, int max_depth) {
  std::string fixed;
  if (!text::utf8::ValidString(text)) {
    fixed = ToValidUTF8(text);
    text = fixed;
  }
  builder b(max_depth);
  bool ok = json::sax_parse(text.begin(), text.end(), &b, json::input_format_t::json, true, false);
  if (!ok || b.err_) return std::unexpected(b.err_ ? b.err_ : errorx::New("invalid JSON"));
  return std::move(b.root);
}

Result<std::map<std::string, std::string>> ParseStringMap(std::string_view text, int max_depth) {
  json j = VOK_TRY(Parse(text, max_depth));
  if (!j.is_object()) return std::unexpected(errorx::New(std::string("json: cannot unmarshal ") + j.type_name() + " into an object of strings"));
  std::map<std::string, std::string> out;
  for (auto& [k, v] : j.items()) {
    if (!v.is_string()) {
      return std::unexpected(errorx::New("json: cannot unmarshal " + std::string(v.type_name()) + " into the string value of key " + k));
    }
    out.emplace(k, v.get<std::string>());
  }
  return out;
}

}  // namespace vesk::jsonx
