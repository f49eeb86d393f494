#include <cmath>
#include <string>

#include "vesk/locale/culture.h"
#include "vesk/locale/program.h"
#include "vesk/prose/markdown.h"
#include "vesk/prose/template.h"
#include "vesk/prose/tree.h"
#include "vesk/text/escape.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"
#include "vesk/timex/layout.h"

namespace vesk::prose {

namespace {

using detail::CondValue;
using detail::Node;
using detail::NodeList;
using detail::Path;

constexpr int kMaxIncludeDepth = 10;
constexpr int kMaxTranslationDepth = 10;
constexpr int kDefaultMaxDepth = 100;

text::Arg toArg(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return text::Arg();
    case Value::Kind::Text: return text::Arg(v.AsText());
    case Value::Kind::Safe: return text::Arg(v.AsSafe());
    case Value::Kind::Bool: return text::Arg(v.AsBool());
    case Value::Kind::Int: return text::Arg(static_cast<long long>(v.AsInt()));
    case Value::Kind::Uint: return text::Arg(static_cast<unsigned long long>(v.AsUint()));
    case Value::Kind::Float:
      return v.AsFloat().f32 ? text::Arg(static_cast<float>(v.AsFloat().v)) : text::Arg(v.AsFloat().v);
    case Value::Kind::List: {
      std::vector<text::Arg> items;
      for (const Value& e : v.AsList()) items.push_back(toArg(e));
      return text::Arg(std::move(items));
    }
    case Value::Kind::Map: {
      std::vector<std::pair<text::Arg, text::Arg>> entries;
      for (const auto& [k, e] : v.AsMap().entries()) entries.emplace_back(text::Arg(k), toArg(e));
      return text::Arg::Map(std::move(entries));
    }
    default: return text::Arg(v.String());
  }
}

locale::FormatValue toFormatValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return locale::FormatValue();
    case Value::Kind::Int: return locale::FormatValue(static_cast<long long>(v.AsInt()));
    case Value::Kind::Uint: return locale::FormatValue(static_cast<unsigned long long>(v.AsUint()));
    case Value::Kind::Float:
      return v.AsFloat().f32 ? locale::FormatValue(static_cast<float>(v.AsFloat().v))
                             : locale::FormatValue(v.AsFloat().v);
    case Value::Kind::Bool: return locale::FormatValue(v.AsBool());
    case Value::Kind::Time: return locale::FormatValue(v.AsTime());
    default: return locale::FormatValue(toArg(v));
  }
}

class CultureLocalizer final : public Localizer {
 public:
  std::string Format(std::string_view format, const Value& value) const override {
    locale::CulturePtr c = locale::GetCulture("en");
    if (!c) return value.String();
    return c->Format(format, toFormatValue(value));
  }
};

bool isAbsent(const Value* v) { return !v || v->IsNull(); }

// Names are short: a byte loop beats a call to memcmp.
inline bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool isTruthy(const Value* v) {
  if (isAbsent(v)) return false;
  switch (v->kind()) {
    case Value::Kind::Text: return !v->AsText().empty();
    case Value::Kind::Safe: return !v->AsSafe().empty();
    case Value::Kind::Bool: return v->AsBool();
    case Value::Kind::Int: return v->AsInt() != 0;
    case Value::Kind::Uint: return v->AsUint() != 0;
    case Value::Kind::Float: return v->AsFloat().v != 0 || std::isnan(v->AsFloat().v);
    case Value::Kind::List: return !v->AsList().empty();
    case Value::Kind::Map: return !v->AsMap().empty();
    default: return true;
  }
}

// Numbers for comparisons: integers, floats and texts the float reader takes.
bool asNumber(const Value* v, double* out) {
  if (isAbsent(v)) return false;
  switch (v->kind()) {
    case Value::Kind::Int: *out = static_cast<double>(v->AsInt()); return true;
    case Value::Kind::Uint: *out = static_cast<double>(v->AsUint()); return true;
    case Value::Kind::Float: *out = v->AsFloat().v; return true;
    case Value::Kind::Text: {
      Result<double> f = text::ParseFloat(v->AsText(), 64);
      if (!f) return false;
      *out = *f;
      return true;
    }
    default: return false;
  }
}

