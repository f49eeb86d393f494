#include "pkg/models/activity.h"

#include "vesk/jsonx/writer.h"
#include "vesk/strutil/strutil.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models {

using vesk::errorx::Errorf;

std::vector<std::string> ActivityEvent::Placeholders() const {
  std::vector<std::string> out;
  std::string_view s = Label;
  size_t pos = 0;
  while (true) {
    size_t open = s.find("{{", pos);
    if (open == std::string_view::npos) break;
    size_t close = s.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view name = vesk::text::TrimSpace(s.substr(open + 2, close - open - 2));
    if (!name.empty()) out.emplace_back(name);
    pos = close + 2;
  }
  return out;
}

vesk::Result<Activity> ParseActivityXML(std::string_view data) {
  auto doc = vesk::xmlread::Read(data);
  auto root = doc->DocumentElement("activity");
  if (!root) return std::unexpected(Errorf("invalid XML syntax: %w", root.error()));
  Activity out;
  int64_t i = 0;
  for (const auto& el : root->Children()) {
    if (el.Local() != "event") continue;
    auto ev = std::make_shared<ActivityEvent>();
    for (const auto& a : el.Attrs()) {
      if (!a.Prefix().empty()) continue;
      std::string_view n = a.QName();
      if (n == "name") {
        ev->Name = a.Value();
      } else if (n == "label") {
        ev->Label = a.Value();
      } else if (n == "icon") {
        ev->Icon = a.Value();
      } else if (n == "variant") {
        ev->Variant = a.Value();
      } else {
        return std::unexpected(Errorf("event[%d]: unknown attribute %q", i, n));
      }
    }
    if (ev->Name.empty()) return std::unexpected(Errorf("event[%d]: name is required", i));
    if (!vesk::strutil::IsAlphanumeric(ev->Name)) {
      return std::unexpected(Errorf("event[%d]: %q is not a valid name (alphanumeric only)", i, ev->Name));
    }
    if (ev->Label.empty()) return std::unexpected(Errorf("event[%d]: label is required", i));
    for (const auto& prev : out.Events) {
      if (prev->Name == ev->Name) return std::unexpected(Errorf("event[%d]: %q is declared twice", i, ev->Name));
    }
    out.Events.push_back(std::move(ev));
    ++i;
  }
  return out;
}

vesk::Error ValidateActivityXML(std::string_view data) {
  auto r = ParseActivityXML(data);
  return r ? vesk::Error() : r.error();
}

std::string MarshalJSON(const Activity& a) {
  vesk::jsonx::Writer w;
  w.BeginObject();
  if (!a.Events.empty()) {
    w.Key("events").BeginArray();
    for (const auto& e : a.Events) {
      w.BeginObject();
      w.Key("name").String(e->Name);
      if (!e->Module.empty()) w.Key("module").String(e->Module);
      w.Key("label").String(e->Label);
      if (!e->Icon.empty()) w.Key("icon").String(e->Icon);
      if (!e->Variant.empty()) w.Key("variant").String(e->Variant);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish().value_or("");
}

}  // namespace pkg::models
