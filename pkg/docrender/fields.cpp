#include <algorithm>
#include <set>

#include "pkg/docrender/docrender.h"
#include "pkg/docrender/internal.h"
#include "vesk/jsonx/writer.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::docrender {

using vesk::Result;

namespace {

const std::vector<std::string> kLogoOptions = {"logoRight", "logoLeft", "logoTop", "bar"};

template <class... A>
vesk::Error fail(std::string_view format, const A&... args) {
  return vesk::errorx::New("design: " + vesk::text::Sprintf(format, args...));
}

Result<void> setParagraph(Document& doc, int64_t number, std::string_view lang, std::string_view words) {
  int64_t n = 0;
  for (Section& s : doc.Sections) {
    if (s.Kind != "paragraph" || ++n != number) continue;
    std::map<std::string, std::string>& values = s.Text.values;
    if (!words.empty()) {
      values[std::string(lang)] = words;
      return {};
    }
    auto it = values.find(std::string(lang));
    if (it == values.end()) return {};
    if (values.size() == 1) {
      return std::unexpected(fail("paragraph %d would say nothing — remove it in the code instead", number));
    }
    values.erase(it);
    return {};
  }
  return std::unexpected(fail("there is no paragraph %d", number));
}

}  // namespace

std::vector<Field> Fields(const Document& doc, std::string_view lang) {
  std::vector<Field> out;
  out.push_back({.Name = "accent", .Kind = "color", .Value = doc.Accent, .Options = {}});
  int n = 0;
  for (const Section& s : doc.Sections) {
    if (s.Kind == "header") {
      out.push_back({.Name = "logo", .Kind = "choice", .Value = s.Layout, .Options = kLogoOptions});
    } else if (s.Kind == "paragraph") {
      auto it = s.Text.values.find(std::string(lang));
      out.push_back({.Name = "paragraph" + std::to_string(++n),
                     .Kind = "text",
                     .Value = it == s.Text.values.end() ? std::string() : it->second,
                     .Options = {}});
    }
  }
  return out;
}

std::string FieldsJSON(const std::vector<Field>& fields) {
  vesk::jsonx::Writer w({.indent = {}, .escape_html = true});  // as Go's Marshal
  w.BeginArray();
  for (const Field& f : fields) {
    w.BeginObject().Key("name").String(f.Name).Key("kind").String(f.Kind).Key("value").String(f.Value);
    if (!f.Options.empty()) {
      w.Key("options").BeginArray();
      for (const std::string& o : f.Options) w.String(o);
      w.EndArray();
    }
    w.EndObject();
  }
  w.EndArray();
  return w.Finish().value_or("[]");  // only texts: nothing can fail
}

std::vector<std::string> Languages(const Document& doc) {
  std::set<std::string> others;
  for (const Section& s : doc.Sections) {
    if (s.Kind != "paragraph") continue;
    for (const auto& [code, words] : s.Text.values) {
      if (code != doc.Lang) others.insert(code);
    }
  }
  std::vector<std::string> out{doc.Lang};
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

Result<void> SetField(Document& doc, std::string_view lang, std::string_view name, std::string_view value) {
  if (!isLangCode(lang)) return std::unexpected(fail("a language is a two-letter code, not %q", lang));
  if (name == "accent") {
    if (!isAccent(value)) return std::unexpected(fail("accent is a #rrggbb colour, not %q", value));
    doc.Accent = lower(value);
    return {};
  }
  if (name == "logo") {
    if (std::find(kLogoOptions.begin(), kLogoOptions.end(), value) == kLogoOptions.end()) {
      return std::unexpected(fail("<header layout> is one of %s, not %q", "logoRight, logoLeft, logoTop, bar", value));
    }
    for (Section& s : doc.Sections) {
      if (s.Kind == "header") {
        s.Layout = value;
        return {};
      }
    }
    return std::unexpected(fail("it has no <header>, so there is no logo to place"));
  }
  if (name.starts_with("paragraph")) {
    // A number that does not fit an int64 names no field either.
    Result<int64_t> n = vesk::text::Atoi(name.substr(std::string_view("paragraph").size()));
    if (!n || *n <= 0) return std::unexpected(fail("no field %q", name));
    return setParagraph(doc, *n, lang, vesk::text::TrimSpace(value));
  }
  return std::unexpected(fail("no field %q (accent, logo, paragraph1…)", name));
}

}  // namespace pkg::docrender
