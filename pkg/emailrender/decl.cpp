#include <algorithm>
#include <array>

#include "pkg/emailrender/decl.h"
#include "pkg/emailrender/parser.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/timex/layout.h"

namespace pkg::emailrender {

using vesk::Result;
using vesk::xmlread::Element;
using vesk::xmlread::TextTokens;

namespace {

constexpr std::array<std::string_view, 7> kFieldTypes = {"string", "text", "number", "date", "money", "url", "list"};

bool isFieldType(std::string_view t) {
  return std::find(kFieldTypes.begin(), kFieldTypes.end(), t) != kFieldTypes.end();
}

template <class... A>
vesk::Error fail(std::string_view format, const A&... args) {
  return vesk::errorx::New(vesk::text::Sprintf(format, args...));
}

// The first start tag of the file, or the reader's failure ("EOF" for a
// file with no element).
Result<Element> firstStart(parser& p, const vesk::xmlread::Document& doc, std::string_view what,
                           std::string_view name) {
  TextTokens::Token t = p.tokens().Next();
  while (t.kind == TextTokens::Kind::Text) t = p.tokens().Next();
  if (t.kind == TextTokens::Kind::Start) return t.element;
  if (t.kind == TextTokens::Kind::Error && doc.Err()) {
    return std::unexpected(vesk::errorx::Errorf("%s %q: %w", what, name, doc.Err()));
  }
  return std::unexpected(fail("%s %q: EOF", what, name));
}

}  // namespace

Result<Field> parser::field(Element e) {
  Field f;
  for (vesk::xmlread::Attr a : e.Attrs()) {
    const std::string_view n = a.Local();
    if (n == "name") f.Name = a.Value();
    else if (n == "type") f.Type = a.Value();
    else if (n == "label") f.Label = a.Value();
    else if (n == "example") f.Example = a.Value();
    else return std::unexpected(errorf("unknown field attribute %q", n));
  }
  for (;;) {
    std::optional<Element> c = VOK_TRY(nextChild("field"));
    if (!c) return f;
    if (c->Local() != "field") return std::unexpected(errorf("unknown element <%s> inside a field", c->Local()));
    f.Fields.push_back(VOK_TRY(field(*c)));
  }
}

Result<void> checkExample(const Field& f, std::string_view name) {
  if (f.Example.empty()) return {};
  if (f.Type == "date") {
    if (!vesk::timex::Parse("2006-01-02", f.Example)) {
      return std::unexpected(fail("email %s: the example of %q is not a day (2026-10-30): %q", name, f.Name, f.Example));
    }
  } else if (f.Type == "number" || f.Type == "money") {
    if (!vesk::text::ParseFloat(f.Example, 64)) {
      return std::unexpected(fail("email %s: the example of %q is not a number: %q", name, f.Name, f.Example));
    }
  } else if (f.Type == "url" || f.Type == "list") {
    return std::unexpected(fail("email %s: field %q is a %s and takes no example", name, f.Name, f.Type));
  }
  return {};
}

Result<void> checkFields(std::vector<Field>& fields, std::string_view name, bool inRow) {
  for (Field& f : fields) {
    if (f.Type.empty()) f.Type = "string";
    if (f.Name.empty()) return std::unexpected(fail("email %s: a field needs a name", name));
    if (f.Label.empty()) return std::unexpected(fail("email %s: field %q needs a label", name, f.Name));
    if (!isFieldType(f.Type)) return std::unexpected(fail("email %s: field %q has unknown type %q", name, f.Name, f.Type));
    VOK_CHECK(checkExample(f, name));
    if (f.Type != "list") {
      if (!f.Fields.empty()) {
        return std::unexpected(fail("email %s: field %q is a %s, only a list holds fields", name, f.Name, f.Type));
      }
      continue;
    }
    if (inRow) return std::unexpected(fail("email %s: %q is a list inside a list, which no block renders", name, f.Name));
    if (f.Fields.empty()) return std::unexpected(fail("email %s: list %q declares no fields", name, f.Name));
    VOK_CHECK(checkFields(f.Fields, std::string(name) + "." + f.Name, true));
  }
  return {};
}

Result<Decl> ParseDecl(std::string_view name, std::string_view data) {
  auto x = vesk::xmlread::Read(data, {.keepWhitespace = true, .rootOnly = true});
  parser p(*x, std::string(name));
  Element root = VOK_TRY(firstStart(p, *x, "email", name));
  if (root.Local() != "email") {
    return std::unexpected(fail("email %q: the root element is <%s>, expected <email>", name, root.Local()));
  }
  Decl d;
  d.Name = name;
  d.Category = "transactional";
  for (vesk::xmlread::Attr a : root.Attrs()) {
    const std::string_view n = a.Local();
    if (n == "label") d.Label = a.Value();
    else if (n == "category") d.Category = a.Value();
    else if (n == "description") d.Description = a.Value();
    else return std::unexpected(fail("email %q: unknown attribute %q", name, n));
  }
  if (d.Label.empty()) return std::unexpected(fail("email %q: label is required", name));
  if (d.Category != "transactional" && d.Category != "commercial") {
    return std::unexpected(
        fail("email %q: category must be %q or %q, got %q", name, "transactional", "commercial", d.Category));
  }
  for (;;) {
    std::optional<Element> c = VOK_TRY(p.nextChild("email"));
    if (!c) break;
    const std::string_view n = c->Local();
    if (n == "field") {
      d.Fields.push_back(VOK_TRY(p.field(*c)));
    } else if (n == "document") {
      if (d.Document) return std::unexpected(fail("email %q: a message declares one document", name));
      d.Document = std::make_shared<Document>(VOK_TRY(p.document(*c)));
    } else {
      return std::unexpected(fail("email %q: unknown element <%s>", name, n));
    }
  }
  VOK_CHECK(checkFields(d.Fields, name, false));
  return d;
}

Result<Contribution> ParseContribution(std::string_view name, std::string_view data) {
  auto x = vesk::xmlread::Read(data, {.keepWhitespace = true, .rootOnly = true});
  parser p(*x, std::string(name));
  Element root = VOK_TRY(firstStart(p, *x, "email contribution", name));
  if (root.Local() != "email") {
    return std::unexpected(fail("email contribution %q: the root element is <%s>, expected <email>", name, root.Local()));
  }
  for (vesk::xmlread::Attr a : root.Attrs()) {
    return std::unexpected(fail(
        "email contribution %q: %q belongs to the module that declares the message — a contribution carries no "
        "attributes",
        name, a.Local()));
  }
  Contribution c;
  c.Event = name;
  for (;;) {
    std::optional<Element> e = VOK_TRY(p.nextChild("email"));
    if (!e) break;
    const std::string_view n = e->Local();
    if (n == "field") {
      c.Fields.push_back(VOK_TRY(p.field(*e)));
    } else if (n == "section") {
      c.Sections.push_back(VOK_TRY(p.section(*e)));
    } else {
      return std::unexpected(
          fail("email contribution %q: a contribution holds <field> and <section>, not <%s>", name, n));
    }
  }
  VOK_CHECK(checkFields(c.Fields, name, false));
  if (c.Fields.empty()) return std::unexpected(fail("email contribution %q declares no field", name));
  return c;
}

void Contribution::PrefixSectionIDs() {
  for (Section& s : Sections) s.ID = Module + "_" + s.ID;
}

void WriteJSON(vesk::jsonx::Writer& w, const Field& f) {
  w.BeginObject().Key("name").String(f.Name);
  if (!f.Type.empty()) w.Key("type").String(f.Type);
  w.Key("label").String(f.Label);
  if (!f.Example.empty()) w.Key("example").String(f.Example);
  if (!f.Fields.empty()) {
    w.Key("fields").BeginArray();
    for (const Field& c : f.Fields) WriteJSON(w, c);
    w.EndArray();
  }
  w.EndObject();
}

void WriteJSON(vesk::jsonx::Writer& w, const Decl& d) {
  w.BeginObject().Key("label").String(d.Label);
  if (!d.Description.empty()) w.Key("description").String(d.Description);
  if (!d.Category.empty()) w.Key("category").String(d.Category);
  if (!d.Fields.empty()) {
    w.Key("fields").BeginArray();
    for (const Field& f : d.Fields) WriteJSON(w, f);
    w.EndArray();
  }
  w.EndObject();
}

std::string ToJSON(const Decl& d) {
  vesk::jsonx::Writer w({.indent = {}, .escape_html = true});  // as Go's Marshal
  WriteJSON(w, d);
  return w.Finish().value_or("{}");  // only texts: nothing can fail
}

}  // namespace pkg::emailrender
