#include "pkg/models/view.h"

#include "pkg/models/internal.h"
#include "pkg/xml/schema/validate.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace pkg::models {

using vesk::errorx::Errorf;
using vesk::xmlread::Element;

namespace {

std::string attrOf(const Element& el, std::string_view name) { return std::string(el.Attr(name).value_or("")); }
std::string firstAttrOf(const Element& el, std::string_view name) {
  return std::string(el.FirstAttr(name).value_or(""));
}

vesk::Error wrap(vesk::Error e, std::string phrase) { return vesk::errorx::Wrap(std::move(e), std::move(phrase)); }

// The last direct child of this local name, or null.
Element lastChild(const Element& el, std::string_view local) {
  Element found;
  for (const auto& c : el.Children()) {
    if (c.Local() == local) found = c;
  }
  return found;
}

vesk::Result<std::vector<Action>> parseActions(const std::vector<Element>& els) {
  std::vector<Action> out;
  for (const auto& el : els) {
    auto a = parseAction(el);
    if (!a) return std::unexpected(a.error());
    out.push_back(std::move(*a));
  }
  return out;
}

std::vector<Element> childrenNamed(const Element& el, std::string_view local) {
  std::vector<Element> out;
  for (const auto& c : el.Children()) {
    if (c.Local() == local) out.push_back(c);
  }
  return out;
}

vesk::Result<std::vector<RelatedList>> parseRelatedLists(const std::vector<Element>& els) {
  std::vector<RelatedList> out;
  for (const auto& el : els) {
    RelatedList rl;
    rl.Ref = attrOf(el, "ref");
    auto fail = [&](vesk::Error e) -> vesk::Result<std::vector<RelatedList>> {
      return std::unexpected(wrap(std::move(e), "relatedList " + rl.Ref));
    };
    auto hidden = parseBool("hidden", el.Attr("hidden").value_or(""), false);
    if (!hidden) return fail(hidden.error());
    if (*hidden) continue;
    auto aside = parseBool("aside", el.Attr("aside").value_or(""), false);
    if (!aside) return fail(aside.error());
    auto hie = parseBool("hideIfEmpty", el.Attr("hideIfEmpty").value_or(""), false);
    if (!hie) return fail(hie.error());
    auto actions = parseActions(childrenNamed(el, "action"));
    if (!actions) return fail(actions.error());
    for (const auto& c : childrenNamed(el, "field")) {
      std::string name = attrOf(c, "name");
      if (name.empty()) return std::unexpected(Errorf("relatedList %s: a <field> needs a name", rl.Ref));
      rl.Columns.push_back(RelatedListColumn{std::move(name), attrOf(c, "label")});
    }
    rl.Field = attrOf(el, "field");
    rl.Label = attrOf(el, "label");
    rl.HideIf = attrOf(el, "hideIf");
    rl.HideIfEmpty = *hie;
    rl.CreateIf = attrOf(el, "createIf");
    rl.SumLabel = attrOf(el, "sumLabel");
    rl.Aside = *aside;
    rl.Actions = std::move(*actions);
    out.push_back(std::move(rl));
  }
  return out;
}

// One pass over a detail's layout: the counters run across all levels.
class LayoutWalk {
 public:
  explicit LayoutWalk(Model& m) : m_(m) {}

