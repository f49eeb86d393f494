#include "pkg/xml/schema/schema.h"

#include <algorithm>
#include <deque>

#include "vesk/text/gofmt.h"
#include "vesk/xmlread/tokens.h"

namespace pkg::xml::schema {

using vesk::Error;
using vesk::Result;
using vesk::errorx::Errorf;
using vesk::errorx::New;
using vesk::xmlread::Element;
using vesk::xmlread::Tokens;

void SchemaElement::AddAttr(std::string_view name, bool required) {
  if (attr_index_.emplace(std::string(name), Attrs.size()).second) Attrs.emplace_back(name);
  if (required && std::find(RequiredAttrs.begin(), RequiredAttrs.end(), name) == RequiredAttrs.end()) {
    RequiredAttrs.emplace_back(name);
  }
}

void SchemaElement::PutChild(std::string_view name, SchemaElement* child) {
  auto [it, added] = child_index_.emplace(std::string(name), Children.size());
  if (added) {
    Children.emplace_back(std::string(name), child);
  } else {
    Children[it->second].second = child;
  }
}

namespace {

// Owns every element of one loaded schema.
struct Arena {
  std::deque<SchemaElement> elements;
};

// Reads one `element` declaration whose start tag was just read. Recursion
// follows the document's nesting, which the reader caps.
Result<SchemaElement*> parseSchemaElement(Tokens& t, Element start, Arena& arena) {
  std::string_view ref = start.Attr("ref").value_or("");
  std::string_view name = start.Attr("name").value_or("");
  if (!ref.empty()) {
    size_t slash = ref.rfind('/');
    name = slash == std::string_view::npos ? ref : ref.substr(slash + 1);
  }
  if (name.empty()) return std::unexpected(New("schema: <element> missing 'name' attribute"));
  SchemaElement& el = arena.elements.emplace_back();
  el.Name = std::string(name);
  el.Ref = std::string(ref);
  while (true) {
    Tokens::Token tok = t.Next();
    switch (tok.kind) {
      case Tokens::Kind::Eof:
      case Tokens::Kind::Error:
        return std::unexpected(Errorf("schema: unexpected end in element %q", el.Name));
      case Tokens::Kind::End:
        return &el;
      case Tokens::Kind::Start: {
        std::string_view tag = tok.element.Local();
        if (tag == "attr") {
          std::string_view an = tok.element.Attr("name").value_or("");
          if (an.empty()) return std::unexpected(Errorf("schema: <attr> missing 'name' in element %q", el.Name));
          el.AddAttr(an, tok.element.Attr("required") == "true");
          VOK_CHECK(t.Skip());
        } else if (tag == "element") {
          SchemaElement* child = VOK_TRY(parseSchemaElement(t, tok.element, arena));
          el.PutChild(child->Name, child);
        } else {
          return std::unexpected(Errorf("schema: unexpected tag <%s> in element %q", tag, el.Name));
        }
        break;
      }
    }
  }
}

SchemaElement* lookupElement(std::string_view ref, const std::vector<SchemaElement*>& chain, SchemaElement* root) {
  if (ref.find('/') != std::string_view::npos) {
    const SchemaElement* cur = root;
    size_t pos = 0;
    while (true) {
      size_t slash = ref.find('/', pos);
      std::string_view part = ref.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
      const SchemaElement* next = cur->Child(part);
      if (!next || !next->Ref.empty()) return nullptr;
      cur = next;
      if (slash == std::string_view::npos) break;
      pos = slash + 1;
    }
    // Children of a loaded arena are mutable while references resolve.
    return const_cast<SchemaElement*>(cur);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const SchemaElement* c = (*it)->Child(ref);
    if (c && c->Ref.empty()) return const_cast<SchemaElement*>(c);
  }
  return nullptr;
}

// Replaces every reference below el by its target. A replaced entry is not
// descended into, so cycles end there; depth follows the file's nesting.
Result<void> resolveRefs(SchemaElement* el, const std::vector<SchemaElement*>& chain, SchemaElement* root) {
  std::vector<SchemaElement*> ext = chain;
  ext.push_back(el);
  for (size_t i = 0; i < el->Children.size(); i++) {
    SchemaElement* child = el->Children[i].second;
    if (!child->Ref.empty()) {
      SchemaElement* target = lookupElement(child->Ref, ext, root);
      if (!target) return std::unexpected(Errorf("schema: <element ref=%q> has no matching element in scope", child->Ref));
      el->Children[i].second = target;
    } else {
      VOK_CHECK(resolveRefs(child, ext, root));
    }
  }
  return {};
}

void validateAttrs(Element tag, const SchemaElement& schema, std::vector<std::string>& problems) {
  for (vesk::xmlread::Attr a : tag.Attrs()) {
    vesk::xmlread::Name n = vesk::xmlread::SplitName(a.QName());
    if (n.prefix.empty() && !schema.HasAttr(n.local)) {
      problems.push_back(vesk::text::Sprintf("<%s>: unknown attribute %q", tag.Local(), n.local));
    }
  }
  for (const std::string& req : schema.RequiredAttrs) {
    bool found = false;
    for (vesk::xmlread::Attr a : tag.Attrs()) {
      if (a.Local() == req) {
        found = true;
        break;
      }
    }
    if (!found) problems.push_back(vesk::text::Sprintf("<%s>: missing required attribute %q", tag.Local(), req));
  }
}

// Stands for an undeclared element: nothing is allowed inside it.
const SchemaElement& placeholder() {
  static const SchemaElement empty;
  return empty;
}

}  // namespace

Result<SchemaPtr> LoadSchema(std::string_view data) {
  auto doc = vesk::xmlread::Read(data);
  Tokens t(*doc);
  Tokens::Token tok = t.Next();
  if (tok.kind != Tokens::Kind::Start) return std::unexpected(New("schema: unexpected end of input"));
  if (tok.element.Local() != "schema") {
    return std::unexpected(Errorf("schema: expected <schema> root, got <%s>", tok.element.Local()));
  }
  auto arena = std::make_shared<Arena>();
  SchemaElement* root = nullptr;
  for (bool more = true; more;) {
    tok = t.Next();
    switch (tok.kind) {
      case Tokens::Kind::Start:
        // Other tags directly inside are passed over; their content is read
        // at this level.
        if (tok.element.Local() == "element") {
          SchemaElement* el = VOK_TRY(parseSchemaElement(t, tok.element, *arena));
          if (root) return std::unexpected(New("schema: multiple root elements"));
          root = el;
        }
        break;
      case Tokens::Kind::End:
        if (tok.element.Local() == "schema") more = false;
        break;
      case Tokens::Kind::Eof:
      case Tokens::Kind::Error:
        more = false;
        break;
    }
  }
  if (!root) return std::unexpected(New("schema: no root element defined"));
  VOK_CHECK(resolveRefs(root, {}, root));
  return SchemaPtr(arena, root);
}

std::vector<std::string> ValidateWithSchema(std::string_view data, const SchemaElement& root) {
  auto doc = vesk::xmlread::Read(data);
  return ValidateWithSchema(*doc, root);
}

std::vector<std::string> ValidateWithSchema(const vesk::xmlread::Document& doc, const SchemaElement& root) {
  struct stackEntry {
    const SchemaElement* schema;
    std::string_view name;
  };
  std::vector<std::string> problems;
  std::vector<stackEntry> stack;
  Tokens t(doc);
  while (true) {
    Tokens::Token tok = t.Next();
    switch (tok.kind) {
      case Tokens::Kind::Eof:
      case Tokens::Kind::Error:
        return problems;
      case Tokens::Kind::End:
        if (!stack.empty()) stack.pop_back();
        break;
      case Tokens::Kind::Start: {
        std::string_view tag = tok.element.Local();
        if (stack.empty()) {
          if (tag != root.Name) {
            problems.push_back(vesk::text::Sprintf("expected root element <%s>, got <%s>", root.Name, tag));
            return problems;
          }
          validateAttrs(tok.element, root, problems);
          stack.push_back({&root, tag});
          break;
        }
        const stackEntry& top = stack.back();
        if (const SchemaElement* child = top.schema->Child(tag)) {
          validateAttrs(tok.element, *child, problems);
          stack.push_back({child, tag});
        } else {
          problems.push_back(vesk::text::Sprintf("unexpected element <%s> in <%s>", tag, top.name));
          stack.push_back({&placeholder(), tag});
        }
        break;
      }
    }
  }
}

}  // namespace pkg::xml::schema
