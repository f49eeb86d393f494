#include "vesk/jsonx/writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "vesk/jsonx/plain.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace vesk::jsonx {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  const char* p = s.data();
  const size_t n = s.size();
  size_t start = 0;  // start of the run of bytes copied as they are
  size_t i = 0;
  for (;;) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!PlainWord(w, escape_html)) break;
      i += 8;
    }
    while (i < n && PlainByte(static_cast<unsigned char>(p[i]), escape_html)) i++;
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      out.append(p + start, i - start);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    auto [r, len] = text::utf8::DecodeRune(s.substr(i));
    size_t k = static_cast<size_t>(len);
    if (k == 1) {  // only a bad encoding is one byte here
      out.append(p + start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(p + start, i - start);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      start = i + k;
    }
    i += k;
  }
  out.append(p + start, n - start);
  out += '"';
}

std::string Quote(std::string_view s, bool escape_html) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuoted(out, s, escape_html);
  return out;
}

void Writer::newline(size_t depth) {
  out_ += '\n';
  for (size_t i = 0; i < depth; i++) out_ += opts_.indent;
}

void Writer::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& l = stack_.back();
  if (l.count++ > 0) out_ += ',';
  if (!opts_.indent.empty()) newline(stack_.size());
}

Writer& Writer::BeginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back({true, 0});
  return *this;
}

Writer& Writer::EndObject() {
  if (stack_.empty()) return *this;
  if (stack_.back().count > 0 && !opts_.indent.empty()) newline(stack_.size() - 1);
  stack_.pop_back();
  out_ += '}';
  return *this;
}

Writer& Writer::BeginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({false, 0});
  return *this;
}

Writer& Writer::EndArray() {
  if (stack_.empty()) return *this;
  if (stack_.back().count > 0 && !opts_.indent.empty()) newline(stack_.size() - 1);
  stack_.pop_back();
  out_ += ']';
  return *this;
}

Writer& Writer::Key(std::string_view key) {
  beforeValue();
  AppendQuoted(out_, key, opts_.escape_html);
  out_ += opts_.indent.empty() ? ":" : ": ";
  after_key_ = true;
  return *this;
}

Writer& Writer::String(std::string_view s) {
  beforeValue();
  AppendQuoted(out_, s, opts_.escape_html);
  return *this;
}

Writer& Writer::Int(int64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::Uint(uint64_t v) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::Float(double v) {
  beforeValue();
  auto s = text::FormatJSON(v);
  if (!s) {
    if (!err_) err_ = s.error();
    out_ += "null";
    return *this;
  }
  out_ += *s;
  return *this;
}

Writer& Writer::Bool(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  beforeValue();
  out_ += "null";
  return *this;
}

Result<std::string> Writer::Finish() {
  if (err_) return std::unexpected(err_);
  return out_;
}

Result<std::string> MarshalStringMap(const std::map<std::string, std::string>& m, WriteOptions options) {
  Writer w(options);
  w.BeginObject();
  for (const auto& [k, v] : m) w.Key(k).String(v);  // std::map<std::string> orders by unsigned bytes
  w.EndObject();
  return w.Finish();
}

}  // namespace vesk::jsonx