  vesk::Result<std::vector<LayoutNode>> level(const Element& parent) {
    std::vector<LayoutNode> nodes;
    int64_t loose = 0;
    for (const auto& el : parent.Children()) {
      std::string_view tag = el.Local();
      if (tag != "field" && tag != "composite") loose = 0;
      if (tag == "field" || tag == "composite") {
        if (loose == 0) {
          loose = ++group_;
          LayoutNode g;
          g.Kind = "group";
          g.GroupId = loose;
          nodes.push_back(std::move(g));
        }
        vesk::Error e = tag == "field" ? placeField(readRawField(el), loose, "", "", 0, "") : placeComposite(el, loose, "");
        if (e) return std::unexpected(e);
      } else if (tag == "group") {
        int64_t id = ++group_;
        std::string label = attrOf(el, "label");
        for (const auto& c : el.Children()) {
          vesk::Error e;
          if (c.Local() == "field") e = placeField(readRawField(c), id, label, "", 0, "");
          if (c.Local() == "composite") e = placeComposite(c, id, label);
          if (e) return std::unexpected(e);
        }
        int64_t cols = 0;
        if (std::string v = attrOf(el, "cols"); !v.empty()) {
          auto n = vesk::text::Atoi(v);
          if (!n) return std::unexpected(Errorf("group %q: invalid cols=%q: %w", label, v, n.error()));
          cols = *n;
        }
        auto hidden = parseBool("hidden", el.Attr("hidden").value_or(""), false);
        if (!hidden) return std::unexpected(wrap(hidden.error(), vesk::text::Sprintf("group %q", label)));
        if (!*hidden) {
          LayoutNode g;
          g.Kind = "group";
          g.GroupId = id;
          g.Cols = cols;
          g.HideIf = attrOf(el, "hideIf");
          g.ReadonlyIf = attrOf(el, "readonlyIf");
          nodes.push_back(std::move(g));
        }
      } else if (tag == "row" || tag == "col" || tag == "card") {
        auto hidden = layoutHidden(el);
        if (!hidden) return std::unexpected(hidden.error());
        auto children = level(el);
        if (!children) return children;
        if (!*hidden) {
          LayoutNode n;
          n.Kind = std::string(tag);
          n.Children = std::move(*children);
          n.HideIf = firstAttrOf(el, "hideIf");
          if (tag == "card") n.Title = firstAttrOf(el, "title");
          nodes.push_back(std::move(n));
        }
      } else if (tag == "slot") {
        if (++slots_ > 1) return std::unexpected(Errorf("model %q: a <detail> has one <slot/> at most", m_.Name));
        LayoutNode n;
        n.Kind = "slot";
        nodes.push_back(std::move(n));
      } else if (tag == "banner") {
        std::string text = firstAttrOf(el, "text");
        if (text.empty()) return std::unexpected(Errorf("model %q: a <banner> needs a text attribute", m_.Name));
        std::string variant = firstAttrOf(el, "variant");
        if (!variant.empty() && variant != "success" && variant != "error" && variant != "warning" && variant != "info" &&
            variant != "neutral") {
          return std::unexpected(Errorf(
              "model %q: <banner> variant %q is not success, error, warning, info or neutral", m_.Name, variant));
        }
        LayoutNode n;
        n.Kind = "banner";
        n.Text = std::move(text);
        n.Title = firstAttrOf(el, "title");
        n.Variant = std::move(variant);
        n.Link = firstAttrOf(el, "link");
        n.Href = firstAttrOf(el, "href");
        n.HideIf = firstAttrOf(el, "hideIf");
        n.BannerId = ++banner_;
        nodes.push_back(std::move(n));
      } else if (tag == "header") {
        for (const auto& c : el.Children()) {
          if (c.Local() != "field") continue;
          if (auto e = markHeader(attrOf(c, "name"))) return std::unexpected(e);
        }
      }
      // Anything else (section, relatedList, actions, action) is read elsewhere.
    }
    return nodes;
  }

 private:
  vesk::Error placeField(RawField raw, int64_t group, const std::string& groupLabel, const std::string& widget,
                         int64_t composite, const std::string& compositeLabel) {
    const std::string name = raw.Get("name");
    if (name.empty()) return Errorf("model %q: <detail> has a <field> with no name", m_.Name);
    Field* f = m_.Field(name);
    if (!f) return Errorf("model %q: <detail> references unknown field %q", m_.Name, name);
    f->GroupId = group;
    f->Group = groupLabel;
    f->Composite = widget;
    f->CompositeId = composite;
    f->CompositeLabel = compositeLabel;
    f->DetailOrder = ++order_;
    f->HideIf = raw.Get("hideIf");
    f->ReadonlyIf = raw.Get("readonlyIf");
    if (const std::string& v = raw.Get("colspan"); !v.empty()) {
      auto n = vesk::text::Atoi(v);
      if (!n) return Errorf("field %q: invalid colspan=%q: %w", name, v, n.error());
      f->Colspan = *n;
    }
    if (const std::string& v = raw.Get("height"); !v.empty()) {
      auto n = vesk::text::Atoi(v);
      if (!n) return Errorf("field %q: invalid height=%q: %w", name, v, n.error());
      f->Height = *n;
    }
    f->uiOverrides.push_back(std::move(raw));
    if (f->Translatable) {
      // Copies: the loop below may not invalidate f, but keep it plain.
      std::string group_label = f->Group;
      int64_t colspan = f->Colspan;
      for (auto& s : m_.Fields) {
        if (s.TranslationOf != name) continue;
        s.GroupId = group;
        s.Group = group_label;
        s.Colspan = colspan;
        s.DetailOrder = ++order_;
      }
    }
    return {};
  }

