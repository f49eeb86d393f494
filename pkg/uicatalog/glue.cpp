// The Windows client's catalog glue (C#): the interfaces its widgets and
// host objects implement, the router Dispatch and the placeholder views.
// Everything comes from the engine interfaces read back, never from the
// catalog, so a call the bridge sends is a call the glue routes.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "pkg/uicatalog/goiface.h"
#include "pkg/uicatalog/writers.h"

namespace pkg::uicatalog {

using vesk::Error;
using vesk::errorx::Errorf;

std::string GlueIdent(std::string_view name) {
  // Every fixed keyword of C#; contextual words may be names.
  static const std::unordered_set<std::string_view> words = {
      "abstract", "as",       "base",     "bool",      "break",     "byte",     "case",       "catch",
      "char",     "checked",  "class",    "const",     "continue",  "decimal",  "default",    "delegate",
      "do",       "double",   "else",     "enum",      "event",     "explicit", "extern",     "false",
      "finally",  "fixed",    "float",    "for",       "foreach",   "goto",     "if",         "implicit",
      "in",       "int",      "interface", "internal", "is",        "lock",     "long",       "namespace",
      "new",      "null",     "object",   "operator",  "out",       "override", "params",     "private",
      "protected", "public",  "readonly", "ref",       "return",    "sbyte",    "sealed",     "short",
      "sizeof",   "stackalloc", "static", "string",    "struct",    "switch",   "this",       "throw",
      "true",     "try",      "typeof",   "uint",      "ulong",     "unchecked", "unsafe",    "ushort",
      "using",    "virtual",  "void",     "volatile",  "while"};
  if (words.contains(name)) return "@" + std::string(name);
  return std::string(name);
}

namespace {

std::string glueName(std::string_view name) { return "I" + std::string(name); }
bool isWidget(std::string_view name) { return name.ends_with("View") && name != "View"; }
std::string dispatchName(std::string_view name) {
  if (isWidget(name)) return std::string(name.substr(0, name.size() - 4));
  return std::string(name);
}

vesk::Result<std::string> glueType(std::string_view t) {
  if (t == "bool") return std::string("bool");
  if (t == "string") return std::string("string");
  if (t == "float64") return std::string("double");
  if (t == "*Handle") return std::string("Handle");
  if (t == "*Callback") return std::string("Callback");
  if (t.ends_with("View")) return glueName(t) + "?";
  return std::unexpected(Errorf("the client has no type for the engine's %s", t));
}

vesk::Result<std::string> glueRead(std::string_view t, size_t i) {
  std::string at = "a[" + std::to_string(i) + "]";
  if (t == "string") return at + ".GetString()!";
  if (t == "bool") return at + ".GetBoolean()";
  if (t == "float64") return at + ".GetDouble()";
  if (t == "*Handle") return "objects.Handle(" + at + ")";
  if (t == "*Callback") return "objects.Callback(" + at + ")";
  if (t.ends_with("View")) return "objects.View<" + glueName(t) + ">(" + at + ")";
  return std::unexpected(Errorf("the client has no reader for the engine's %s", t));
}

vesk::Result<std::string> glueSignature(const BridgeSig& m) {
  std::string out = m.Results.size() == 1 ? "string " : "void ";
  out += m.Name + "(";
  for (size_t i = 0; i < m.Params.size(); i++) {
    auto t = glueType(m.Params[i].Type);
    if (!t) return t;
    if (i > 0) out += ", ";
    out += *t + " " + GlueIdent(m.Params[i].Name);
  }
  return out + ")";
}

class GlueWriter {
 public:
  GlueWriter(const Catalog& c, GoInterfaces ifaces) : c_(c), ifaces_(std::move(ifaces)) {}

  Error init();
  vesk::Result<std::string> write(std::string_view ns);

 private:
  Error writeInterfaces();
  Error writeFactories();
  Error writeDispatch();
  Error writeDispatcher(const std::string& name);
  Error writeCase(const std::string& name, const BridgeSig& m);
  Error writeMissing();
  void writeObjects();
  void writeDoc(int indent, std::string_view doc);
  void line(int indent, std::string_view s) { b_.Line(indent, s); }