std::string textForm(const Value* v) { return isAbsent(v) ? std::string("<nil>") : v->String(); }

bool sameTypeEqual(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Text: return a.AsText() == b.AsText();
    case Value::Kind::Safe: return a.AsSafe() == b.AsSafe();
    case Value::Kind::Bool: return a.AsBool() == b.AsBool();
    case Value::Kind::Int: return a.AsInt() == b.AsInt();
    case Value::Kind::Uint: return a.AsUint() == b.AsUint();
    case Value::Kind::Float: return a.AsFloat().f32 == b.AsFloat().f32 && a.AsFloat().v == b.AsFloat().v;
    case Value::Kind::Ref: return a.AsRef() == b.AsRef();
    default: return false;
  }
}

bool areEqual(const Value* a, const Value* b) {
  const bool na = isAbsent(a), nb = isAbsent(b);
  if (na || nb) return na && nb;
  if (sameTypeEqual(*a, *b)) return true;
  double x, y;
  if (asNumber(a, &x) && asNumber(b, &y)) return x == y;
  return textForm(a) == textForm(b);
}

bool isGreater(const Value* a, const Value* b) {
  double x, y;
  if (asNumber(a, &x) && asNumber(b, &y)) return x > y;
  return textForm(a) > textForm(b);
}

std::string isoString(const Value& v) {
  if (v.kind() == Value::Kind::Time) return v.AsTime().Format(timex::kRFC3339);
  return v.String();
}

std::string capitalize(std::string_view s) {
  std::string out;
  for (std::string_view w : text::Fields(s)) {
    if (!out.empty()) out += ' ';
    text::utf8::Decoded d = text::utf8::DecodeRune(w);
    text::utf8::AppendRune(out, text::ToUpper(d.rune));
    out += text::ToLower(w.substr(static_cast<size_t>(d.size)));
  }
  return out;
}

// One integer of a range pass or an index: a small value with no allocation.
struct LoopContext {
  std::string_view variable;
  const Value* value = nullptr;
  Value rangeValue;
  Value index, index0, isFirst, isLast;
};

class Renderer {
 public:
  Renderer(const Map* data, const Map* row, const RenderOptions& o, std::string& out)
      : data_(data), row_(row), o_(o), out_(out), escape_(o.Escape == "html" || o.Escape == "xml") {}

  Result<void> renderNodes(const NodeList& nodes) {
    if (++ndepth_ > o_.MaxDepth) {
      ndepth_--;
      return fail(text::Sprintf("maximum recursion depth (%d) exceeded", o_.MaxDepth));
    }
    for (const Node* n : nodes) {
      Result<void> r = renderNode(*n);
      if (!r) {
        ndepth_--;
        return r;
      }
      if (out_.size() > kMaxOutput) {
        ndepth_--;
        return fail(text::Sprintf("output exceeds %d bytes", kMaxOutput));
      }
    }
    ndepth_--;
    return {};
  }

 private:
  [[gnu::cold]] static std::unexpected<Error> fail(std::string msg) {
    return std::unexpected(Error(std::make_shared<RenderError>(std::move(msg))));
  }