  vesk::Error placeComposite(const Element& el, int64_t group, const std::string& groupLabel) {
    std::string widget = attrOf(el, "widget");
    if (widget.empty()) return Errorf("model %q: a <composite> needs a widget attribute", m_.Name);
    int64_t id = ++composite_;
    std::string hideIf = attrOf(el, "hideIf");
    std::string colspan = attrOf(el, "colspan");
    std::string label = attrOf(el, "label");
    for (const auto& c : el.Children()) {
      if (c.Local() != "field") continue;
      RawField raw = readRawField(c);
      if (raw.Get("hideIf").empty()) raw.Attrs["hideIf"] = hideIf;
      if (raw.Get("colspan").empty()) raw.Attrs["colspan"] = colspan;
      if (auto e = placeField(std::move(raw), group, groupLabel, widget, id, label)) return e;
    }
    return {};
  }

  vesk::Error markHeader(const std::string& name) {
    if (name.empty()) return Errorf("model %q: <header> has a <field> with no name", m_.Name);
    Field* f = m_.Field(name);
    if (!f) return Errorf("model %q: <header> references unknown field %q", m_.Name, name);
    bool saves = (m_.Insertable && !m_.Readonly) || (m_.Updatable && !m_.Readonly);
    if (saves && f->Required && !f->Internal) {
      return Errorf(
          "model %q: <header> field %q is required — a header field paints as a badge, never as a form field, so a "
          "save could never carry it and every write would fail with %q is required; move it into a <group> (a badge "
          "is for what the record fills by itself: a status, a computed state)",
          m_.Name, name, name);
    }
    f->Header = true;
    f->DetailOrder = ++order_;
    return {};
  }

  Model& m_;
  int64_t group_ = 0, order_ = 0, composite_ = 0, banner_ = 0, slots_ = 0;
};

vesk::Error applyListBlock(const Element& list, Model& m) {
  std::vector<ListColumn> cols;
  for (const auto& el : list.Children()) {
    if (el.Local() != "field") continue;
    RawField raw = readRawField(el);
    const std::string name = raw.Get("name");
    Field* f = m.Field(name);
    if (!f) {
      if (IsRefFieldAliasName(m.Fields, name)) {
        if (!raw.Get("sum").empty()) {
          return Errorf("model %q: <list> column %q: a refFields alias cannot be summed", m.Name, name);
        }
      } else {
        return Errorf("model %q: <list> references unknown field %q", m.Name, name);
      }
    } else {
      auto sum = parseBool("sum", raw.Get("sum"), false);
      if (!sum) return wrap(sum.error(), vesk::text::Sprintf("column %q", name));
      f->Sum = *sum;
      f->uiOverrides.push_back(raw);
    }
    auto hidden = parseBool("hidden", raw.Get("hidden"), false);
    if (!hidden) return wrap(hidden.error(), vesk::text::Sprintf("column %q", name));
    if (!*hidden) cols.push_back(ListColumn{name, raw.Get("label"), raw.Get("hideIf")});
  }
  m.ListColumns = std::move(cols);
  if (std::string sort = attrOf(list, "sort"); !sort.empty()) m.DefaultOrder = sort;
  auto rd = parseBool("rowDelete", list.Attr("rowDelete").value_or(""), false);
  if (!rd) return wrap(rd.error(), vesk::text::Sprintf("model %q: <list>", m.Name));
  m.RowDelete = *rd;
  return {};
}

vesk::Error applyDetailBlock(const Element& detail, Model& m) {
  // Flags.
  for (auto [name, into] : {std::pair<const char*, bool*>{"returnOnSave", &m.ReturnOnSave},
                            {"alwaysEditable", &m.AlwaysEditable},
                            {"dialog", &m.Dialog}}) {
    auto b = parseBool(name, detail.Attr(name).value_or(""), false);
    if (!b) return b.error();
    *into = *b;
  }
  m.EditIf = attrOf(detail, "editIf");
  if (std::string hideIf = attrOf(detail, "hideIf"); !hideIf.empty()) {
    if (m.Extends.empty()) {
      return Errorf("model %q: <detail> hideIf hides an extension card, and this model extends nothing", m.Name);
    }
    m.HideIf = hideIf;
  }
  std::string style = attrOf(detail, "formStyle");
  if (!style.empty() && style != "grid" && style != "settings") {
    return Errorf("model %q: <detail> formStyle %q is not grid or settings", m.Name, style);
  }
  m.FormStyle = style;
  // Actions.
  if (!childrenNamed(detail, "action").empty()) return vesk::errorx::New("<action> goes inside <actions>");
  auto blocks = childrenNamed(detail, "actions");
  if (blocks.size() > 1) return vesk::errorx::New("declare ONE <actions> block");
  if (blocks.size() == 1) {
    auto actions = parseActions(childrenNamed(blocks[0], "action"));
    if (!actions) return actions.error();
    m.Actions = std::move(*actions);
  }
  // Layout.
  LayoutWalk walk(m);
  auto layout = walk.level(detail);
  if (!layout) return layout.error();
  if (!layout->empty()) m.Layout = std::move(*layout);
  // Related lists.
  if (auto rls = childrenNamed(detail, "relatedList"); !rls.empty()) {
    auto parsed = parseRelatedLists(rls);
    if (!parsed) return parsed.error();
    m.RelatedLists = std::move(*parsed);
  }
  // Sections.
  std::vector<Section> sections;
  for (const auto& el : childrenNamed(detail, "section")) {
    std::string name(vesk::text::TrimSpace(el.Attr("name").value_or("")));
    if (name.empty()) return vesk::errorx::New("<section> needs a name");
    for (const auto& s : sections) {
      if (s.Name == name) return Errorf("<section name=%q> declared twice", name);
    }
    std::string field(vesk::text::TrimSpace(el.Attr("field").value_or("")));
    if (!field.empty()) {
      if (!m.Extends.empty()) return Errorf("<section name=%q>: an extension cannot hand over a field", name);
      if (!m.Field(field)) return Errorf("<section name=%q field=%q>: no such field", name, field);
    }
    sections.push_back(Section{std::move(name), std::move(field)});
  }
  if (!sections.empty()) m.Sections = std::move(sections);
  return {};
}

}  // namespace

