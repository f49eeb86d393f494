// Placeholder: the basic verbs only, until the full formatter lands.
#include "vesk/text/gofmt.h"

#include <charconv>

namespace vesk::text {

std::string_view Arg::TypeName() const {
  if (!type_.empty()) return type_;
  switch (kind_) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool: return "bool";
    case Kind::String: return "string";
    case Kind::Bytes: return "[]uint8";
    case Kind::List: return "[]interface {}";
    case Kind::Map: return "map[string]interface {}";
    case Kind::Object: return obj_->TypeName();
    default: return "int64";
  }
}

std::string Sprint(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Nil: return "<nil>";
    case Arg::Kind::Bool: return a.AsBool() ? "true" : "false";
    case Arg::Kind::Int:
    case Arg::Kind::Rune: return std::to_string(a.AsInt());
    case Arg::Kind::Uint: return std::to_string(a.AsUint());
    case Arg::Kind::Float: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, a.AsFloat());
      return std::string(buf, r.ptr);
    }
    case Arg::Kind::String:
    case Arg::Kind::Bytes: return a.AsString();
    case Arg::Kind::List: {
      std::string out = "[";
      for (size_t i = 0; i < a.AsList().size(); i++) {
        if (i) out += ' ';
        out += Sprint(a.AsList()[i]);
      }
      return out + "]";
    }
    case Arg::Kind::Map: return "map[]";
    case Arg::Kind::Object: return a.AsObject()->String();
  }
  return "";
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Sprintf(std::string_view f, std::span<const Arg> args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); i++) {
    if (f[i] != '%' || i + 1 == f.size()) {
      out += f[i];
      continue;
    }
    char verb = f[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[next++];
    out += verb == 'q' ? Quote(Sprint(a)) : Sprint(a);
  }
  return out;
}

}  // namespace vesk::text