  Result<void> renderNode(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Text:
      case Node::Kind::Comment: out_ += n.text; return {};
      case Node::Kind::Variable: return renderVariable(n);
      case Node::Kind::Translation: return renderTranslation(n);
      case Node::Kind::Include: return renderInclude(n);
      case Node::Kind::If: return renderIf(n);
      case Node::Kind::For: return renderFor(n);
    }
    return {};
  }

  // --- lookups ---

  const Value* lookupName(std::string_view name) const {
    if (!loops_.empty()) {
      const LoopContext& l = loops_.back();
      if (!name.empty() && name[0] == 'i') {
        if (name == "is_last") return &l.isLast;
        if (name == "is_first") return &l.isFirst;
        if (name == "index0") return &l.index0;
        if (name == "index") return &l.index;
      }
      if (sameText(name, l.variable)) return l.value ? l.value : &l.rangeValue;
    }
    if (row_) {
      if (const Value* v = row_->Find(name)) return v;
    }
    return data_ ? data_->Find(name) : nullptr;
  }

  // toInt of an index name; false when the value gives no index.
  static bool toIndex(const Value& v, int64_t* out) {
    switch (v.kind()) {
      case Value::Kind::Int: *out = v.AsInt(); return true;
      case Value::Kind::Float: {
        const double f = std::trunc(v.AsFloat().v);
        // Past int64 (or NaN) there is no integer to index with.
        if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) return false;
        *out = static_cast<int64_t>(f);
        return true;
      }
      case Value::Kind::Text: {
        Result<int64_t> i = text::Atoi(v.AsText());
        *out = i ? *i : 0;
        return true;
      }
      default: *out = 0; return true;
    }
  }

  const Value* getValue(const Path& path) const {
    if (path.empty()) return nullptr;
    const Value* cur = nullptr;
    for (size_t i = 0; i < path.size(); i++) {
      const std::string_view seg = path[i];
      if (seg.size() >= 2 && seg.front() == '[' && seg.back() == ']') {
        const std::string_view inner = seg.substr(1, seg.size() - 2);
        int64_t idx;
        if (Result<int64_t> lit = text::Atoi(inner)) {
          idx = *lit;
        } else {
          const Value* named = lookupName(inner);
          if (!named || !toIndex(*named, &idx)) return nullptr;
        }
        if (i == 0 || !cur || cur->kind() != Value::Kind::List) return nullptr;
        const List& list = cur->AsList();
        if (idx < 0 || static_cast<uint64_t>(idx) >= list.size()) return nullptr;
        cur = &list[static_cast<size_t>(idx)];
        continue;
      }
      if (i == 0) {
        cur = lookupName(seg);
        if (!cur) return nullptr;
        continue;
      }
      while (cur->kind() == Value::Kind::Ref) {
        if (!cur->AsRef()) return nullptr;
        cur = cur->AsRef().get();
      }
      if (cur->kind() == Value::Kind::Map) {
        cur = cur->AsMap().Find(seg);
      } else if (cur->kind() == Value::Kind::Record) {
        cur = cur->AsRecord().Field(seg);
      } else {
        return nullptr;
      }
      if (!cur) return nullptr;
    }
    // A reference stands for what it refers to; an empty one is missing.
    while (cur->kind() == Value::Kind::Ref) {
      if (!cur->AsRef()) return nullptr;
      cur = cur->AsRef().get();
    }
    return cur;
  }

  // --- placeholders ---

  void appendEscaped(std::string_view s) {
    if (escape_) {
      text::AppendEscapeHTML(out_, s);
    } else {
      out_ += s;
    }
  }

  Result<void> renderVariable(const Node& n) {
    const Value* v = getValue(n.path);
    if (!v) {
      if (o_.OnMissing) {
        std::string joined;
        for (size_t i = 0; i < n.path.size(); i++) {
          if (i) joined += '.';
          joined += n.path[i];
        }
        o_.OnMissing(joined);
      }
      return {};
    }
    if (v->kind() == Value::Kind::Safe) {
      if (n.filters.empty()) {
        out_ += v->AsSafe();
        return {};
      }
      Result<std::string> r = applyFilters(Value(v->AsSafe()), n.filters);
      if (!r) return std::unexpected(r.error());
      out_ += *r;
      return {};
    }
    if (n.filters.empty()) {
      switch (v->kind()) {
        case Value::Kind::Null: return {};
        case Value::Kind::Text: appendEscaped(v->AsText()); return {};
        case Value::Kind::Int:
        case Value::Kind::Uint:
        case Value::Kind::Float:
        case Value::Kind::Bool: v->AppendString(out_); return {};  // nothing to escape
        default: appendEscaped(v->String()); return {};
      }
    }
    Result<std::string> r = applyFilters(*v, n.filters);
    if (!r) return std::unexpected(r.error());
    if (escape_ && !n.escapeHandledByChain) {
      text::AppendEscapeHTML(out_, *r);
    } else {
      out_ += *r;
    }
    return {};
  }

  Result<std::string> applyFilters(const Value& v, std::span<const detail::Filter> filters) {
    if (v.IsNull()) return std::string();
    std::string cur = v.String();
    Value owned;
    const Value* value = &v;
    for (const detail::Filter& f : filters) {
      if (f.name == "iso") {
        cur = isoString(*value);
        continue;
      }
      if (f.name == "format") {
        if (f.args.empty()) return fail("format filter needs an argument (e.g. format:c)");
        cur = o_.Localizer->Format(f.args[0], *value);
        if (Result<double> num = text::ParseFloat(cur, 64)) {
          owned = Value(*num);
        } else {
          owned = Value(cur);
        }
        value = &owned;
        continue;
      }
      if (auto it = o_.CustomFilters.find(f.name); it != o_.CustomFilters.end()) {
        Result<std::string> r = it->second(Value(cur), f.args);
        if (!r) return r;
        cur = std::move(*r);
        continue;
      }
      if (f.name == "escape" || f.name == "html") {
        cur = text::EscapeHTML(cur);
      } else if (f.name == "raw") {
      } else if (f.name == "markdown") {
        cur = RenderMarkdown(cur);
      } else if (f.name == "uppercase") {
        cur = text::ToUpper(cur);
      } else if (f.name == "lowercase") {
        cur = text::ToLower(cur);
      } else if (f.name == "capitalize") {
        cur = capitalize(cur);
      } else {
        return fail(text::Sprintf("unknown filter %q", f.name));
      }
    }
    return cur;
  }

  // --- blocks ---

  bool evaluate(const detail::Condition& c) const {
    const Value* left = getValue(c.variable);
    bool result;
    if (c.op.empty()) {
      result = isTruthy(left);
    } else {
      Value lit;
      const Value* right = &lit;
      switch (c.value.kind) {
        case CondValue::Kind::String: lit = Value(c.value.strVal); break;
        case CondValue::Kind::Bool: lit = Value(c.value.boolVal); break;
        case CondValue::Kind::Number: lit = Value(c.value.numVal); break;
        case CondValue::Kind::Variable: right = getValue(c.value.varPath); break;
      }
      if (c.op == "=") {
        result = areEqual(left, right);
      } else if (c.op == "!=") {
        result = !areEqual(left, right);
      } else if (c.op == ">") {
        result = isGreater(left, right);
      } else if (c.op == "<") {
        result = !isGreater(left, right) && !areEqual(left, right);
      } else if (c.op == ">=") {
        result = isGreater(left, right) || areEqual(left, right);
      } else {
        result = !isGreater(left, right);
      }
    }
    return c.negated ? !result : result;
  }

  Result<void> renderIf(const Node& n) { return renderNodes(evaluate(*n.cond) ? n.thenNodes : n.elseNodes); }

  Result<void> countPass() {
    if (++passes_ > kMaxLoopPasses) return fail(text::Sprintf("loop passes exceed %d", kMaxLoopPasses));
    return {};
  }

  Result<void> renderPass(const Node& n, LoopContext ctx) {
    if (Result<void> r = countPass(); !r) return r;
    loops_.push_back(std::move(ctx));
    Result<void> r = renderNodes(n.thenNodes);
    loops_.pop_back();
    return r;
  }

  Result<void> renderFor(const Node& n) {
    if (n.range) {
      if (n.rangeEnd < n.rangeStart) return {};
      // The passes are counted from 0 to end - start, which fits a uint64
      // even for a range over all int64 values.
      const uint64_t last = static_cast<uint64_t>(n.rangeEnd) - static_cast<uint64_t>(n.rangeStart);
      for (uint64_t k = 0;; k++) {
        LoopContext ctx;
        ctx.variable = n.variable;
        ctx.rangeValue = Value(static_cast<int64_t>(static_cast<uint64_t>(n.rangeStart) + k));
        ctx.index = Value(static_cast<int64_t>(k + 1));
        ctx.index0 = Value(static_cast<int64_t>(k));
        ctx.isFirst = Value(k == 0);
        ctx.isLast = Value(k == last);
        if (Result<void> r = renderPass(n, std::move(ctx)); !r) return r;
        if (k == last) break;
      }
      return {};
    }
    const Value* coll = getValue(n.path);
    if (!coll || coll->kind() != Value::Kind::List) return {};
    // Hold the list: a pass cannot change it, but the pointer came from a scope.
    const List& list = coll->AsList();
    for (size_t p = 0; p < list.size(); p++) {
      LoopContext ctx;
      ctx.variable = n.variable;
      ctx.value = &list[p];
      ctx.index = Value(static_cast<int64_t>(p + 1));
      ctx.index0 = Value(static_cast<int64_t>(p));
      ctx.isFirst = Value(p == 0);
      ctx.isLast = Value(p + 1 == list.size());
      if (Result<void> r = renderPass(n, std::move(ctx)); !r) return r;
    }
    return {};
  }

  Result<void> renderInclude(const Node& n) {
    if (!o_.Include) return fail(text::Sprintf("[INCLUDE %s]: this template cannot include others", n.text));
    if (idepth_ >= kMaxIncludeDepth) {
      return fail(text::Sprintf("[INCLUDE %s]: includes nested more than %d deep — a cycle", n.text, kMaxIncludeDepth));
    }
    Result<std::string> src = o_.Include(n.text);
    if (!src) return fail(text::Sprintf("[INCLUDE %s]: %v", n.text, src.error().Text()));
    Result<Template> t = Parse(*src);
    if (!t) return fail(text::Sprintf("[INCLUDE %s]: %v", n.text, t.error().Text()));
    idepth_++;
    Result<void> r = renderTree(*t);
    idepth_--;
    return r;
  }

  Result<void> renderTranslation(const Node& n) {
    if (tdepth_ >= kMaxTranslationDepth) {
      return fail(text::Sprintf("translation recursion depth exceeded for key %s", n.text));
    }
    std::string translated;
    if (o_.Translate) {
      translated = o_.Translate(n.text);
    } else if (!n.text.empty()) {
      translated = locale::translate(o_.Language, n.text);
      if (translated.empty() || translated == n.text) translated = locale::translate(o_.DefaultLanguage, n.text);
    }
    if (translated.empty() || translated == n.text) {
      out_ += translated;
      return {};
    }
    Result<Template> t = Parse(translated);
    if (!t) return fail(text::Sprintf("invalid translation template for key %s: %v", n.text, t.error().Text()));
    tdepth_++;
    Result<void> r = renderTree(*t);
    tdepth_--;
    return r;
  }

 public:
  Result<void> renderTree(const Template& t);

 private:
  const Map* data_;
  const Map* row_;
  const RenderOptions& o_;
  std::string& out_;
  const bool escape_;
  std::vector<LoopContext> loops_;
  int ndepth_ = 0, idepth_ = 0, tdepth_ = 0;
  int64_t passes_ = 0;
};

}  // namespace