vesk::Result<Action> parseAction(const Element& el) {
  Action a;
  a.Name = attrOf(el, "name");
  a.Label = attrOf(el, "label");
  if (a.Name.empty()) return std::unexpected(vesk::errorx::New("action: name attribute is required"));
  if (a.Label.empty()) return std::unexpected(Errorf("action %s: label attribute is required", a.Name));
  for (char c : a.Name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return std::unexpected(Errorf("action %s: name must be alphanumeric", a.Name));
    }
  }
  a.Placement = attrOf(el, "placement");
  if (!a.Placement.empty() && a.Placement != "button" && a.Placement != "menu") {
    return std::unexpected(
        Errorf("action %s: placement=%q is invalid (must be 'button' or 'menu')", a.Name, a.Placement));
  }
  auto sel = parseBool("selection", el.Attr("selection").value_or(""), false);
  if (!sel) return std::unexpected(wrap(sel.error(), "action " + a.Name));
  a.Handler = attrOf(el, "handler");
  a.Icon = attrOf(el, "icon");
  a.Group = attrOf(el, "group");
  a.Variant = attrOf(el, "variant");
  a.VisibleIf = attrOf(el, "visibleIf");
  a.DisabledIf = attrOf(el, "disabledIf");
  a.Perm = attrOf(el, "perm");
  a.Selection = *sel;
  return a;
}

vesk::Result<bool> layoutHidden(const Element& el) {
  auto b = parseBool("hidden", el.FirstAttr("hidden").value_or(""), false);
  if (!b) return std::unexpected(wrap(b.error(), "<" + std::string(el.Local()) + ">"));
  return *b;
}

vesk::Error applyViewDocument(const vesk::xmlread::Document& doc, Model& m) {
  if (auto v = pkg::xml::schema::ValidateViewXML(doc); !v) return v.error();
  auto root = doc.DocumentElement("views");
  if (!root) return root.error();
  if (Element list = lastChild(*root, "list")) {
    if (auto e = applyListBlock(list, m)) return wrap(e, "<list>");
  }
  if (Element detail = lastChild(*root, "detail")) {
    if (auto e = applyDetailBlock(detail, m)) return wrap(e, "<detail>");
  }
  for (const auto& f : m.Fields) {
    auto ui = f.ForUI();
    if (!ui) return ui.error();
  }
  return {};
}

vesk::Error ApplyViewXML(std::string_view data, Model& m) {
  auto doc = vesk::xmlread::Read(data);
  return applyViewDocument(*doc, m);
}

vesk::Error loadModelViews(vesk::vfs::FS& fs, std::string_view moduleDir, std::string_view fileName, Model& m) {
  std::string path = vesk::vfs::Join(moduleDir, "views", std::string(fileName) + ".xml");
  auto data = vesk::vfs::ReadAll(fs, path);
  if (!data) {
    if (vesk::errorx::IsKind(data.error(), vesk::errorx::Kind::NotExist)) return {};
    return Errorf("read %s: %w", path, data.error());
  }
  if (auto e = ApplyViewXML(*data, m)) return Errorf("%s: %w", path, e);
  return {};
}

}  // namespace pkg::models
