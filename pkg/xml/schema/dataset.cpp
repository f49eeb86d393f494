#include "pkg/xml/schema/dataset.h"

#include <initializer_list>

#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/xmlread/reader.h"

namespace pkg::xml::schema {

using vesk::errorx::Errorf;

namespace {

constexpr std::string_view kAggs[] = {"sum", "count", "countDistinct", "avg", "min", "max"};
constexpr std::string_view kFormats[] = {"money", "int", "number", "percent"};
constexpr std::string_view kElapsedUnits[] = {"minutes", "hours", "days", "weeks"};

template <size_t N>
bool oneOf(std::string_view v, const std::string_view (&list)[N]) {
  for (auto x : list) {
    if (x == v) return true;
  }
  return false;
}

struct AttrInto {
  std::string_view name;
  std::string* into;
};

// Copies the listed attributes; a bare attribute not listed is refused
// (prefixed ones are namespaced and never unknown).
vesk::Error readAttrs(const vesk::xmlread::Element& el, std::initializer_list<AttrInto> attrs, std::string_view what) {
  for (const auto& a : el.Attrs()) {
    if (!a.Prefix().empty()) continue;
    bool known = false;
    for (const auto& want : attrs) {
      if (want.name == a.QName()) {
        *want.into = std::string(a.Value());
        known = true;
      }
    }
    if (!known) return Errorf("%s: unknown attribute %q", what, a.QName());
  }
  return {};
}

vesk::Error validateElapsed(const Dimension& d) {
  if (!d.Field.empty()) return Errorf("dataset: dimension %q: field and from/to are exclusive", d.Name);
  if (d.From.empty() || d.To.empty()) return Errorf("dataset: dimension %q: an elapsed dimension needs both from and to", d.Name);
  if (!oneOf(d.Unit, kElapsedUnits)) {
    return Errorf("dataset: dimension %q: unknown unit %q. Valid: %s", d.Name, d.Unit, "minutes, hours, days, weeks");
  }
  if (d.Buckets.size() < 2) {
    return Errorf("dataset: dimension %q: an elapsed dimension needs at least two buckets — the stretches it groups into",
                  d.Name);
  }
  bool havePrev = false;
  double prev = 0;
  std::string prevText;
  for (size_t i = 0; i < d.Buckets.size(); ++i) {
    const Bucket& b = *d.Buckets[i];
    bool last = i + 1 == d.Buckets.size();
    if (b.Label.empty()) return Errorf("dataset: dimension %q: every bucket needs a label", d.Name);
    if (!b.To.empty()) {
      if (last) return Errorf("dataset: dimension %q: the last bucket is the rest, so it carries no bound", d.Name);
      auto v = vesk::text::ParseFloat(b.To, 64);
      if (!v) return Errorf("dataset: dimension %q: bucket to=%q is not a number", d.Name, b.To);
      if (havePrev && !(*v > prev)) {
        return Errorf("dataset: dimension %q: the buckets go up, and %s does not come after %s", d.Name, b.To, prevText);
      }
      havePrev = true;
      prev = *v;
      prevText = b.To;
    } else if (!last) {
      return Errorf(
          "dataset: dimension %q: only the last bucket may be open ended; every other one says what it reaches to",
          d.Name);
    }
  }
  return {};
}

vesk::Error validateDimension(const Dimension& d) {
  if (!vesk::strutil::IsAlphanumeric(d.Name)) {
    return Errorf("dataset: dimension %q needs a plain alphanumeric name", d.Name);
  }
  if (d.Label.empty()) return Errorf("dataset: dimension %q: label is required", d.Name);
  if (!d.From.empty() || !d.To.empty()) return validateElapsed(d);
  if (d.Field.empty()) return Errorf("dataset: dimension %q: field is required", d.Name);
  if (!d.Unit.empty() || !d.Buckets.empty()) {
    return Errorf(
        "dataset: dimension %q: a unit and buckets belong to an elapsed dimension, which is declared with from and to "
        "instead of a field",
        d.Name);
  }
  return {};
}

vesk::Error validateMeasure(const Measure& m) {
  if (!vesk::strutil::IsAlphanumeric(m.Name)) return Errorf("dataset: measure %q needs a plain alphanumeric name", m.Name);
  if (m.Label.empty()) return Errorf("dataset: measure %q: label is required", m.Name);
  if (!m.Format.empty() && !oneOf(m.Format, kFormats)) {
    return Errorf("dataset: measure %q: unknown format %q", m.Name, m.Format);
  }
  if (!m.Fallback.empty() && m.Field.empty()) {
    return Errorf("dataset: measure %q: a fallback needs the field it falls back FROM", m.Name);
  }
  if (!m.Formula.empty()) {
    if (!m.Agg.empty() || !m.Field.empty() || !m.Expr.empty()) {
      return Errorf("dataset: measure %q: a formula takes no agg, field or expr", m.Name);
    }
    return {};
  }
  if (!oneOf(m.Agg, kAggs)) return Errorf("dataset: measure %q: unknown agg %q", m.Name, m.Agg);
  if (!m.Field.empty() && !m.Expr.empty()) return Errorf("dataset: measure %q: field and expr are exclusive", m.Name);
  if (m.Agg == "count") {
    if (!m.Field.empty() || !m.Expr.empty()) return Errorf("dataset: measure %q: count takes no field or expr", m.Name);
    return {};
  }
  if (m.Field.empty() && m.Expr.empty()) return Errorf("dataset: measure %q: %s needs a field or an expr", m.Name, m.Agg);
  return {};
}

}  // namespace

vesk::Error Dataset::Validate() const {
  if (Model.empty()) return vesk::errorx::New("dataset: model is required");
  if (Label.empty()) return vesk::errorx::New("dataset: label is required");
  std::vector<std::string_view> seen;
  auto taken = [&](std::string_view n) {
    for (auto s : seen) {
      if (s == n) return true;
    }
    return false;
  };
  for (const auto& d : Dimensions) {
    if (auto e = validateDimension(*d)) return e;
    if (taken(d->Name)) return Errorf("dataset: duplicate name %q", d->Name);
    seen.push_back(d->Name);
  }
  for (const auto& m : Measures) {
    if (auto e = validateMeasure(*m)) return e;
    if (taken(m->Name)) return Errorf("dataset: duplicate name %q", m->Name);
    seen.push_back(m->Name);
  }
  if (Measures.empty()) return vesk::errorx::New("dataset: at least one measure is required");
  return {};
}

vesk::Result<Dataset> ParseDatasetXML(std::string_view data) {
  auto doc = vesk::xmlread::Read(data);
  auto root = doc->DocumentElement("dataset");
  if (!root) return std::unexpected(Errorf("invalid XML syntax: %w", root.error()));
  Dataset ds;
  auto fail = [](vesk::Error e) -> vesk::Result<Dataset> { return std::unexpected(std::move(e)); };
  if (auto e = readAttrs(*root,
                         {{"model", &ds.Model}, {"label", &ds.Label}, {"description", &ds.Description}, {"filter", &ds.Filter}},
                         "dataset")) {
    return fail(e);
  }
  for (const auto& el : root->Children()) {
    if (el.Local() != "dimension") continue;
    auto d = std::make_shared<Dimension>();
    if (auto e = readAttrs(el,
                           {{"name", &d->Name}, {"field", &d->Field}, {"label", &d->Label}, {"from", &d->From},
                            {"to", &d->To}, {"unit", &d->Unit}},
                           "dataset: dimension")) {
      return fail(e);
    }
    for (const auto& b : el.Children()) {
      if (b.Local() != "bucket") continue;
      auto bucket = std::make_shared<Bucket>();
      if (auto e = readAttrs(b, {{"to", &bucket->To}, {"label", &bucket->Label}}, "dataset: bucket")) return fail(e);
      d->Buckets.push_back(std::move(bucket));
    }
    ds.Dimensions.push_back(std::move(d));
  }
  for (const auto& el : root->Children()) {
    if (el.Local() != "measure") continue;
    auto m = std::make_shared<Measure>();
    if (auto e = readAttrs(el,
                           {{"name", &m->Name}, {"label", &m->Label}, {"agg", &m->Agg}, {"field", &m->Field},
                            {"fallback", &m->Fallback}, {"expr", &m->Expr}, {"formula", &m->Formula},
                            {"format", &m->Format}},
                           "dataset: measure")) {
      return fail(e);
    }
    ds.Measures.push_back(std::move(m));
  }
  if (auto e = ds.Validate()) return fail(e);
  return ds;
}

std::string MarshalJSON(const Dataset& d) {
  vesk::jsonx::Writer w;
  auto opt = [&](std::string_view key, const std::string& v) {
    if (!v.empty()) w.Key(key).String(v);
  };
  w.BeginObject();
  opt("name", d.Name);
  w.Key("model").String(d.Model);
  w.Key("label").String(d.Label);
  opt("description", d.Description);
  opt("filter", d.Filter);
  w.Key("dimensions");
  if (d.Dimensions.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& dim : d.Dimensions) {
      w.BeginObject();
      w.Key("name").String(dim->Name);
      opt("field", dim->Field);
      w.Key("label").String(dim->Label);
      opt("from", dim->From);
      opt("to", dim->To);
      opt("unit", dim->Unit);
      if (!dim->Buckets.empty()) {
        w.Key("buckets").BeginArray();
        for (const auto& b : dim->Buckets) {
          w.BeginObject();
          opt("to", b->To);
          w.Key("label").String(b->Label);
          w.EndObject();
        }
        w.EndArray();
      }
      w.EndObject();
    }
    w.EndArray();
  }
  w.Key("measures");
  if (d.Measures.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& m : d.Measures) {
      w.BeginObject();
      w.Key("name").String(m->Name);
      w.Key("label").String(m->Label);
      opt("agg", m->Agg);
      opt("field", m->Field);
      opt("fallback", m->Fallback);
      opt("expr", m->Expr);
      opt("formula", m->Formula);
      opt("format", m->Format);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or("");
}

}  // namespace pkg::xml::schema