const detail::Tree& TemplateAccess::tree(const Template& t) { return *t.tree_; }

namespace {
Result<void> Renderer::renderTree(const Template& t) { return renderNodes(TemplateAccess::tree(t).nodes); }
}  // namespace

std::shared_ptr<const Localizer> DefaultLocalizer() {
  // A pointer without an owner: copies touch no shared count, so threads
  // rendering at once do not contend on it.
  static const CultureLocalizer loc;
  return std::shared_ptr<const Localizer>(std::shared_ptr<const void>(), &loc);
}

Result<std::string> Template::Render(const Map* data, RenderOptions* opts) const { return Render(data, nullptr, opts); }

Result<std::string> Template::Render(const Map* data, const Map* row, RenderOptions* opts) const {
  RenderOptions local;
  RenderOptions& o = opts ? *opts : local;
  if (o.Language.empty()) o.Language = "en";
  if (o.DefaultLanguage.empty()) o.DefaultLanguage = "en";
  if (!o.Localizer) o.Localizer = DefaultLocalizer();
  if (o.MaxDepth == 0) o.MaxDepth = kDefaultMaxDepth;
  if (o.Escape != "" && o.Escape != "html" && o.Escape != "xml") {
    return std::unexpected(
        errorx::New(text::Sprintf("prose: invalid escape mode %q (want \"\", \"html\" or \"xml\")", o.Escape)));
  }
  std::string out;
  if (!tree_) return out;  // a Template not made by Parse is empty
  out.reserve(tree_->size * 5 / 4 + 64);
  Renderer r(data, row, o, out);
  if (Result<void> res = r.renderTree(*this); !res) return std::unexpected(res.error());
  return out;
}

}  // namespace vesk::prose