  const Catalog& c_;
  GoInterfaces ifaces_;
  std::vector<std::string> names_;
  std::vector<BridgeSig> view_;
  std::map<std::string, std::vector<BridgeSig>> own_;
  TextBuilder b_;
};

Error GlueWriter::init() {
  auto view = BridgeMethods(ifaces_, "View");
  if (!view) return view.error();
  view_ = std::move(*view);
  std::unordered_set<std::string> viewNames;
  for (const BridgeSig& m : view_) viewNames.insert(m.Name);
  for (const auto& [name, _] : ifaces_) {
    if (name != "Views" && name != "Platform") names_.push_back(name);
  }
  std::sort(names_.begin(), names_.end());
  for (const std::string& name : names_) {
    auto ms = BridgeMethods(ifaces_, name);
    if (!ms) return ms.error();
    std::vector<BridgeSig>& own = own_[name];
    for (BridgeSig& m : *ms) {
      if (isWidget(name) && viewNames.contains(m.Name)) continue;
      own.push_back(std::move(m));
    }
  }
  return {};
}

void GlueWriter::writeDoc(int indent, std::string_view doc) {
  if (doc.empty()) return;
  size_t at = 0;
  for (;;) {
    size_t nl = doc.find('\n', at);
    std::string_view piece = doc.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    line(indent, piece.empty() ? std::string("//") : "// " + std::string(piece));
    if (nl == std::string_view::npos) return;
    at = nl + 1;
  }
}

Error GlueWriter::writeInterfaces() {
  for (const std::string& name : names_) {
    line(0, "public interface " + glueName(name) + (isWidget(name) ? " : IView" : ""));
    line(0, "{");
    for (const BridgeSig& m : own_[name]) {
      auto sig = glueSignature(m);
      if (!sig) return Errorf("%s.%s: %w", name, m.Name, sig.error());
      writeDoc(1, m.Doc);
      line(1, *sig + ";");
    }
    line(0, "}");
    b_.Blank();
  }
  return {};
}

Error GlueWriter::writeFactories() {
  for (std::string_view f : {"Views", "Platform"}) {
    auto ms = BridgeMethods(ifaces_, f);
    if (!ms) return ms.error();
    line(0, "public interface I" + std::string(f));
    line(0, "{");
    for (const BridgeSig& m : *ms) {
      std::string result = m.Results.empty() ? std::string("object") : glueName(m.Results[0]);
      line(1, result + " " + m.Name + "(Handle h);");
    }
    line(0, "}");
    b_.Blank();
  }
  return {};
}

Error GlueWriter::writeDispatch() {
  line(0, "// Dispatch turns a call of the engine into a call of the renderer's objects.");
  line(0, "public static class Dispatch");
  line(0, "{");
  line(1, "// Make is the engine making an object: a widget or a binding.");
  line(1, "public static object Make(IViews views, IPlatform platform, string method, Handle h)");
  line(1, "{");
  line(2, "switch (method)");
  line(2, "{");
  for (std::string_view f : {"Views", "Platform"}) {
    auto ms = BridgeMethods(ifaces_, f);
    if (!ms) return ms.error();
    std::string on = f == "Views" ? "views" : "platform";
    for (const BridgeSig& m : *ms) {
      line(3, "case \"" + m.Name + "\":");
      line(4, "return " + on + "." + m.Name + "(h);");
    }
  }
  line(2, "}");
  line(2, "throw new ArgumentException(\"the engine makes no \" + method);");
  line(1, "}");
  b_.Blank();
  line(1, "// Call is the engine calling an object it made; what it answers is a string or null.");
  line(1, "public static string? Call(object target, string method, JsonElement a, IObjects objects)");
  line(1, "{");
  line(2, "switch (target)");
  line(2, "{");
  for (const std::string& name : names_) {
    if (name == "View") continue;
    line(3, "case " + glueName(name) + " o:");
    line(4, "return " + dispatchName(name) + "(o, method, a, objects);");
  }
  line(3, "case IView o:");
  line(4, "return View(o, method, a, objects);");
  line(2, "}");
  line(2, "throw new ArgumentException(target.GetType().Name + \" is no object of the engine's\");");
  line(1, "}");
  b_.Blank();
  for (size_t i = 0; i < names_.size(); i++) {
    if (i > 0) b_.Blank();
    if (Error e = writeDispatcher(names_[i])) return e;
  }
  line(0, "}");
  b_.Blank();
  return {};
}

Error GlueWriter::writeDispatcher(const std::string& name) {
  line(1, "private static string? " + dispatchName(name) + "(" + glueName(name) +
              " o, string method, JsonElement a, IObjects objects)");
  line(1, "{");
  const auto& own = own_[name];
  if (!own.empty()) {
    line(2, "switch (method)");
    line(2, "{");
    for (const BridgeSig& m : own) {
      if (Error e = writeCase(name, m)) return e;
    }
    line(2, "}");
  }
  if (isWidget(name)) {
    line(2, "return View(o, method, a, objects);");
  } else {
    line(2, "throw new ArgumentException(\"" + name + " has no \" + method);");
  }
  line(1, "}");
  return {};
}

Error GlueWriter::writeCase(const std::string& name, const BridgeSig& m) {
  line(3, "case \"" + m.Name + "\":");
  line(3, "{");
  std::string call = "o." + m.Name + "(";
  for (size_t i = 0; i < m.Params.size(); i++) {
    auto read = glueRead(m.Params[i].Type, i);
    if (!read) return Errorf("%s.%s: %w", name, m.Name, read.error());
    line(4, "var arg" + std::to_string(i) + " = " + *read + ";");
    if (i > 0) call += ", ";
    call += "arg" + std::to_string(i);
  }
  call += ")";
  if (m.Results.size() == 1) {
    line(4, "return " + call + ";");
  } else {
    line(4, call + ";");
    line(4, "return null;");
  }
  line(3, "}");
  return {};
}

Error GlueWriter::writeMissing() {
  line(0, "// Missing is a widget the renderer does not draw yet: what it is set to goes nowhere but");
  line(0, "// whether it is shown, and the renderer draws a box that names it (Kind) where it goes,");
  line(0, "// shown while it is (Shown tells it).");
  line(0, "public abstract class Missing : IView");
  line(0, "{");
  line(1, "public readonly string Kind;");
  line(1, "public readonly Handle Handle;");
  line(1, "public bool Visible = true;");
  line(1, "public event Action<bool>? Shown;");
  b_.Blank();
  line(1, "protected Missing(string kind, Handle h)");
  line(1, "{");
  line(2, "Kind = kind;");
  line(2, "Handle = h;");
  line(1, "}");
  b_.Blank();
  line(1, "public void SetVisible(bool v)");
  line(1, "{");
  line(2, "Visible = v;");
  line(2, "Shown?.Invoke(v);");
  line(1, "}");
  for (const BridgeSig& m : view_) {
    if (m.Name == "SetVisible") continue;
    auto sig = glueSignature(m);
    if (!sig) return sig.error();
    b_.Blank();
    line(1, "public " + *sig + " { }");
  }
  line(0, "}");
  b_.Blank();
  for (const std::string& name : names_) {
    if (!isWidget(name)) continue;
    std::string d = dispatchName(name);
    line(0, "public sealed class Missing" + d + " : Missing, " + glueName(name));
    line(0, "{");
    line(1, "public Missing" + d + "(Handle h) : base(\"" + d + "\", h) { }");
    for (const BridgeSig& m : own_[name]) {
      auto sig = glueSignature(m);
      if (!sig) return sig.error();
      b_.Blank();
      line(1, "public " + *sig + (m.Results.size() == 1 ? " => \"\";" : " { }"));
    }
    line(0, "}");
    b_.Blank();
  }
  return {};
}

void GlueWriter::writeObjects() {
  line(0, "// IObjects reads back what crosses as a number: a view the renderer made, a handle, a callback.");
  line(0, "public interface IObjects");
  line(0, "{");
  line(1, "T? View<T>(JsonElement id) where T : class, IView;");
  line(1, "Handle Handle(JsonElement id);");
  line(1, "Callback Callback(JsonElement id);");
  line(0, "}");
}

vesk::Result<std::string> GlueWriter::write(std::string_view ns) {
  b_.Banner();
  line(0, "#nullable enable");
  b_.Blank();
  line(0, "using System.Text.Json;");
  b_.Blank();
  line(0, "namespace " + std::string(ns) + ";");
  b_.Blank();
  line(0, "public static class Catalog");
  line(0, "{");
  line(1, "// Version is the catalog this renderer draws (catalog.xml's version). An app's scripts");
  line(1, "// that need a newer one are not run: the app asks to be updated.");
  line(1, "public const int Version = " + std::to_string(c_.Version) + ";");
  line(0, "}");
  b_.Blank();
  if (Error e = writeInterfaces()) return std::unexpected(e);
  if (Error e = writeFactories()) return std::unexpected(e);
  if (Error e = writeDispatch()) return std::unexpected(e);
  if (Error e = writeMissing()) return std::unexpected(e);
  writeObjects();
  return b_.Take();
}

}  // namespace

vesk::Result<std::string> GlueOf(const Catalog& c, GoInterfaces ifaces, std::string_view ns) {
  GlueWriter w(c, std::move(ifaces));
  if (Error e = w.init()) return std::unexpected(e);
  return w.write(ns);
}

vesk::Result<std::string> Catalog::WindowsGlue(std::string_view ns) const {
  auto ifaces = ReadInterfaces(EngineInterfaces("engine"));
  if (!ifaces) return std::unexpected(ifaces.error());
  return GlueOf(*this, std::move(*ifaces), ns);
}

}  // namespace pkg::uicatalog
