#include "pkg/sqx/value.h"

#include <cstdio>

namespace pkg::sqx {

namespace {

std::string formatDateTime(const vesk::timex::Time& t) {
  vesk::timex::Civil c = t.Fields();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(c.year), c.month,
                        c.day, c.hour, c.minute, c.second);
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

Value processParam(Value v) {
  switch (v.kind()) {
    case ValueKind::Time: return Value(formatDateTime(std::get<vesk::timex::Time>(v.data)));
    case ValueKind::Duration: {
      auto ns = std::get<std::chrono::nanoseconds>(v.data).count();
      return Value(static_cast<int64_t>(ns / 1000000));
    }
    case ValueKind::List: {
      ValueList out;
      const auto& in = std::get<ValueList>(v.data);
      out.reserve(in.size());
      for (const auto& e : in) out.push_back(processParam(e));
      return Value(std::move(out));
    }
    default: return v;
  }
}

vesk::text::Arg Value::ToArg() const {
  using vesk::text::Arg;
  switch (kind()) {
    case ValueKind::Null: return Arg();
    case ValueKind::Bool: return Arg(std::get<bool>(data));
    case ValueKind::Int: return Arg(static_cast<long long>(std::get<int64_t>(data)));
    case ValueKind::Uint: return Arg(static_cast<unsigned long long>(std::get<uint64_t>(data)));
    case ValueKind::Double: return Arg(std::get<double>(data));
    case ValueKind::Float: return Arg(std::get<float>(data));
    case ValueKind::Text: return Arg(std::get<std::string>(data));
    case ValueKind::Bytes: return Arg(vesk::text::Bytes{std::get<ByteString>(data).data});
    case ValueKind::Time: return Arg(std::get<vesk::timex::Time>(data).String());
    case ValueKind::Duration: return Arg(vesk::timex::FormatDuration(std::get<std::chrono::nanoseconds>(data)));
    case ValueKind::Map: {
      std::vector<std::pair<Arg, Arg>> entries;
      if (const auto& m = std::get<ValueMapPtr>(data)) {
        for (const auto& [k, val] : *m) entries.emplace_back(Arg(k), val.ToArg());
      }
      return Arg::Map(std::move(entries));
    }
    case ValueKind::List: {
      std::vector<Arg> items;
      for (const auto& e : std::get<ValueList>(data)) items.push_back(e.ToArg());
      return Arg(std::move(items));
    }
    case ValueKind::TypedList: {
      std::vector<Arg> items;
      for (const auto& e : std::get<TypedList>(data).Items) items.push_back(e.ToArg());
      return Arg(std::move(items));
    }
  }
  return Arg();
}

}  // namespace pkg::sqx
